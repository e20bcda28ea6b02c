/*
 * Tracks which game objects are the two players and which controller port drives each. begin_map
 * stores the request, each creation opens a window and records one object, and confirm_pairing
 * turns the request into an active pairing. Later queries compare the stored addresses with the
 * game's player table every time, so a slot stops counting as soon as the table disagrees. A reset
 * or a forgotten player raises the generation and clears the port assignments, which makes each
 * port pass through neutral again.
 */
#include "game/coop/pairing.h"

#include <cmath>

#include "game/coop/forms.h"
#include "game/dev_mode/cheat_settings.h"
#include "game/hooks/game_calls.h"
#include "game/hooks/guest_check.h"
#include "game/hooks/hook_state.h"
#include "game/integration/function_overrides.h"

namespace velto_coop {

namespace {

using namespace velto_hooks;

constexpr uint32_t kIdentity = 0x184;
constexpr uint16_t kNeutralMask = 0xCF00; // A, B and the four D-pad directions
constexpr float kNeutralStick = 0.25f;

// Gate for one port: it opens once the controller has been seen at rest under the assignment
// remembered here.
struct PortSeen {
    uint64_t last_seen_assignment = 0;
    bool neutral_seen = false;
};
PortSeen ports_seen[4];

// Counts map setups, and is separate from the generation in CoopState, which is built into the
// port assignments.
std::atomic<uint64_t> generation_of_maps{0};

uint32_t table_entry(const GuestCheck& g, int index) {
    return g.u32(game::kPlayerTable + 4 * static_cast<uint32_t>(index));
}

// The current map is the paired one and the scene allows two-player behaviour.
bool on_paired_map(const GuestCheck& g) {
    return g.u16(game::kCurrentMap) == state().map && g.u8(game::kSceneByte) != game::kSceneOff;
}

void clear_assignments() {
    for (auto& assignment : state().port_assignment) {
        assignment.exchange(0);
    }
}

// Not a pure test: it can rewrite the slot. If slot 1 holds A and the table now shows B, B is
// adopted when the pairing is active, B is not slot 0's object and it carries the identity
// recorded for slot 1. Otherwise the slot is reported as not current.
bool slot_current(const GuestCheck& g, int slot) {
    CoopState& s = state();
    const uint32_t game = table_entry(g, slot);
    uint32_t& stored = s.slot_address[slot];
    if (s.active && g.record(stored) && g.record(game) && game != stored &&
        game != s.slot_address[1 - slot] && g.u32(game + kIdentity) == s.slot_identity[slot]) {
        stored = game;
    }
    return g.record(stored) && game == stored;
}

bool captured(const GuestCheck& g) {
    const CoopState& s = state();
    // The count must be exactly two; a third creation on the same map makes this false.
    return s.created_count == 2 && slot_current(g, 0) && slot_current(g, 1) &&
           s.slot_address[0] != s.slot_address[1];
}

// The object is the current slot-1 object and not the current slot-0 one.
bool is_slot_one(const GuestCheck& g, uint32_t object) {
    const CoopState& s = state();
    return slot_current(g, 1) && object == s.slot_address[1] &&
           !(slot_current(g, 0) && object == s.slot_address[0]);
}

} // namespace

CoopState& state() {
    static CoopState coop;
    return coop;
}

std::mutex& state_mutex() {
    static std::mutex mutex;
    return mutex;
}

MapFlags& map_flags() {
    static MapFlags flags;
    return flags;
}

uint64_t map_generation() {
    return generation_of_maps.load(std::memory_order_relaxed);
}

void bump_map_generation() {
    generation_of_maps.fetch_add(1, std::memory_order_relaxed);
}

void reset() {
    CoopState& s = state();
    s.map = 0;
    s.requested = false;
    s.active = false;
    s.creation_window = false;
    s.created_count = 0;
    s.slot_address[0] = s.slot_address[1] = 0;
    s.slot_identity[0] = s.slot_identity[1] = 0;
    s.freeing_second = 0;
    // Counted up and not zeroed, so a new assignment differs from any made before the reset, even
    // for the same player and port.
    ++s.generation;
    clear_assignments();
}

void begin_map(uint16_t map, bool requested) {
    reset();
    state().map = map;
    state().requested = requested;
}

void open_creation_window() {
    state().creation_window = state().requested;
}

void record_created_player(uint8_t* rdram, uint32_t index) {
    CoopState& s = state();
    if (s.requested) {
        // The count rises even if the object is not stored. An index out of order or a bad record
        // therefore leaves its slot at 0, and confirm_pairing then fails.
        const uint32_t n = s.created_count++;
        const GuestCheck g(rdram);
        if (n < 2 && index == n) {
            const uint32_t object = table_entry(g, static_cast<int>(index));
            if (g.record(object)) {
                s.slot_address[index] = object;
            }
        }
    }
    // Closed after every creation, so creating_player_index gives -1 until the next one opens the
    // window.
    s.creation_window = false;
}

int creating_player_index() {
    const CoopState& s = state();
    // While the window is open, the number created so far is also the index of the player being
    // created: 0 for the first, 1 for the second.
    return s.created_count < 2 && s.creation_window ? static_cast<int>(s.created_count) : -1;
}

bool confirm_pairing(uint8_t* rdram) {
    const GuestCheck g(rdram);
    CoopState& s = state();
    // Active is still false here, so slot_current cannot follow a replacement before the
    // identities below are filled in. Success and failure both use up the request, so a second
    // call without a new begin_map returns false.
    if (s.requested && on_paired_map(g) && s.created_count == 2 && slot_current(g, 0) && slot_current(g, 1)) {
        s.active = s.slot_address[0] != s.slot_address[1];
        s.requested = false;
        if (!s.active) {
            s.slot_address[0] = s.slot_address[1] = 0;
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            s.slot_identity[i] = g.u32(s.slot_address[i] + kIdentity);
        }
        return true;
    }
    s.requested = false;
    s.active = false;
    s.slot_address[0] = s.slot_address[1] = 0;
    return false;
}

bool slot_is_current(uint8_t* rdram, int slot) {
    return (slot == 0 || slot == 1) && slot_current(GuestCheck(rdram), slot);
}

bool slots_captured(uint8_t* rdram) {
    return captured(GuestCheck(rdram));
}

bool pairing_live(uint8_t* rdram) {
    const GuestCheck g(rdram);
    return state().active && on_paired_map(g) && captured(g);
}

bool two_players_active(uint8_t* rdram) {
    // Turning the switch off makes this false but leaves the pairing live, so assign_controller
    // can still bind player 2.
    return pairing_live(rdram) && velto_dev_cheats::two_players_enabled();
}

int player_index_of(uint8_t* rdram, uint32_t object) {
    const GuestCheck g(rdram);
    if (!on_paired_map(g)) {
        return -1;
    }
    const CoopState& s = state();
    // Currency first: a slot may follow the game's entry to a replacement object.
    if (slot_current(g, 0) && object == s.slot_address[0]) {
        return 0;
    }
    if (slot_current(g, 1) && object == s.slot_address[1]) {
        return 1;
    }
    return -1;
}

bool is_second_player(uint8_t* rdram, uint32_t object) {
    return two_players_active(rdram) && is_slot_one(GuestCheck(rdram), object);
}

// Covers three stages of player 2's life: an active pairing, the time between creation and
// confirmation, and the time while the object is marked as being freed.
bool is_second_player_identity(uint8_t* rdram, uint32_t id) {
    const GuestCheck g(rdram);
    CoopState& s = state();
    if (!on_paired_map(g) || !velto_dev_cheats::two_players_enabled() || !slot_current(g, 1) ||
        g.u32(s.slot_address[1] + kIdentity) != id) {
        return false;
    }
    if (two_players_active(rdram)) {
        return true;
    }
    if (s.requested && captured(g)) {
        return true;
    }
    return s.freeing_second == s.slot_address[1];
}

uint32_t push_freeing_player(uint8_t* rdram, uint32_t object) {
    const GuestCheck g(rdram);
    CoopState& s = state();
    const uint32_t previous = s.freeing_second;
    // Any other object sets the mark to 0, so a nested call hides the outer mark until
    // pop_freeing_player restores the returned value.
    s.freeing_second = on_paired_map(g) && is_slot_one(g, object) ? object : 0;
    return previous;
}

void pop_freeing_player(uint32_t previous) {
    state().freeing_second = previous;
}

void forget_player_object(uint8_t* rdram, uint32_t object) {
    const GuestCheck g(rdram);
    CoopState& s = state();
    if (on_paired_map(g)) {
        for (int slot = 0; slot < 2; ++slot) {
            if (slot_current(g, slot) && object == s.slot_address[slot]) {
                s.slot_address[slot] = 0;
                s.active = false;
                ++s.generation;
                clear_assignments();
                return;
            }
        }
    }
    // Reached when no paired slot matched, for example in one-player play. Losing player 1's
    // object still has to cancel its controller binding.
    if (g.record(object) && object == table_entry(g, 0)) {
        ++s.generation;
        clear_assignments();
    }
}

void assign_controller(uint8_t* rdram, uint32_t object, uint32_t port) {
    if (port > 3) {
        return;
    }
    const GuestCheck g(rdram);
    uint64_t player = 0;
    // Player 1 needs only a valid table entry, while player 2 needs a live pairing.
    if (g.record(object) && object == table_entry(g, 0)) {
        player = 1;
    } else if (pairing_live(rdram) && is_slot_one(g, object)) {
        player = 2;
    } else {
        return;
    }
    CoopState& s = state();
    // A player's other ports are released first, so one player is not driven from two ports.
    for (uint32_t other = 0; other < 4; ++other) {
        if (other != port && (s.port_assignment[other].load() & 3) == player) {
            s.port_assignment[other].exchange(0);
        }
    }
    // The low two bits hold the player and the rest the generation. Generation 6 and player 2 give
    // 26, and 26 & 3 is 2, read back as index 1. Storing the same value every frame does not close
    // the neutral gate.
    s.port_assignment[port].exchange(s.generation * 4 + player);
}

int controller_for_player(uint32_t port, bool shortcut_held, uint16_t buttons, float stick_x, float stick_y) {
    if (port > 3) {
        return -1;
    }
    const uint64_t d = state().port_assignment[port].load();
    PortSeen& seen = ports_seen[port];
    // A changed assignment closes the gate, so a button still held from before does not act for
    // the newly bound player.
    if (d != seen.last_seen_assignment) {
        seen.last_seen_assignment = d;
        seen.neutral_seen = false;
    }
    if (d == 0) {
        return -1;
    }
    if (!seen.neutral_seen) {
        // A stick value that is not finite counts as not neutral and keeps the gate shut.
        const bool neutral = !shortcut_held && (buttons & kNeutralMask) == 0 && std::isfinite(stick_x) &&
                             std::isfinite(stick_y) && std::fabs(stick_x) < kNeutralStick &&
                             std::fabs(stick_y) < kNeutralStick;
        if (!neutral) {
            return -1;
        }
        seen.neutral_seen = true;
    }
    return static_cast<int>(d & 3) - 1;
}

int bound_player(uint32_t port) {
    if (port > 3) {
        return -1;
    }
    const uint64_t d = state().port_assignment[port].load();
    if (d == 0) {
        return -1;
    }
    const PortSeen& seen = ports_seen[port];
    // Reads the gate without moving it: the answer stays -1 until controller_for_player has seen
    // this same assignment at rest.
    return seen.last_seen_assignment == d && seen.neutral_seen ? static_cast<int>(d & 3) - 1 : -1;
}

// Returns the old value, which the caller must hand to pop_current_player. The game's first table
// entry is player 0 even without a pairing. Another valid object keeps the outer player only if
// inherit_current is set, and an invalid one gives -1.
int push_current_player(uint8_t* rdram, uint32_t object) {
    HookState& hooks = hook_state();
    const int previous = hooks.current_player;
    int next = -1;
    const GuestCheck g(rdram);
    if (velto_forms::forms_active() && velto_dev_cheats::is_unlocked() && g.record(object)) {
        if (object == table_entry(g, 0)) {
            next = 0;
        } else if (player_index_of(rdram, object) == 1) {
            next = 1;
        } else if (hooks.inherit_current) {
            next = previous;
        }
    }
    hooks.current_player = next;
    return previous;
}

void pop_current_player(int previous) {
    hook_state().current_player = previous;
}

void create_player_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800F61E4);
    // The window has to be open before the routine runs, so that code called during creation can
    // ask which player is being made. The routine's v0 is then taken as the new player's index.
    open_creation_window();
    routine.run(rdram, ctx);
    record_created_player(rdram, reg32(ctx, kV0));
}

void identity_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800F65D0);
    // Saved first, since the routine may overwrite a0. The hook only turns a 0 into 1 for player 2
    // and leaves every other result alone.
    const uint32_t id = reg32(ctx, kA0);
    routine.run(rdram, ctx);
    if (reg32(ctx, kV0) == 0 && is_second_player_identity(rdram, id)) {
        set_reg(ctx, kV0, 1);
    }
}

} // namespace velto_coop
