// Players: single-player or multiplayer mode, the committed assignment the game reads, the interactive
// assignment in which players claim their places, re-attaching a returning controller, and the rumble
// test.
#include "input/input_state.h"

#include <cstring>

#include <SDL2/SDL.h>

namespace recompinput {

using detail::player_state;
using detail::PlayerState;

namespace detail {

// Keeps two sets of four player slots, the committed one read as the current assignment and the
// in-progress one filled while players claim places, and answers questions about both. An
// assignment starts by emptying the in-progress slots; process_assignment_event then gives places
// to pressed controllers and the keyboard, and confirming copies all four slots over the committed
// ones. Every access goes through the one PlayerState under its recursive mutex, which lets
// methods here call each other with the lock held. Saving the controls and calling the menus
// happen after that lock is released.
PlayerState& player_state() {
    static PlayerState state;
    return state;
}

// Reads both values under one lock, so the pair belongs to the same moment. Both output pointers
// are written unconditionally and must not be null; an out-of-range player, including -1, gives
// null and false.
void committed_devices(int player, SDL_GameController** controller, bool* keyboard) {
    if (!valid_player(player)) {
        *controller = nullptr;
        *keyboard = false;
        return;
    }
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    *controller = state.committed[player].controller;
    *keyboard = state.committed[player].keyboard;
}

// Forgets controller pointers without closing them. The values must match the initialisers in
// PlayerState, or a test would start from a state the program never starts in.
void reset_players_for_tests() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    state.single_player = true;
    state.assignment_active = false;
    state.assignment_finished = false;
    state.min_players = 1;
    state.max_players = 4;
    for (int i = 0; i < kMaxPlayers; i++) {
        state.committed[i] = PlayerSlot{};
        state.in_progress[i] = PlayerSlot{};
    }
    state.connected.clear();
    state.next_controller_number = 1;
    state.last_keyboard_input_time = 0;
    state.controller_input_times.clear();
    state.rumble_test_end_times.clear();
    state.pending_devices.clear();
}

} // namespace detail

namespace {

// Returns the live array, not a copy, so the caller must hold the player mutex for as long as it
// uses the reference.
PlayerSlots& slots_of(PlayerState& state, bool in_progress) {
    return in_progress ? state.in_progress : state.committed;
}

// A remembered identity alone does not count: a slot with a device but no controller and no
// keyboard is free to be claimed.
bool is_assigned(const PlayerSlot& slot) {
    return slot.controller != nullptr || slot.keyboard;
}

// Counts players, not devices: a slot holding both a controller and the keyboard adds 1.
int count_assigned(const PlayerSlots& slots) {
    int count = 0;
    for (int i = 0; i < kMaxPlayers; i++) {
        count += is_assigned(slots[i]) ? 1 : 0;
    }
    return count;
}

// The lowest unassigned in-progress slot among the offered places, or -1. Call under the mutex.
int next_place(PlayerState& state) {
    // Places beyond the player limit are never offered. With max_players 2 and slots 0 and 1
    // taken, the result is -1 although slots 2 and 3 are empty.
    const uint64_t offered = std::min<uint64_t>(state.max_players, kMaxPlayers);
    for (uint64_t i = 0; i < offered; i++) {
        if (!is_assigned(state.in_progress[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The result points into the connected vector, so it is good only while the mutex is held and the
// list is unchanged.
const ConnectedController* find_connected(PlayerState& state, SDL_GameController* controller) {
    for (const ConnectedController& connected : state.connected) {
        if (connected.controller == controller) {
            return &connected;
        }
    }
    return nullptr;
}

// The returned profile indexes are dropped; the calls are made for their side effects alone. A
// slot with both devices gets both calls.
void ensure_profiles_for(const PlayerSlots& slots) {
    for (int player = 0; player < kMaxPlayers; player++) {
        if (slots[player].controller != nullptr) {
            get_player_controller_profile(player);
        }
        if (slots[player].keyboard) {
            get_player_keyboard_profile(player);
        }
    }
}

} // namespace

// ---- mode and limits

bool is_single_player() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    return state.single_player;
}

void set_single_player(bool single_player) {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    // Only the change from single-player to multiplayer triggers the pending device profiles;
    // setting the same mode again, or going back to single-player, does not. The mode is stored
    // first, so the call below already sees multiplayer.
    const bool leaving = state.single_player && !single_player;
    state.single_player = single_player;
    if (leaving) {
        assign_pending_device_profiles();
    }
}

// The maximum is cut to 4, so a request for 8 stores 4. The minimum is stored as given, and a
// minimum of 0 makes the "enough players" checks true with no device assigned.
void set_player_limits(uint64_t min_players, uint64_t max_players) {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    state.min_players = min_players;
    state.max_players = std::min<uint64_t>(max_players, kMaxPlayers);
}

// This is the number of places, not of assigned players: multiplayer with a limit of 4 and one
// controller still gives 4.
int get_player_count() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    return state.single_player ? 1 : static_cast<int>(state.max_players);
}

// ---- committed assignment

int count_assigned_players() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    return count_assigned(state.committed);
}

bool has_enough_players_assigned() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    return static_cast<uint64_t>(count_assigned(state.committed)) >= state.min_players;
}

SDL_GameController* get_player_controller(int player) {
    SDL_GameController* controller = nullptr;
    bool keyboard = false;
    detail::committed_devices(player, &controller, &keyboard);
    return controller;
}

bool get_player_uses_keyboard(int player) {
    SDL_GameController* controller = nullptr;
    bool keyboard = false;
    detail::committed_devices(player, &controller, &keyboard);
    return keyboard;
}

int get_controller_player(SDL_GameController* controller) {
    // Empty slots hold a null controller, so without this check a null argument would match the
    // first empty slot and return a real player.
    if (controller == nullptr) {
        return -1;
    }
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    for (int player = 0; player < kMaxPlayers; player++) {
        if (state.committed[player].controller == controller) {
            return player;
        }
    }
    return -1;
}

int get_keyboard_player() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    for (int player = 0; player < kMaxPlayers; player++) {
        if (state.committed[player].keyboard) {
            return player;
        }
    }
    return -1;
}

// Hands out a copy, so the caller can read it after the lock is gone; later changes to the slot do
// not show in it.
PlayerSlot get_player_slot(int player, bool in_progress) {
    if (!detail::valid_player(player)) {
        return {};
    }
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    return slots_of(state, in_progress)[player];
}

bool is_player_device_assigned(int player, bool in_progress) {
    if (!detail::valid_player(player)) {
        return false;
    }
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    return is_assigned(slots_of(state, in_progress)[player]);
}

int get_player_device_type(int player, bool in_progress) {
    if (!detail::valid_player(player)) {
        return kNoDevice;
    }
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    const PlayerSlot& slot = slots_of(state, in_progress)[player];
    // The controller wins when a slot has both devices: the result is 0 then, 1 for the keyboard
    // alone and 2 (kNoDevice) for neither.
    return slot.controller != nullptr ? 0 : slot.keyboard ? 1 : kNoDevice;
}

// A null controller takes the player's controller away and counts as success. A controller that is
// not in the connected list, or a player out of range, returns false with nothing changed or
// saved.
bool assign_controller_to_player(int player, SDL_GameController* controller) {
    PlayerState& state = player_state();
    {
        std::lock_guard lock(state.mutex);
        if (controller != nullptr && find_connected(state, controller) == nullptr) {
            return false;
        }
        if (!detail::valid_player(player)) {
            return false;
        }
        std::optional<DeviceIdentity> identity;
        if (controller != nullptr) {
            // The identity is stored beside the pointer so that reattach_controller can recognise
            // the device when it comes back under a new pointer.
            identity = get_device_identity(controller);
        }
        assign_slot_device(state.committed, player, controller, identity);
        if (controller != nullptr) {
            get_player_controller_profile(player);
        }
    }
    save_controls_if_loaded();
    return true;
}

void set_player_keyboard(int player, bool on) {
    if (!detail::valid_player(player)) {
        return;
    }
    PlayerState& state = player_state();
    {
        std::lock_guard lock(state.mutex);
        if (on) {
            // At most one committed player has the keyboard, so it is taken from everyone before
            // it is given. Controllers are untouched, and a slot may end up with both devices.
            for (PlayerSlot& slot : state.committed) {
                slot.keyboard = false;
            }
            state.committed[player].keyboard = true;
            get_player_keyboard_profile(player);
        } else {
            state.committed[player].keyboard = false;
        }
    }
    save_controls_if_loaded();
}

// ---- the assignment process

void start_player_assignment() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    state.assignment_active = true;
    // Old claims are emptied, remembered identities included. The committed slots stay as they are
    // until a confirmation.
    for (PlayerSlot& slot : state.in_progress) {
        slot = PlayerSlot{};
    }
}

bool is_player_assignment_active() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    return state.assignment_active;
}

// Leaves assignment_finished alone, so unlike finishing it does not make the next event close the
// modal. The in-progress claims are simply not committed.
void cancel_player_assignment() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    state.assignment_active = false;
}

// Does not commit anything; confirm_player_assignment does that. The finished flag hands the
// closing of the modal over to the next process_assignment_event call.
void finish_player_assignment() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    state.assignment_active = false;
    state.assignment_finished = true;
}

// Does not check the minimum itself; has_enough_players_in_assignment answers that.
void confirm_player_assignment() {
    PlayerState& state = player_state();
    {
        std::lock_guard lock(state.mutex);
        finish_player_assignment();
        // Empty slots are copied too, so a player who claimed no place loses the committed device.
        // If only slot 0 was claimed, slots 1 to 3 become empty.
        for (int i = 0; i < kMaxPlayers; i++) {
            state.committed[i] = state.in_progress[i];
        }
        ensure_profiles_for(state.committed);
    }
    save_controls_if_loaded();
}

bool has_enough_players_in_assignment() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    return static_cast<uint64_t>(count_assigned(state.in_progress)) >= state.min_players;
}

bool is_assignment_blocking_input() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    // Blocks only until the minimum is reached, not until the assignment is confirmed: with a
    // minimum of 2, the second claimed place lifts the block.
    return state.assignment_active &&
           static_cast<uint64_t>(count_assigned(state.in_progress)) < state.min_players;
}

bool is_player_awaiting_assignment(int player) {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    // One player at most is awaited, the one whose place is filled next. The range check matters
    // because next_place returns -1 when all places are taken, which would otherwise match a
    // player of -1.
    return state.assignment_active && detail::valid_player(player) && next_place(state) == player;
}

bool is_keyboard_in_assignment() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    for (const PlayerSlot& slot : state.in_progress) {
        if (slot.keyboard) {
            return true;
        }
    }
    return false;
}

// Takes the next free place without looking for an earlier keyboard claim, so callers check
// is_keyboard_in_assignment first. With no place left it does nothing.
void assign_keyboard_in_assignment() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    const int place = next_place(state);
    if (place >= 0) {
        state.in_progress[place].keyboard = true;
        state.in_progress[place].activity_time = detail::now_ns();
    }
}

int64_t get_time_since_player_assigned(int player) {
    if (!detail::valid_player(player)) {
        return 0;
    }
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    const PlayerSlot& slot = state.in_progress[player];
    // Nanoseconds since the claim or the latest press that refreshed it. A free slot has an
    // activity time of 0, and subtracting that would give the whole clock value, hence the
    // explicit 0.
    return is_assigned(slot) ? detail::now_ns() - slot.activity_time : 0;
}

void process_assignment_event(const SDL_Event& event) {
    PlayerState& state = player_state();
    bool close_modal = false;
    {
        std::lock_guard lock(state.mutex);
        // Tested before the active flag because finishing has already cleared that flag; in the
        // other order the early return would leave the modal open. The event that arrives here
        // only triggers the closing and claims no place.
        if (state.assignment_finished) {
            state.assignment_finished = false;
            close_modal = true;
        } else if (!state.assignment_active) {
            return;
        } else if (event.type == SDL_CONTROLLERBUTTONDOWN) {
            const ConnectedController* pressed = nullptr;
            for (const ConnectedController& connected : state.connected) {
                if (connected.instance_id == event.cbutton.which) {
                    pressed = &connected;
                }
            }
            if (pressed == nullptr) {
                return;
            }
            // A controller that already holds a place only refreshes its activity time, so
            // repeated presses cannot fill a second slot.
            for (PlayerSlot& slot : state.in_progress) {
                if (slot.controller == pressed->controller) {
                    slot.activity_time = detail::now_ns();
                    return;
                }
            }
            const int place = next_place(state);
            if (place >= 0) {
                assign_slot_device(state.in_progress, place, pressed->controller,
                                   get_device_identity(pressed->controller));
                state.in_progress[place].activity_time = detail::now_ns();
            }
            return;
        } else if (event.type == SDL_KEYDOWN) {
            const int scancode = event.key.keysym.scancode;
            // SDL numbers the arrow keys in a row (right, left, down, up), so this range covers
            // exactly those four. They neither claim a place nor refresh one.
            if (scancode >= SDL_SCANCODE_RIGHT && scancode <= SDL_SCANCODE_UP) {
                return;
            }
            if (scancode == SDL_SCANCODE_ESCAPE) {
                cancel_player_assignment();
                return;
            }
            // The first other key claims a place for the keyboard; later ones, including the
            // repeats of a held key, only refresh its time.
            if (is_keyboard_in_assignment()) {
                for (PlayerSlot& slot : state.in_progress) {
                    if (slot.keyboard && slot.controller == nullptr) {
                        slot.activity_time = detail::now_ns();
                    }
                }
            } else {
                assign_keyboard_in_assignment();
            }
            return;
        } else {
            return;
        }
    }
    // The menus are called with no input lock held: they may ask the input mapping back.
    if (close_modal) {
        InputHost& host = input_host();
        host.close_assign_players_modal();
        host.refresh_controls_page();
    }
}

// ---- slot primitives

bool assign_slot_device(PlayerSlots& slots, int player, SDL_GameController* controller,
                        const std::optional<DeviceIdentity>& identity) {
    if (!detail::valid_player(player)) {
        return false;
    }
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    PlayerSlot& slot = slots[player];
    // Clearing also forgets the identity, so reattach_controller will not give this place back to
    // the device.
    if (controller == nullptr) {
        slot.controller = nullptr;
        slot.device.reset();
        return true;
    }
    for (int other = 0; other < kMaxPlayers; other++) {
        if (slots[other].controller != controller) {
            continue;
        }
        // A controller held by another player is swapped, not duplicated. If slot 0 has A and slot
        // 2 has B, giving B to player 0 leaves B in slot 0 and A in slot 2. The stored identities
        // move along, and the identity argument is not used.
        if (other != player) {
            std::swap(slots[other].controller, slot.controller);
            std::swap(slots[other].device, slot.device);
        }
        return true;
    }
    slot.controller = controller;
    slot.device = identity;
    return true;
}

// Puts a returning controller into a slot that remembers its identity but has no controller.
// Returns the player, or -1 when the controller is null, already has a slot or matches none.
int reattach_controller(PlayerSlots& slots, SDL_GameController* controller, const DeviceIdentity& identity) {
    if (controller == nullptr) {
        return -1;
    }
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    for (int i = 0; i < kMaxPlayers; i++) {
        if (slots[i].controller == controller) {
            return -1;
        }
    }
    // Returns the lowest matching slot, so of two identical devices without serials the first to
    // return gets the lower place.
    auto find = [&](auto&& matches) {
        for (int i = 0; i < kMaxPlayers; i++) {
            if (slots[i].controller == nullptr && slots[i].device && matches(*slots[i].device)) {
                return i;
            }
        }
        return -1;
    };
    int player = -1;
    // A serial tells apart devices of the same model, so it is tried on all slots first. The hash
    // fallback accepts only slots stored without a serial; a slot with a different serial belongs
    // to another device even if the hashes agree.
    if (!identity.serial.empty()) {
        player = find([&](const DeviceIdentity& d) { return d.serial == identity.serial; });
        if (player < 0) {
            player =
                find([&](const DeviceIdentity& d) { return d.serial.empty() && d.hash == identity.hash; });
        }
    } else {
        player = find([&](const DeviceIdentity& d) { return d.hash == identity.hash; });
    }
    if (player >= 0) {
        slots[player].controller = controller;
        // Storing the new identity upgrades a slot matched by hash alone: it now has the serial
        // for the next return.
        slots[player].device = identity;
    }
    return player;
}

// ---- rumble

bool controller_has_rumble(SDL_GameController* controller) {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    // The connected check comes before the SDL call, so SDL is not handed a pointer that has left
    // the list.
    return controller != nullptr && find_connected(state, controller) != nullptr &&
           SDL_GameControllerHasRumble(controller) == SDL_TRUE;
}

bool test_controller_rumble(SDL_GameController* controller, uint32_t duration_ms, int* status) {
    int code = 3;
    {
        PlayerState& state = player_state();
        std::lock_guard lock(state.mutex);
        if (controller != nullptr && find_connected(state, controller) != nullptr) {
            if (SDL_GameControllerHasRumble(controller) != SDL_TRUE) {
                code = 1;
            } else {
                // SDL keeps the text of an earlier error until it is cleared or replaced, and the
                // search for "correlated" below must see only this call's error.
                SDL_ClearError();
                if (SDL_GameControllerRumble(controller, 0xFFFF, 0xFFFF, duration_ms) == 0) {
                    state.rumble_test_end_times[controller] =
                        detail::now_ns() + int64_t{duration_ms} * 1000000;
                    code = 0;
                } else {
                    code = std::strstr(SDL_GetError(), "correlated") != nullptr ? 2 : 3;
                }
            }
        }
    }
    if (status != nullptr) {
        *status = code;
    }
    return code == 0;
}

// Looks the pointer up only as a key and never passes it to SDL. Finished tests stay in the map,
// so the end time decides, not the presence of an entry.
bool is_rumble_test_running(SDL_GameController* controller) {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    const auto found = state.rumble_test_end_times.find(controller);
    return found != state.rumble_test_end_times.end() && detail::now_ns() < found->second;
}

int set_controller_rumble(SDL_GameController* controller, uint16_t strength, uint32_t duration_ms) {
    // A new SDL rumble call replaces the running effect, so ordinary rumble would cut a test
    // short. The skipped call returns 0, the same value as success.
    if (is_rumble_test_running(controller)) {
        return 0;
    }
    // The low-frequency motor is left at 0 and the strength goes to the high-frequency one,
    // whereas the test runs both at full strength.
    return SDL_GameControllerRumble(controller, 0, strength, duration_ms);
}

} // namespace recompinput
