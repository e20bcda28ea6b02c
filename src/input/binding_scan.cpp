// Binding capture: the next suitable key, button or stick push of the scanned device becomes one binding.
//
// The record is written by the menus' thread (start) and the main thread (finish, cancel) and read by
// both and the game thread; it lives under one small lock so that the flag and the four values are
// always seen together. Nothing else is locked while that lock is held.
#include "input/input_state.h"

#include <SDL2/SDL.h>

namespace recompinput {

namespace {

struct ScanRecord {
    bool active = false;
    bool just_ended = false;
    int player = -1;
    GameInput input = GameInput::COUNT;
    int slot = -1;
    int device_kind = kNoDevice;
};

std::mutex scan_mutex;
ScanRecord scan;
std::atomic<bool> scan_active{false}; // mirrors `scan.active` for the cheap query

ScanRecord snapshot() {
    std::lock_guard lock(scan_mutex);
    return scan;
}

// Ends the scan started with `expected` (a scan started again meanwhile is left alone).
void end_scan(const ScanRecord* expected) {
    std::lock_guard lock(scan_mutex);
    if (expected != nullptr && (scan.player != expected->player || scan.input != expected->input ||
                                scan.slot != expected->slot || scan.device_kind != expected->device_kind)) {
        return;
    }
    scan = ScanRecord{};
    scan.just_ended = true;
    scan_active.store(false);
}

bool locks_to_buttons(GameInput input) {
    return input == GameInput::TOGGLE_MENU || input == GameInput::ACCEPT_MENU ||
           input == GameInput::APPLY_MENU;
}

bool accepts(const ScanRecord& record, int instance_id) {
    if (!record.active || record.device_kind != static_cast<int>(InputDevice::Controller)) {
        return false;
    }
    if (is_single_player()) {
        return true;
    }
    SDL_GameController* controller = get_player_controller(record.player);
    return controller != nullptr &&
           SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) == instance_id;
}

void finish(const ScanRecord& record, InputField field) {
    const int profile = get_player_profile(record.player, static_cast<InputDevice>(record.device_kind));
    if (profile >= 0 && record.slot >= 0) {
        set_input_binding(profile, record.input, static_cast<size_t>(record.slot), field);
    }
    // A target of -1 (the mode changed since the scan started) cancels: nothing is written.
    end_scan(&record);
}

void queue_axis_user_event(int axis) {
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    event.user.code = axis;
    input_host().queue_event(event);
}

} // namespace

void start_binding_scan(int player, GameInput input, int slot, InputDevice device_kind) {
    std::lock_guard lock(scan_mutex);
    scan.active = true;
    scan.just_ended = false;
    scan.player = player;
    scan.input = input;
    scan.slot = slot;
    scan.device_kind = static_cast<int>(device_kind);
    scan_active.store(true);
}

bool is_binding_scan_active() {
    return scan_active.load();
}
void cancel_binding_scan() {
    end_scan(nullptr);
}
void finish_binding_scan(InputField field) {
    finish(snapshot(), field);
}
bool binding_scan_accepts_controller(int instance_id) {
    return accepts(snapshot(), instance_id);
}
int get_binding_scan_device_kind() {
    return snapshot().device_kind;
}
GameInput get_binding_scan_input() {
    return snapshot().input;
}
bool binding_scan_just_ended() {
    return snapshot().just_ended;
}

void clear_binding_scan_just_ended() {
    std::lock_guard lock(scan_mutex);
    scan.just_ended = false;
}

namespace detail {

bool scan_handle_key(int scancode) {
    const ScanRecord record = snapshot();
    if (!record.active) {
        return false;
    }
    if (scancode == SDL_SCANCODE_ESCAPE) {
        end_scan(&record);
    } else if (record.device_kind == static_cast<int>(InputDevice::Keyboard)) {
        finish(record, {static_cast<uint32_t>(InputType::Keyboard), scancode});
    }
    return true; // keys never reach the menus during a scan
}

bool scan_handle_axis(int instance_id, int axis, int16_t value) {
    const ScanRecord record = snapshot();
    if (!accepts(record, instance_id)) {
        return false;
    }
    if (locks_to_buttons(record.input)) {
        return true;
    }
    const float scaled = static_cast<float>(value) / 32768.0f;
    if (scaled > 0.5f || scaled < -0.5f) {
        queue_axis_user_event(axis);
        const int32_t id = scaled > 0.5f ? axis + 1 : -(axis + 1);
        finish(record, {static_cast<uint32_t>(InputType::ControllerAnalog), id});
    }
    return true;
}

bool scan_handle_button(int instance_id, int button) {
    const ScanRecord record = snapshot();
    if (!accepts(record, instance_id)) {
        return false;
    }
    const bool dpad = button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    if (!(locks_to_buttons(record.input) && dpad)) {
        finish(record, {static_cast<uint32_t>(InputType::ControllerDigital), button});
    }
    return true;
}

void reset_scan_for_tests() {
    std::lock_guard lock(scan_mutex);
    scan = ScanRecord{};
    scan_active.store(false);
}

} // namespace detail

} // namespace recompinput
