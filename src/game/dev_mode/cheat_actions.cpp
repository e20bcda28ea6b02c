/*
 * Carries out fly and blaster shortcuts by reading a player's state and transformation from guest
 * memory and calling the game's own state functions. apply_player_cheats matches the object to a
 * player, finishes a model reload still owed from an earlier blaster exit, then consumes the
 * triggers and fires them. The engaged flags carry that debt from one call to the next, and the
 * reset functions clear it together with pending triggers.
 */
#include "game/dev_mode/cheat_actions.h"

#include <cstdio>

#include "game/dev_mode/cheat_settings.h"
#include "game/dev_mode/coop_seam.h"
#include "game/dev_mode/game_calls.h"

namespace velto_dev_cheats {

namespace {

using velto_dev_game::read_byte;
using velto_dev_game::read_word;
using velto_dev_game::usable_pointer;

constexpr uint8_t kTogether = 1;
constexpr uint8_t kBlasterForm = 9;
constexpr uint32_t kTakeOff = 35;
constexpr uint32_t kEnterFirstPerson = 200;
constexpr uint32_t kLeaveFirstPerson = 201;

// Set once the blaster cheat has sent a player to state 201. It stays set while the transformation
// is still 9, and ends with a reload, a change to another form or a drop.
bool engaged[2] = {};

bool walking(uint32_t state) {
    return state == 1 || state == 2 || state == 4;
}

// The results of take_trigger are ignored on purpose: taking a trigger clears it, so an old press
// cannot fire once the player is back.
void drop_player(int player) {
    engaged[player] = false;
    take_trigger(player, Cheat::fly);
    take_trigger(player, Cheat::blaster);
}

void log_line(const char* format, auto... args) {
    std::fprintf(stderr, format, args...);
    std::fflush(stderr);
}

// Empty means the game function is not available, which keeps that case apart from a real state 0.
std::optional<uint32_t> read_state(uint8_t* rdram, const GuestCpuContext& ctx, uint32_t object) {
    GuestFunction* get_state = velto_dev_game::game_functions().get_state;
    if (get_state == nullptr) {
        return std::nullopt;
    }
    return velto_dev_game::call_game(rdram, ctx, get_state, object);
}

// One cheat on a player in gameplay: the state change or the ignored line.
void fire(uint8_t* rdram, const GuestCpuContext& ctx, uint32_t object, int player, Cheat cheat) {
    const std::optional<uint32_t> state = read_state(rdram, ctx, object);
    const uint32_t record = read_word(rdram, object + kCharacterRecord);
    if (!state || !usable_pointer(record)) {
        return;
    }
    const uint8_t t = read_byte(rdram, record + kTransformation);
    const std::optional<uint32_t> next =
        cheat == Cheat::fly ? fly_target_state(t, *state) : blaster_target_state(t, *state);
    GuestFunction* set_state = velto_dev_game::game_functions().set_state;
    if (!next) {
        log_line("[velto-cheat] player=%d %s ignored (transformation 0x%X, state 0x%X)\n", player + 1,
                 cheat_name(cheat), unsigned{t}, *state);
        return;
    }
    if (set_state == nullptr) {
        return;
    }
    velto_dev_game::call_game(rdram, ctx, set_state, object, *next);
    log_line("[velto-cheat] player=%d %s: state 0x%X -> 0x%X\n", player + 1, cheat_name(cheat), *state,
             *next);
    // Only leaving owes a reload; entering through state 200 does not set the flag.
    if (cheat == Cheat::blaster && *next == kLeaveFirstPerson) {
        engaged[player] = true;
    }
}

} // namespace

// Transformation 1 in state 2 gives 35. In state 35 the result is empty, so a second press during
// take-off is ignored.
std::optional<uint32_t> fly_target_state(uint8_t transformation, uint32_t state) {
    if (transformation == kTogether && walking(state)) {
        return kTakeOff;
    }
    return std::nullopt;
}

// One shortcut works both ways: transformation 1 in state 4 gives 200, and transformation 9 in
// state 204 gives 201. Other pairs are left alone.
std::optional<uint32_t> blaster_target_state(uint8_t transformation, uint32_t state) {
    if (transformation == kTogether && walking(state)) {
        return kEnterFirstPerson;
    }
    if (transformation == kBlasterForm && (state == 202 || state == 204 || state == 206 || state == 209)) {
        return kLeaveFirstPerson;
    }
    return std::nullopt;
}

void reload_player_model(uint8_t* rdram, const GuestCpuContext& ctx, uint32_t object) {
    const velto_dev_game::GameFunctions& f = velto_dev_game::game_functions();
    // Both functions are required before either runs, so a model is not rebuilt without its
    // finishing call.
    if (f.rebuild_model == nullptr || f.finish_model == nullptr) {
        return;
    }
    velto_dev_game::call_game(rdram, ctx, f.rebuild_model, object, 0);
    velto_dev_game::call_game(rdram, ctx, f.finish_model, object);
}

void apply_player_cheats(uint8_t* rdram, const GuestCpuContext& ctx, uint32_t a, bool gameplay,
                         bool blocked) {
    if (!usable_pointer(a)) {
        return;
    }
    int player;
    if (a == read_word(rdram, velto_dev_coop::kPlayer1Word)) {
        player = 0;
    } else if (a == read_word(rdram, velto_dev_coop::kPlayer2Word)) {
        // The second player's word alone is not enough; the co-op side must also name this object
        // as index 1, or that player's pending work is dropped.
        if (velto_dev_coop::player_index_of(rdram, a) != 1) {
            drop_player(1);
            return;
        }
        player = 1;
    } else {
        return;
    }
    const uint32_t record = read_word(rdram, a + kCharacterRecord);
    if (!usable_pointer(record)) {
        drop_player(player);
        return;
    }
    // Runs ahead of the gameplay and blocked tests, so a pause in gameplay does not hold back an
    // owed reload.
    if (engaged[player]) {
        const uint8_t t = read_byte(rdram, record + kTransformation);
        const std::optional<uint32_t> s = read_state(rdram, ctx, a);
        // The reload waits until the game has both restored transformation 1 and moved on from
        // state 201. An unreadable state keeps the flag for a later call.
        if (t == kTogether && s && *s != kLeaveFirstPerson) {
            engaged[player] = false;
            reload_player_model(rdram, ctx, a);
            log_line("[velto-cheat] player=%d blaster: model reloaded in state 0x%X\n", player + 1, *s);
        } else if (t != kTogether && t != kBlasterForm) {
            // Another form, such as 10, has taken over, so the owed reload is cancelled.
            engaged[player] = false;
        }
    }
    // Taken once and remembered, because a second take in the loop below would find the trigger
    // already cleared.
    const bool fly = take_trigger(player, Cheat::fly);
    // Presses made outside gameplay or while blocked are consumed and logged instead of waiting to
    // fire later.
    if (!gameplay || blocked) {
        for (Cheat cheat : {Cheat::fly, Cheat::blaster}) {
            if (cheat == Cheat::fly ? fly : take_trigger(player, Cheat::blaster)) {
                log_line("[velto-cheat] player=%d %s dropped (gameplay %d, blocked %d)\n", player + 1,
                         cheat_name(cheat), int{gameplay}, int{blocked});
            }
        }
        return;
    }
    if (fly) {
        fire(rdram, ctx, a, player, Cheat::fly);
    }
    // fire reads the state afresh, so if fly has just moved the player to 35, a blaster press in
    // the same call is ignored.
    if (take_trigger(player, Cheat::blaster)) {
        fire(rdram, ctx, a, player, Cheat::blaster);
    }
}

void reset_player(int player) {
    if (player == 0 || player == 1) {
        drop_player(player);
    }
}

void reset_all_players() {
    engaged[0] = false;
    engaged[1] = false;
    clear_triggers();
}

// Works by exclusion, with both range ends included: 160 is playable, 161 and 172 are not, and an
// unlisted number counts as playable.
bool is_playable_map(int map_id) {
    if ((map_id >= 161 && map_id <= 172) || (map_id >= 401 && map_id <= 409)) {
        return false;
    }
    switch (map_id) {
    case 344:
    case 345:
    case 382:
    case 395:
    case 412:
    case 413:
        return false;
    default:
        return true;
    }
}

// The range test comes first, so an index such as 2 gives false without reading the array.
bool blaster_engaged(int player) {
    return (player == 0 || player == 1) && engaged[player];
}

} // namespace velto_dev_cheats
