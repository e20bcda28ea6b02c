/*
 * Wraps four game routines and runs two-player and developer logic before and after each one. Map
 * setup clears the old state, takes the decision, asks the game for two players, runs the routine
 * and then confirms the pairing. If that succeeds, player 2 is placed at once and a deadline is
 * armed in SettleState. Later frames of player 2 use that deadline to place it once more when
 * player 1 has come to rest. The bookkeeping in the setup and reset hooks runs under the state
 * mutex, which is released before the wrapped routine starts.
 */
#include "game/coop/map_hooks.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "game/analog_camera/analog_camera.h"
#include "game/coop/actor_targeting.h"
#include "game/coop/forms.h"
#include "game/coop/object_fixes.h"
#include "game/coop/pairing.h"
#include "game/coop/private_vertices.h"
#include "game/dev_mode/cheat_actions.h"
#include "game/dev_mode/cheat_settings.h"
#include "game/dev_mode/game_hooks.h"
#include "game/dev_mode/warps.h"
#include "game/hooks/game_calls.h"
#include "game/hooks/guest_check.h"
#include "game/hooks/hook_state.h"

namespace velto_coop {

namespace {

using namespace velto_hooks;

// Compared with what 0x8009E6F8 returns for a player. Player 2 must still be in this state for the
// delayed placement, while player 1 must have left it.
constexpr uint32_t kSelecting = 116;
constexpr float kPlaceAhead = 70.0f;
constexpr float kPlaceAbove = 60.0f;
constexpr double kSettleSeconds = 2.0;
constexpr double kStillSeconds = 0.2;
constexpr uint16_t kHubMap = 214;

std::atomic<double (*)()> clock_source{nullptr};
std::atomic<uint16_t> decision{0};

// Calls a game routine on a context lowered by 64 bytes of stack and returns its v0. The hook's
// own context is const here, so its registers survive the call.
uint32_t game_call(uint32_t address, uint8_t* rdram, const GuestCpuContext* ctx, uint32_t a0,
                   uint32_t a1 = 0) {
    return call_lowered(address, rdram, ctx, 64, a0, a1).v0;
}

bool cutscene_map(uint16_t map) {
    return (map >= 161 && map <= 172) || map == 344 || map == 345 || map == 382 || map == 395;
}

bool title_map(uint16_t map) {
    return (map >= 401 && map <= 409) || map == 412 || map == 413;
}

// Hub with one player packs to 0x0500, and TwoPlayers with two packs to 0x0001, so the low bit
// alone answers whether two players are asked for.
uint16_t code(DecisionReason reason, bool two) {
    return static_cast<uint16_t>(static_cast<uint16_t>(reason) << 8 | (two ? 1 : 0));
}

// Player 1's position and yaw when its object and both their addresses are valid words.
bool read_player_place(const GuestCheck& g, uint32_t player, Placement& out) {
    if (!g.word(player)) {
        return false;
    }
    const uint32_t position = g.u32(player + 0xE4);
    const uint32_t yaw = g.u32(player + 0xF8);
    // The third float is checked as well as the first, because all three coordinates are read
    // below. On any failure the output is left untouched.
    if (!g.word(position) || !g.word(yaw) || !g.word(position + 8)) {
        return false;
    }
    out.map = static_cast<int16_t>(g.u16(game::kCurrentMap));
    out.entrance = static_cast<int16_t>(g.u16(game::kEntrance));
    out.x = g.f32(position);
    out.y = g.f32(position + 4);
    out.z = g.f32(position + 8);
    out.yaw = g.f32(yaw);
    return true;
}

// Moves a player to the position and yaw through the game's own placement calls.
void place(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t player, float x, float y, float z,
           float yaw) {
    const GuestCheck g(rdram);
    // The vector sits 32 bytes below the hook's stack pointer and the calls start 64 below it, so
    // their frames cannot overwrite the twelve bytes while they are being read. Lowering the calls
    // by less would break this.
    const uint32_t at = reg32(ctx, kSp) - 32;
    g.put_f32(at, x);
    g.put_f32(at + 4, y);
    g.put_f32(at + 8, z);
    game_call(0x8009C0F8, rdram, ctx, player, at);
    // The yaw travels as raw bits in a1: a float that follows an integer argument is passed in an
    // integer register under this calling convention.
    game_call(0x8009C944, rdram, ctx, player, float_bits(yaw));
    game_call(0x8009C914, rdram, ctx, player, float_bits(yaw));
}

bool in_gameplay(const GuestCheck& g) {
    const uint16_t mode = g.u16(game::kGameMode);
    return mode == 3 || mode == 5;
}

// Called for every player's frame but does its work only for player 2's object. A negative
// deadline means that no placement is pending.
void settle_second_player(uint8_t* rdram, GuestCpuContext* ctx, uint32_t player) {
    const GuestCheck g(rdram);
    const uint32_t first = g.u32(game::kPlayerTable);
    if (player != g.u32(game::kPlayerTable + 4) || !is_second_player(rdram, player) || !g.word(player) ||
        !g.word(first)) {
        return;
    }
    SettleState& s = settle_state();
    const uint32_t s2 = game_call(0x8009E6F8, rdram, ctx, player);
    const uint32_t s1 = game_call(0x8009E6F8, rdram, ctx, first);
    // Set by the placement on an earlier frame and used up here. If player 2 is still in the
    // selecting state afterwards, it is given its default state.
    if (s.placed) {
        s.placed = false;
        if (s2 == kSelecting) {
            game_call(0x8009E5C8, rdram, ctx, player, velto_forms::default_state_of(rdram, ctx, player));
        }
    }
    // Once player 2 has left the selecting state by itself, the pending placement is dropped, so
    // it is not pulled back after it has started to act.
    if (s.settle_deadline >= 0.0 && s2 != kSelecting) {
        s.settle_deadline = -1.0;
        return;
    }
    Placement p1;
    if (s.settle_deadline < 0.0 || !read_player_place(g, first, p1)) {
        return;
    }
    const double now = steady_seconds();
    const float position[3] = {p1.x, p1.y, p1.z};
    // The first sample has nothing to compare with, so it counts as movement and the rest period
    // starts now.
    if (s.p1_tracked) {
        float moved = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float d = position[i] - s.p1_last_position[i];
            moved += d * d;
        }
        // This is a squared distance, so the limit is 0.1 units between two samples. A shift of
        // 0.05 on each axis sums to 0.0075 and counts as standing still.
        if (moved > 0.01f) {
            s.p1_last_move = now;
        }
    } else {
        s.p1_last_move = now;
        s.p1_tracked = true;
    }
    for (int i = 0; i < 3; ++i) {
        s.p1_last_position[i] = position[i];
    }
    // With setup at 10.0 s the deadline is 12.0 s. If player 1 last moved at 11.9 s, placement
    // waits until about 12.1 s, and longer while player 1 is still selecting.
    if (now >= s.settle_deadline && now - s.p1_last_move >= kStillSeconds && s1 != kSelecting) {
        s.settle_deadline = -1.0;
        // Only this delayed placement is raised; the one in map setup uses player 1's own height.
        p1.y += kPlaceAbove;
        place_player_near(rdram, ctx, p1);
        s.placed = true;
    }
}

} // namespace

SettleState& settle_state() {
    static SettleState s;
    return s;
}

double steady_seconds() {
    if (double (*source)() = clock_source.load(std::memory_order_relaxed)) {
        return source();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void set_steady_clock(double (*seconds)()) {
    clock_source.store(seconds, std::memory_order_relaxed);
}

bool is_minigame_map(uint16_t map) {
    // Both ends are inclusive and a single map is a pair of equal numbers: 222 to 224 match, 221
    // does not.
    static constexpr uint16_t kRanges[][2] = {
        {198, 198}, {200, 206}, {220, 220}, {222, 224}, {228, 229}, {266, 266},
        {291, 292}, {302, 304}, {311, 311}, {313, 313}, {315, 317}, {351, 351},
        {354, 354}, {356, 357}, {379, 381}, {383, 387}, {389, 390}, {392, 393},
    };
    for (const auto& range : kRanges) {
        if (map >= range[0] && map <= range[1]) {
            return true;
        }
    }
    return false;
}

// The first matching rule wins, so the order fixes which reason is reported. Only the last return
// asks for two players; the scene byte overrules everything else.
uint16_t decide_map(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t players_asked) {
    const GuestCheck g(rdram);
    const uint16_t map = g.u16(game::kCurrentMap);
    if (g.u8(game::kSceneByte) == game::kSceneOff) {
        return code(DecisionReason::SceneOff, false);
    }
    if (players_asked != 1) {
        return code(DecisionReason::NotOnePlayer, false);
    }
    if (map != kHubMap && cutscene_map(map)) {
        return code(DecisionReason::CutsceneMap, false);
    }
    bool hub = false;
    // The game is asked only on the hub map with the switch on and Dev Mode unlocked. With the
    // switch off there, hub stays false and the answer is SwitchOff, 0x0600, not Hub.
    if (map == kHubMap && velto_dev_cheats::is_unlocked() && velto_dev_cheats::two_players_enabled()) {
        hub = (game_call(0x800DA564, rdram, ctx, 2612, 3) & 0xFF) == 6;
    }
    if (title_map(map)) {
        return code(DecisionReason::CutsceneMap, false);
    }
    if (is_minigame_map(map)) {
        return code(DecisionReason::MinigameMap, false);
    }
    if (hub) {
        return code(DecisionReason::Hub, false);
    }
    if (!velto_dev_cheats::two_players_enabled()) {
        return code(DecisionReason::SwitchOff, false);
    }
    if (!velto_dev_cheats::is_unlocked()) {
        return code(DecisionReason::Locked, false);
    }
    return code(DecisionReason::TwoPlayers, true);
}

uint16_t last_map_decision() {
    return decision.load(std::memory_order_relaxed);
}

void place_player_near(uint8_t* rdram, const GuestCpuContext* ctx, const Placement& at) {
    const GuestCheck g(rdram);
    const uint32_t second = g.u32(game::kPlayerTable + 4);
    if (!g.word(second)) {
        return;
    }
    // Yaw is in degrees, with 0 pointing along +z. Yaw 0 puts player 2 at z + 70, and yaw 90 at x
    // + 70.
    const float r = at.yaw * 3.1415927f / 180.0f;
    place(rdram, ctx, second, at.x + kPlaceAhead * std::sin(r), at.y, at.z + kPlaceAhead * std::cos(r),
          at.yaw);
}

void map_setup_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800F73C4);
    const GuestCheck g(rdram);
    const uint32_t asked = reg32(ctx, kA0);
    const uint16_t map = g.u16(game::kCurrentMap);
    bool two = false;
    {
        // decide_map may call a game routine while this lock is held. std::mutex is not recursive,
        // so nothing reached from that call may take the state mutex again.
        const std::lock_guard lock(state_mutex());
        bump_map_generation();
        clear_actor_choices();
        clear_pending_objects();
        velto_dev_cheats::reset_all_players();
        settle_state() = SettleState{};
        velto_analog_camera::reset_all();
        const uint16_t decided = decide_map(rdram, ctx, asked);
        decision.store(decided, std::memory_order_relaxed);
        two = (decided & 1) != 0;
        const auto reason = static_cast<DecisionReason>(decided >> 8);
        const bool scene_on = g.u8(game::kSceneByte) != game::kSceneOff;
        velto_forms::set_enabled_for_map(asked == 1 && scene_on && velto_dev_cheats::is_playable_map(map),
                                         is_minigame_map(map) || reason == DecisionReason::Hub);
        // Must follow the resets above and precede the routine below, since players created during
        // the routine are recorded only if begin_map has stored the request.
        begin_map(map, two);
    }
    map_flags().two_requested.store(two, std::memory_order_relaxed);
    write_map_trace_line(rdram, asked, two);
    if (two) {
        GuestCpuContext call = lowered_copy(ctx, 64);
        if (g.u16(game::kPlayerCount) == 1) {
            call_game(0x800A8FDC, rdram, &call);
        }
        // Copied afresh because the first call may have changed the registers in the earlier copy.
        call = lowered_copy(ctx, 64);
        set_reg(&call, kA0, 2);
        call_game(0x80016BDC, rdram, &call);
        // The real context is changed too, so the game's own setup routine starts with a request
        // for two players.
        set_reg(ctx, kA0, 2);
    }
    {
        // The flag is up only while the routine runs. Restoring the previous value, not false,
        // keeps an outer setup's flag intact if calls nest.
        const bool previous = map_flags().creating.exchange(two, std::memory_order_relaxed);
        routine.run(rdram, ctx);
        map_flags().creating.store(previous, std::memory_order_relaxed);
    }
    // Possible only after the routine, which creates the players. The deadline is armed even if
    // player 1's position could not be read, so the delayed placement can still happen.
    if (confirm_pairing(rdram)) {
        Placement p1;
        if (read_player_place(g, g.u32(game::kPlayerTable), p1)) {
            place_player_near(rdram, ctx, p1);
        }
        settle_state().settle_deadline = steady_seconds() + kSettleSeconds;
    }
}

void game_reset_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x8009E8D4);
    {
        const std::lock_guard lock(state_mutex());
        reset();
        velto_analog_camera::reset_all();
        velto_dev_cheats::reset_all_players();
        velto_forms::reset_records();
    }
    routine.run(rdram, ctx);
}

void player_frame_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800991B0);
    const GuestCheck g(rdram);
    const uint32_t player = reg32(ctx, kA0);
    const CurrentPlayerScope current(rdram, player);
    velto_analog_camera::update_player(rdram, ctx, player);
    routine.run(rdram, ctx);
    velto_analog_camera::update_player(rdram, ctx, player);
    // The result of 0x800918F8 is used as the controller port. It is asked for only when the
    // pointer at 0x40 is valid, and assign_controller ignores ports above 3.
    if (g.word(player) && g.word(g.u32(player + 0x40))) {
        assign_controller(rdram, player, game_call(0x800918F8, rdram, ctx, player));
    }
    velto_forms::update_player(rdram, ctx, player);
    settle_second_player(rdram, ctx, player);
    const bool blocked = velto_warps::teleport_pending() || g.u8(game::kTransition) != 0;
    velto_dev_cheats::apply_player_cheats(rdram, *ctx, player, in_gameplay(g), blocked);
}

void after_player_update_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x8009C88C);
    const uint32_t object = reg32(ctx, kA0);
    // The routine changes the context, so the teleport step gets the registers as they were on
    // entry, and the object is read from a0 beforehand.
    const GuestCpuContext entry = *ctx;
    routine.run(rdram, ctx);
    velto_dev_game::teleport_step(rdram, entry, object);
}

} // namespace velto_coop
