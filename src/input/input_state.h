// The input mapping's process-wide state, shared by its source files only.
//
// Lock order: `controller_mutex` before `player_mutex` (recursive) before `profile_mutex` (recursive);
// `scan_mutex` is a leaf: nothing else is taken while it is held. Host callbacks that may reach back
// into the menus are made with no input lock held.
#pragma once

#include "input/input.h"
#include "input/input_host.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace recompinput::detail {

inline int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline bool valid_player(int player) {
    return player >= 0 && player < kMaxPlayers;
}
inline size_t input_index(GameInput input) {
    return static_cast<size_t>(static_cast<int>(input));
}
// Throws std::out_of_range for values outside the 25 game inputs.
size_t checked_input(GameInput input);

struct InputProfile {
    std::string key;
    std::string name;
    InputDevice device = InputDevice::Controller;
    BindingTable bindings{};
    bool custom = false;
};

struct ProfileState {
    std::recursive_mutex mutex;
    // A deque keeps every element where it is while profiles are appended, so references handed out
    // stay valid.
    std::deque<InputProfile> profiles;
    std::unordered_map<std::string, int> keys;
    std::vector<int> custom_controller;
    std::vector<int> custom_keyboard;
    int sp_controller = -1;
    int sp_keyboard = -1;
    int player_profiles[kMaxPlayers][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}; // controller, keyboard
    std::vector<DeviceProfileEntry> device_profiles;
    std::unordered_map<uint64_t, int> device_profile_index;
    std::filesystem::path controls_path;
    std::vector<std::string> load_faults;
    // Set by a load that found the file unreadable and kept it aside; cleared by a binding change.
    bool writes_held = false;
    std::string load_problem; // what that load told the player
};
ProfileState& profile_state();

struct ControllerState {
    SDL_GameController* controller = nullptr;
    bool rumble_failed = false;
};

struct DeviceState {
    std::mutex mutex; // the controller mutex
    std::unordered_map<int, ControllerState> controllers;
    std::vector<SDL_GameController*> open_controllers;
    std::atomic<const uint8_t*> keyboard{nullptr};
    std::atomic<int> keyboard_length{0};
    std::atomic<uint16_t> modifiers{0};
    float rumble_level[kMaxPlayers] = {};
    std::atomic<uint8_t> rumble_active[kMaxPlayers] = {};
};
DeviceState& device_state();

struct PlayerState {
    std::recursive_mutex mutex;
    bool single_player = true;
    bool assignment_active = false;
    bool assignment_finished = false;
    uint64_t min_players = 1;
    uint64_t max_players = 4;
    PlayerSlot committed[kMaxPlayers];
    PlayerSlot in_progress[kMaxPlayers];

    std::vector<ConnectedController> connected;
    int next_controller_number = 1;
    int64_t last_keyboard_input_time = 0;
    std::unordered_map<int, int64_t> controller_input_times;
    std::map<SDL_GameController*, int64_t> rumble_test_end_times;
    std::map<uint64_t, DeviceIdentity> pending_devices;
};
PlayerState& player_state();

// The controller and keyboard of a committed slot, without copying its identity.
void committed_devices(int player, SDL_GameController** controller, bool* keyboard);

// Forwards to the menus unless input is blocked or a scan ended during this drain.
void forward_event_to_ui(const SDL_Event& event);

// The scan's handling of events (true: consumed by the scan).
bool scan_handle_key(int scancode);
bool scan_handle_axis(int instance_id, int axis, int16_t value);
bool scan_handle_button(int instance_id, int button);

void reset_profiles_for_tests();
void reset_defaults_for_tests();
void reset_devices_for_tests();
void reset_players_for_tests();
void reset_scan_for_tests();
void reset_events_for_tests();

} // namespace recompinput::detail
