/*
 * Gives each of two players a form and a dragon flag, although the game keeps a single form block.
 * Hooks around the game's allocation and form-query routines save that block, put the second
 * player's in when needed, and restore it afterwards; the transition hook stores the outcome in
 * the player's record. The current player in the shared hook state tells the dragon hooks whose
 * record to use. update_player, called for a player object, applies a character menu selection
 * through game calls and then reports to the menu.
 */
#include "game/coop/forms.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/analog_camera/analog_camera.h"
#include "game/coop/pairing.h"
#include "game/dev_mode/character_menu.h"
#include "game/dev_mode/cheat_actions.h"
#include "game/dev_mode/cheat_settings.h"
#include "game/hooks/game_calls.h"
#include "game/hooks/guest_check.h"
#include "game/hooks/hook_state.h"

namespace velto_forms {

namespace {

using namespace velto_hooks;

constexpr uint32_t kViewNumbers = 0x801276E8;
constexpr uint32_t kScreenRects = 0x8011A420;
constexpr uint32_t kMovementSelecting = 116;

PlayerFormRecord records[2];
std::atomic<bool> active{false};

using Block = uint32_t[kFormBlockWords];

void save_block(const GuestCheck& g, Block& out) {
    for (uint32_t i = 0; i < kFormBlockWords; ++i) {
        out[i] = g.u32(kFormBlock + 4 * i);
    }
}

void load_block(const GuestCheck& g, const Block& in) {
    for (uint32_t i = 0; i < kFormBlockWords; ++i) {
        g.put_u32(kFormBlock + 4 * i, in[i]);
    }
}

// Overwrites the live block, so the caller must have saved it and must load it back. Before the
// second player's first recorded transition there is no block to load: only the form byte is set,
// to 1, and the rest stays as it was.
void swap_second_in(const GuestCheck& g) {
    if (records[1].block_valid) {
        load_block(g, records[1].block);
        g.put_u8(kCurrentForm, records[1].form);
    } else {
        g.put_u8(kCurrentForm, 1);
    }
}

uint32_t player_one(const GuestCheck& g) {
    return g.u32(game::kPlayerTable);
}

// The slot an object belongs to, -1 when none.
int slot_of(uint8_t* rdram, uint32_t object) {
    const GuestCheck g(rdram);
    if (!g.record(object)) {
        return -1;
    }
    if (object == player_one(g)) {
        return 0;
    }
    if (velto_coop::player_index_of(rdram, object) == 1) {
        return 1;
    }
    const HookState& hooks = hook_state();
    return hooks.inherit_current ? hooks.current_player : -1;
}

uint8_t form_of(const GuestCheck& g, uint32_t object) {
    const uint32_t form_record = g.u32(object + 0xA0);
    return g.record(object) && g.record(form_record) ? g.u8(form_record + 0x29) : 0;
}

uint32_t game_call(uint32_t address, uint8_t* rdram, const GuestCpuContext* ctx, uint32_t a0, uint32_t a1 = 0,
                   uint32_t a2 = 0) {
    return call_lowered(address, rdram, ctx, 128, a0, a1, a2).v0;
}

} // namespace

PlayerFormRecord& record(int slot) {
    return records[slot == 1 ? 1 : 0];
}

bool forms_active() {
    return active.load(std::memory_order_relaxed);
}

void set_forms_active(bool on) {
    active.store(on, std::memory_order_relaxed);
}

// Read once and kept for the life of the process. Only a value starting with '0' turns forms off;
// unset or "1" leaves them on.
bool forms_allowed() {
    static const bool allowed = [] {
        const char* value = std::getenv("VELTO_TEST_PLAYER_FORMS");
        return value == nullptr || value[0] != '0';
    }();
    return allowed;
}

// reset_dragon forgets only player one's flag, which is then asked from the game again when next
// needed. The second player's record and both form blocks stay.
void set_enabled_for_map(bool allowed, bool reset_dragon) {
    set_forms_active(allowed && forms_allowed());
    if (reset_dragon) {
        records[0].dragon_valid = false;
    }
    velto_dev_cheats::character_menu_state().reset(true);
}

void reset_records() {
    records[0] = PlayerFormRecord{};
    records[1] = PlayerFormRecord{};
    set_forms_active(false);
    velto_dev_cheats::character_menu_state().reset(false);
}

uint32_t default_state_of(uint8_t* rdram, GuestCpuContext* ctx, uint32_t player_object, uint32_t form) {
    return game_call(0x80084750, rdram, ctx, player_object, form);
}

void log_event(uint8_t* rdram, int slot, const char* event, uint8_t form) {
    static const bool enabled = std::getenv("VELTO_DIAG_PLAYER_FORMS") != nullptr;
    if (!enabled) {
        return;
    }
    const GuestCheck g(rdram);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    const PlayerFormRecord& r = record(slot);
    std::fprintf(stderr, "[velto-forms] utc_ms=%lld map=%u player=%d event=%s form=0x%X dragon=%d\n",
                 static_cast<long long>(ms), g.u16(game::kCurrentMap), slot + 1, event, form,
                 r.dragon_valid && r.dragon ? 1 : 0);
}

void allocation_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800F43A8);
    HookState& hooks = hook_state();
    const uint32_t p = reg32(ctx, kA0);
    if (!(forms_active() && velto_dev_cheats::is_unlocked() && p < 2 &&
          (p == 0 || velto_coop::creating_player_index() == 1))) {
        // With no current player, the dragon hooks leave both records alone and pass straight to
        // the game during this allocation.
        const Scoped<int32_t> none(hooks.current_player, -1);
        routine.run(rdram, ctx);
        return;
    }
    const GuestCheck g(rdram);
    const Scoped<int32_t> current(hooks.current_player, static_cast<int32_t>(p));
    const Scoped<bool> inherit(hooks.inherit_current, true);
    Block saved;
    save_block(g, saved);
    PlayerFormRecord& r = records[p];
    if (p == 1) {
        swap_second_in(g);
    } else if (r.block_valid && std::memcmp(saved, r.block, sizeof(saved)) != 0) {
        // The live block no longer matches the one recorded at player one's last transition, so
        // the remembered dragon flag may be out of date and is asked for again.
        r.dragon_valid = false;
    }
    if (!r.dragon_valid) {
        // dragon_valid is still false here, so if this call reaches dragon_get_hook it goes on to
        // the game instead of answering with the old flag.
        r.dragon = game_call(0x8009EA2C, rdram, ctx, 0) != 0;
        r.dragon_valid = true;
    }
    routine.run(rdram, ctx);
    log_event(rdram, static_cast<int>(p), "allocated", form_of(g, reg32(ctx, kV0)));
    load_block(g, saved);
}

void form_query_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x80084FB0);
    const uint32_t object = reg32(ctx, kA0);
    const int slot = slot_of(rdram, object);
    const velto_coop::CurrentPlayerScope current(rdram, object);
    if (!forms_active() || slot < 0 || !velto_dev_cheats::is_unlocked()) {
        routine.run(rdram, ctx);
        return;
    }
    const GuestCheck g(rdram);
    Block saved;
    save_block(g, saved);
    if (slot == 1) {
        swap_second_in(g);
    }
    routine.run(rdram, ctx);
    // Done for player one as well, so whatever the query changes in the block does not last.
    load_block(g, saved);
}

void transition_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x80098E64);
    const uint32_t object = reg32(ctx, kA0);
    const GuestCheck g(rdram);
    const int slot = slot_of(rdram, object);
    const uint32_t freeing = velto_coop::push_freeing_player(rdram, object);
    {
        const velto_coop::CurrentPlayerScope current(rdram, object);
        Block saved;
        save_block(g, saved);
        // Filled by form_result_hook if the game reports a form while the routine runs; if several
        // are reported, the last one stays. If none is, the form is read from the object.
        FormCell cell;
        {
            const Scoped<FormCell*> result(hook_state().form_result, &cell);
            routine.run(rdram, ctx);
        }
        if (forms_active() && velto_dev_cheats::is_unlocked() && slot >= 0) {
            PlayerFormRecord& r = records[slot];
            r.form = cell.valid ? cell.value : form_of(g, object);
            save_block(g, r.block);
            r.block_valid = true;
            log_event(rdram, slot, "transition", r.form);
            // The routine left the second player's result in the live block. It is now in the
            // record, so the block from before goes back; for player one the new block stays live.
            if (slot == 1) {
                load_block(g, saved);
            }
        }
        // Taken only once the game's routine has returned, so the lock is not held while that
        // routine runs. It is released before the freeing mark is popped.
        const std::lock_guard lock(velto_coop::state_mutex());
        velto_coop::forget_player_object(rdram, object);
        if (slot >= 0) {
            velto_analog_camera::reset_all();
            velto_dev_cheats::character_menu_state().reset_player(slot);
            velto_dev_cheats::reset_player(slot);
        }
    }
    velto_coop::pop_freeing_player(freeing);
}

void dragon_get_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x8009EA2C);
    const int current = hook_state().current_player;
    if (forms_active() && current >= 0 && records[current].dragon_valid) {
        set_reg(ctx, kV0, records[current].dragon ? 1 : 0);
        return;
    }
    routine.run(rdram, ctx);
}

void dragon_set_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x8009EAAC);
    const int current = hook_state().current_player;
    if (forms_active() && current >= 0) {
        // Only the current player's record is changed, but the game's own setter still runs below,
        // so the game's value follows the latest call for either player.
        records[current].dragon = reg32(ctx, kA0) != 0;
        records[current].dragon_valid = true;
    }
    routine.run(rdram, ctx);
}

void form_result_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x8009E9D8);
    if (FormCell* cell = hook_state().form_result) {
        cell->value = static_cast<uint8_t>(reg32(ctx, kA0) & 0xFF);
        cell->valid = true;
    }
    routine.run(rdram, ctx);
}

void update_player(uint8_t* rdram, GuestCpuContext* ctx, uint32_t player) {
    const GuestCheck g(rdram);
    if (!g.record(player)) {
        return;
    }
    const HookState& hooks = hook_state();
    int c = -1;
    if (player == player_one(g)) {
        c = 0;
    } else if (velto_coop::player_index_of(rdram, player) == 1) {
        c = 1;
    } else if (hooks.current_player >= 0 && hooks.inherit_current) {
        c = hooks.current_player;
    }
    if (c < 0) {
        return;
    }
    bool map_ok = false;
    if (forms_allowed() && g.u16(game::kGameMode) == 3 && g.u8(game::kSceneByte) != game::kSceneOff &&
        velto_dev_cheats::is_playable_map(g.u16(game::kCurrentMap))) {
        // This switches forms on but never off: on a map that does not qualify, active keeps its
        // value and map_ok alone holds the gate shut.
        set_forms_active(true);
        map_ok = true;
    }
    const velto_coop::CurrentPlayerScope current(rdram, player);
    bool gate = false;
    if (map_ok && forms_active() && (c != 1 || velto_coop::pairing_live(rdram)) &&
        velto_dev_cheats::is_unlocked() && velto_dev_cheats::get_settings().character_menu) {
        gate = g.u8(game::kTransition) == 0;
    }
    // Taken whether or not the gate is open; a row taken while it is closed is not applied.
    const std::optional<int> row = velto_dev_cheats::character_menu_state().take_selection(c);
    PlayerFormRecord& r = records[c];
    if (gate && row && *row >= 0 && *row < velto_dev_cheats::kCharacterFormCount) {
        const velto_dev_cheats::CharacterForm& selection = velto_dev_cheats::character_forms[*row];
        const int32_t form = selection.transformation;
        const uint32_t sp = reg32(ctx, kSp);
        game_call(0x8009E5C8, rdram, ctx, player, kMovementSelecting);
        // Recorded before the form change, so a dragon query made during the calls below can
        // already be answered with the new flag.
        r.dragon = selection.dragon;
        r.dragon_valid = true;
        game_call(0x800A3410, rdram, ctx, player, form == 9 ? 1u : static_cast<uint32_t>(form));
        game_call(0x8009359C, rdram, ctx, player, 0);
        const uint32_t w = game_call(0x80092B80, rdram, ctx, player);
        game_call(0x80092778, rdram, ctx, player);
        if (form == 1 && w == 0x607 && game_call(0x80092B80, rdram, ctx, player) == 0x607) {
            game_call(0x80093FD4, rdram, ctx, player, 0x607);
        }
        game_call(0x80084668, rdram, ctx, player, sp - 32, sp - 28);
        game_call(0x8008CB3C, rdram, ctx, player, g.u32(sp - 32), g.u32(sp - 28));
        // Row form 9 is a special case: the game is given form 1 above, but the player ends in
        // state 200 and not in that form's default state.
        const uint32_t next =
            form == 9 ? 200u : default_state_of(rdram, ctx, player, static_cast<uint32_t>(form));
        game_call(0x8009E5C8, rdram, ctx, player, next);
        log_event(rdram, c, "selected", static_cast<uint8_t>(form));
    }
    float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    bool dragon = false;
    if (gate) {
        const uint32_t view = g.u32(kViewNumbers + 4 * static_cast<uint32_t>(c));
        if (view <= 3) {
            const uint32_t t = game_call(0x800A8380, rdram, ctx, view);
            if (t <= 8) {
                for (uint32_t i = 0; i < 4; ++i) {
                    // Each rectangle is four signed halfwords, 8 bytes in all. With t = 2 and i =
                    // 1 this reads 0x8011A432; a stored 640 becomes 320.0, and 0xFFF0, which is
                    // -16, becomes -8.0.
                    rect[i] =
                        static_cast<float>(static_cast<int16_t>(g.u16(kScreenRects + 8 * t + 2 * i))) * 0.5f;
                }
            }
        }
        if (!r.dragon_valid) {
            r.dragon = game_call(0x8009EA2C, rdram, ctx, 0) != 0;
            r.dragon_valid = true;
        }
        dragon = r.dragon;
    }
    // Called with the gate closed too, so the menu learns that it is not allowed; it then gets the
    // default rectangle and dragon as false.
    velto_dev_cheats::character_menu_state().update_player(c, gate, rect, form_of(g, player), dragon);
}

} // namespace velto_forms
