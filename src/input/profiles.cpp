// Input profiles: the list of named binding tables, the profiles each player reads, and the profile
// chosen for each physical controller, recognised by its device identity.
#include "input/input_state.h"

#include <algorithm>
#include <cstring>

#include <SDL2/SDL.h>
#include <xxhash.h>

namespace recompinput {

using detail::profile_state;
using detail::ProfileState;

namespace detail {

// The state is built on the first call and shared by the functions below, which lock its mutex
// themselves or, for the small helpers, expect the caller to hold it. Some of them call each other
// with the lock held, so the mutex has to let one thread lock it again.
ProfileState& profile_state() {
    static ProfileState state;
    return state;
}

void reset_profiles_for_tests() {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    // Profiles are named by their position in this list, so what stores positions is emptied or
    // set to -1 along with it. A key left behind would make `add_input_profile` hand out an index
    // into an empty list.
    state.profiles.clear();
    state.keys.clear();
    state.custom_controller.clear();
    state.custom_keyboard.clear();
    state.sp_controller = -1;
    state.sp_keyboard = -1;
    for (auto& entry : state.player_profiles) {
        // Slot 0 is the player's controller profile and slot 1 the keyboard profile.
        entry[0] = entry[1] = -1;
    }
    state.device_profiles.clear();
    state.device_profile_index.clear();
    state.controls_path.clear();
    state.load_faults.clear();
}

} // namespace detail

namespace {

// The profile at an index, or null for an index that names none. Call under the profile mutex.
detail::InputProfile* profile_at(ProfileState& state, int profile) {
    // The -1 that stands for "no profile" ends here too, so callers may pass it on untested and
    // check the result for null. With 3 profiles, 0 to 2 give an entry, while -1 and 3 give null.
    if (profile < 0 || static_cast<size_t>(profile) >= state.profiles.size()) {
        return nullptr;
    }
    return &state.profiles[static_cast<size_t>(profile)];
}

// `BindingTable` is an array type. Taken by reference it keeps its full size and does not decay to
// a pointer, so one memcpy moves both slots of each input. The two tables must not be the same
// one, since memcpy does not allow overlap.
void copy_table(const BindingTable& from, BindingTable& to) {
    std::memcpy(to, from, sizeof(BindingTable));
}

} // namespace

// Returns the profile's index, which callers keep as its handle. The key decides identity: adding
// a key a second time returns the first index and ignores the new name, device and custom flag.
int add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom) {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    if (const auto found = state.keys.find(key); found != state.keys.end()) {
        return found->second;
    }
    // Taken before the push, the old size is the position the new entry will get. Its bindings
    // start out as default fields; filling them is left to the caller.
    const int index = static_cast<int>(state.profiles.size());
    state.profiles.push_back(detail::InputProfile{key, name, device, {}, custom});
    state.keys.emplace(key, index);
    // Custom profiles alone enter these lists, which `get_profiles_of_kind` hands out. The
    // per-player multiplayer profiles are added with `custom` false and so do not show up there.
    if (custom) {
        if (device == InputDevice::Keyboard) {
            state.custom_keyboard.push_back(index);
        } else if (device == InputDevice::Controller) {
            state.custom_controller.push_back(index);
        }
    }
    return index;
}

int find_input_profile(const std::string& key) {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    const auto found = state.keys.find(key);
    return found == state.keys.end() ? -1 : found->second;
}

const std::string& get_profile_name(int profile) {
    // Static because the function returns a reference, which must still be valid after the call
    // when the index names no profile.
    static const std::string none;
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    const detail::InputProfile* entry = profile_at(state, profile);
    return entry != nullptr ? entry->name : none;
}

std::vector<int> get_profiles_of_kind(InputDevice device) {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    // The caller gets a copy made under the lock, with indexes in the order the profiles were
    // added. A device that is neither kind gives an empty list.
    if (device == InputDevice::Controller) {
        return state.custom_controller;
    }
    if (device == InputDevice::Keyboard) {
        return state.custom_keyboard;
    }
    return {};
}

size_t get_profile_count() {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    return state.profiles.size();
}

// ---- bindings

const InputField& get_input_binding(int profile, GameInput input, size_t slot) {
    static const InputField unbound;
    // The input goes through `checked_input` before the profile and slot are looked at, so a bad
    // input is dealt with there even when the other two are bad as well.
    const size_t index = detail::checked_input(input);
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    const detail::InputProfile* entry = profile_at(state, profile);
    if (slot >= kBindingSlots || entry == nullptr) {
        return unbound;
    }
    return entry->bindings[index][slot];
}

namespace {

// The player changed a binding: the controls file may be written again (a load that found it
// damaged holds every write until then).
void release_held_writes(ProfileState& state) {
    state.writes_held = false;
}

// Expects the profile mutex to be held. The defaults come from the `device` argument, not from the
// device stored in the profile, so the caller has to pass the matching one. An index that names no
// profile changes nothing.
void reset_binding(ProfileState& state, int profile, InputDevice device, GameInput input) {
    const size_t index = detail::checked_input(input);
    const std::vector<InputField>& defaults = get_default_mapping(device, input);
    if (detail::InputProfile* entry = profile_at(state, profile)) {
        // Both slots are written, so no earlier binding survives a reset. With a single default,
        // slot 0 takes it and slot 1 becomes unbound; defaults past the second are ignored.
        entry->bindings[index][0] = defaults.size() > 0 ? defaults[0] : InputField{};
        entry->bindings[index][1] = defaults.size() > 1 ? defaults[1] : InputField{};
    }
}

} // namespace

void set_input_binding(int profile, GameInput input, size_t slot, InputField value) {
    const size_t index = detail::checked_input(input);
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    detail::InputProfile* entry = profile_at(state, profile);
    // Held writes are released just when a binding was really stored; a bad slot or profile leaves
    // both the table and the hold alone.
    if (slot < kBindingSlots && entry != nullptr) {
        entry->bindings[index][slot] = value;
        release_held_writes(state);
    }
}

void clear_input_bindings(int profile, GameInput input) {
    const size_t index = detail::checked_input(input);
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    if (detail::InputProfile* entry = profile_at(state, profile)) {
        entry->bindings[index][0] = {};
        entry->bindings[index][1] = {};
        release_held_writes(state);
    }
}

void reset_input_to_default(int profile, InputDevice device, GameInput input) {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    reset_binding(state, profile, device, input);
    release_held_writes(state);
}

void reset_profile_to_defaults(int profile, InputDevice device) {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    for (size_t i = 0; i < kGameInputCount; i++) {
        reset_binding(state, profile, device, static_cast<GameInput>(i));
    }
    release_held_writes(state);
}

// Writes the same bindings as `reset_profile_to_defaults` but leaves `writes_held` as it is, so
// filling a profile this way does not count as a change by the player.
void apply_default_bindings(int profile, InputDevice device) {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    for (size_t i = 0; i < kGameInputCount; i++) {
        reset_binding(state, profile, device, static_cast<GameInput>(i));
    }
}

// ---- players' profiles

int get_sp_controller_profile() {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    return state.sp_controller;
}

int get_sp_keyboard_profile() {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    return state.sp_keyboard;
}

// Finds the player's own multiplayer profile by its key and makes it on first use. Players count
// from 0 but keys and names from 1: player 0 with a keyboard gives "mp_player_1_keyboard", shown
// as "Keyboard (Player 1)". An invalid player gives -1 and creates nothing.
int get_or_create_player_profile(int player, bool keyboard) {
    if (!detail::valid_player(player)) {
        return -1;
    }
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    const std::string number = std::to_string(player + 1);
    const std::string key = "mp_player_" + number + (keyboard ? "_keyboard" : "_controller");
    const InputDevice device = keyboard ? InputDevice::Keyboard : InputDevice::Controller;
    // This lookup, and the add and reset below, lock the mutex again while it is held here.
    // Keeping it throughout stops two threads from both finding the key absent and filling the
    // same new profile.
    int index = find_input_profile(key);
    if (index < 0) {
        const std::string name = (keyboard ? "Keyboard (Player " : "Controller (Player ") + number + ")";
        index = add_input_profile(key, name, device, false);
        reset_profile_to_defaults(index, device);
        const int sp = keyboard ? state.sp_keyboard : state.sp_controller;
        // The first player starts multiplayer with the single-player bindings in place of the
        // defaults. The copy is made once, at creation, so later edits to either table do not
        // reach the other.
        if (player == 0 && sp >= 0) {
            copy_table(state.profiles[static_cast<size_t>(sp)].bindings,
                       state.profiles[static_cast<size_t>(index)].bindings);
        }
    }
    // Set on each call, also for a profile that already existed. `with_player_profiles` reads this
    // slot and creates nothing, so until it is set a multiplayer player has no bindings for that
    // device.
    state.player_profiles[player][keyboard ? 1 : 0] = index;
    return index;
}

// More than a getter: the first call for a player creates the profile, and each call with a valid
// player records it in the player's slot.
int get_player_controller_profile(int player) {
    return get_or_create_player_profile(player, false);
}
int get_player_keyboard_profile(int player) {
    return get_or_create_player_profile(player, true);
}

int get_player_profile(int player, InputDevice device) {
    if (!detail::valid_player(player) ||
        (device != InputDevice::Controller && device != InputDevice::Keyboard)) {
        return -1;
    }
    if (is_single_player()) {
        // Single-player mode has one pair of profiles, and player 0 alone answers for it.
        if (player != 0) {
            return -1;
        }
        return device == InputDevice::Keyboard ? get_sp_keyboard_profile() : get_sp_controller_profile();
    }
    return get_or_create_player_profile(player, device == InputDevice::Keyboard);
}

void set_player_profile(int player, int profile, InputDevice device) {
    if (!detail::valid_player(player)) {
        return;
    }
    ProfileState& state = profile_state();
    if (!is_single_player()) {
        // Multiplayer players keep their own profile, and choosing another one copies its bindings
        // into it. What is carried over to the next lock is an index, which is looked up again
        // there.
        const int target = get_or_create_player_profile(player, device != InputDevice::Controller);
        std::lock_guard lock(state.mutex);
        const detail::InputProfile* source = profile_at(state, profile);
        detail::InputProfile* destination = profile_at(state, target);
        // An index that names no profile leaves the player's bindings as they were. Choosing the
        // player's own profile is skipped, as memcpy may not copy a table onto itself.
        if (source != nullptr && destination != nullptr && source != destination) {
            copy_table(source->bindings, destination->bindings);
        }
        return;
    }
    std::lock_guard lock(state.mutex);
    if (device == InputDevice::Keyboard) {
        state.player_profiles[player][1] = profile;
    } else if (device == InputDevice::Controller) {
        state.player_profiles[player][0] = profile;
    }
}

namespace {

// Runs `copy` with the player's controller and keyboard profiles (null where the player has none) under
// the profiles' lock.
template <typename Copy> void with_player_profiles(int player, bool single_player, Copy&& copy) {
    SDL_GameController* controller = nullptr;
    bool keyboard = false;
    if (!single_player) {
        if (!detail::valid_player(player)) {
            // `copy` does not run at all here, so the caller's output keeps what it held before
            // the call.
            return;
        }
        // Asked before the profile mutex is taken, so this function does not hold that lock during
        // the device query.
        detail::committed_devices(player, &controller, &keyboard);
    }
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    int controller_profile = -1;
    int keyboard_profile = -1;
    if (single_player) {
        controller_profile = state.sp_controller;
        keyboard_profile = state.sp_keyboard;
    } else {
        // A slot counts only while the player has the matching device. A player with a keyboard
        // and no controller gets null for the controller, even if a controller profile was set up
        // earlier.
        controller_profile = controller != nullptr ? state.player_profiles[player][0] : -1;
        keyboard_profile = keyboard ? state.player_profiles[player][1] : -1;
    }
    // The pointers are good for the length of this call, under the lock; `copy` should take what
    // it needs and not keep them.
    copy(profile_at(state, controller_profile), profile_at(state, keyboard_profile));
}

} // namespace

// A table whose profile is missing is left untouched, not cleared. Callers should pass zeroed
// tables, as `build_n64_input` does, so that a missing device reads as unbound.
void get_player_bindings(int player, bool single_player, BindingTable& controller_out,
                         BindingTable& keyboard_out) {
    with_player_profiles(player, single_player,
                         [&](const detail::InputProfile* controller, const detail::InputProfile* keyboard) {
                             if (controller != nullptr) {
                                 copy_table(controller->bindings, controller_out);
                             }
                             if (keyboard != nullptr) {
                                 copy_table(keyboard->bindings, keyboard_out);
                             }
                         });
}

void get_player_input_bindings(int player, bool single_player, GameInput input,
                               InputField (&controller_out)[kBindingSlots],
                               InputField (&keyboard_out)[kBindingSlots]) {
    // The row is used as an index without a check, so the caller must have tested the input's
    // range, as `is_game_input_pressed` does. Copying one row spares that single question the
    // whole table.
    const auto row = static_cast<size_t>(input);
    with_player_profiles(player, single_player,
                         [&](const detail::InputProfile* controller, const detail::InputProfile* keyboard) {
                             if (controller != nullptr) {
                                 std::copy_n(controller->bindings[row], kBindingSlots, controller_out);
                             }
                             if (keyboard != nullptr) {
                                 std::copy_n(keyboard->bindings[row], kBindingSlots, keyboard_out);
                             }
                         });
}

// ---- device identities and their profiles

DeviceIdentity get_device_identity(SDL_GameController* controller) {
    DeviceIdentity identity;
    SDL_Joystick* joystick = controller != nullptr ? SDL_GameControllerGetJoystick(controller) : nullptr;
    if (joystick == nullptr) {
        return identity;
    }
    // SDL returns null when the device reports no serial, and a std::string must not be assigned
    // from null.
    if (const char* serial = SDL_JoystickGetSerial(joystick)) {
        identity.serial = serial;
    }
    Uint16 vendor = 0, product = 0, version = 0, crc16 = 0;
    SDL_GetJoystickGUIDInfo(SDL_JoystickGetGUID(joystick), &vendor, &product, &version, &crc16);
    identity.vendor = vendor;
    identity.product = product;
    identity.version = version;
    identity.crc16 = crc16;
    // Comes last because the hash is computed from the four numbers stored just above.
    identity.hash = hash_device_identity(identity);
    return identity;
}

uint64_t hash_device_identity(const DeviceIdentity& identity) {
    // Each number is widened to 32 bits and written lowest byte first, so the hash does not depend
    // on the machine's byte order: 0x1234 becomes 34 12 00 00. The serial is not hashed, so
    // controllers that agree in all four numbers share one hash.
    uint8_t bytes[16];
    const uint32_t numbers[4] = {identity.vendor, identity.product, identity.version, identity.crc16};
    for (int i = 0; i < 4; i++) {
        for (int b = 0; b < 4; b++) {
            bytes[i * 4 + b] = static_cast<uint8_t>(numbers[i] >> (8 * b));
        }
    }
    return XXH3_64bits(bytes, sizeof(bytes));
}

// Unlike the hash, the text key includes the serial. Numbers are in decimal: serial "AB" with 1,
// 2, 3 and 4 gives "SERIAL_AB_VID_1_PID_2_VERSION_3_CRC16_4".
std::string make_device_key(const DeviceIdentity& identity) {
    return "SERIAL_" + identity.serial + "_VID_" + std::to_string(identity.vendor) + "_PID_" +
           std::to_string(identity.product) + "_VERSION_" + std::to_string(identity.version) + "_CRC16_" +
           std::to_string(identity.crc16);
}

// Returns the entry's position in `device_profiles`. The profile index is stored unchecked, and
// `get_profile_for_device` returns it as stored.
int set_profile_for_device(const DeviceIdentity& identity, int profile) {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    if (const auto found = state.device_profile_index.find(identity.hash);
        found != state.device_profile_index.end()) {
        // A known hash changes the profile alone; the identity stored with the first call stays.
        // No second entry is added, so the index keeps one position per hash.
        state.device_profiles[static_cast<size_t>(found->second)].profile = profile;
        return found->second;
    }
    const int index = static_cast<int>(state.device_profiles.size());
    state.device_profiles.push_back({identity, profile});
    state.device_profile_index.emplace(identity.hash, index);
    return index;
}

int find_device_profile_entry(const DeviceIdentity& identity) {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    const auto found = state.device_profile_index.find(identity.hash);
    return found == state.device_profile_index.end() ? -1 : found->second;
}

int get_profile_for_device(SDL_GameController* controller) {
    if (controller == nullptr) {
        return -1;
    }
    const DeviceIdentity identity = get_device_identity(controller);
    // A hash of 0 is taken to mean that the controller could not be identified, and is not looked
    // up.
    if (identity.hash == 0) {
        return -1;
    }
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    // The lookup locks again under the lock held here, so the position it returns still fits the
    // list when the entry is read.
    const int entry = find_device_profile_entry(identity);
    return entry < 0 ? -1 : state.device_profiles[static_cast<size_t>(entry)].profile;
}

std::vector<DeviceProfileEntry> get_device_profiles() {
    ProfileState& state = profile_state();
    std::lock_guard lock(state.mutex);
    // The list is copied before the lock is released, so the caller can walk it without the mutex
    // and does not see later changes.
    return state.device_profiles;
}

} // namespace recompinput
