// The SDL event pump of the process: hot-plug of controllers, device activity times, dropped files, the
// window's close request, forwarding to the menus, and the hand-off to the binding scan and the player
// assignment. Runs on the main thread only.
#include "input/input_state.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <SDL2/SDL.h>

namespace recompinput {

using detail::player_state;
using detail::PlayerState;

namespace {

// Owned by the main thread.
struct EventThreadState {
    // Paths of the current drop: emptied by SDL_DROPBEGIN, extended by each SDL_DROPFILE, handed
    // to the host on SDL_DROPCOMPLETE.
    std::vector<std::wstring> dropped_files;
    // Once true it stays true, so later calls of poll_events take nothing more from SDL.
    bool exit_requested = false;
    bool mod_menu_refreshed = false;
};
EventThreadState event_thread;
std::atomic<uint64_t> presses_done{0}; // read by the menus' thread

// Decodes UTF-8 by hand: the lead byte gives the number of continuation bytes, and the mask strips
// its marker bits. For C3 A9, extra is 1, C3 & 1F is 3, and (3 << 6) | 29 gives E9.
std::wstring widen(const char* utf8) {
    std::wstring out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
    while (*bytes != 0) {
        char32_t code = *bytes;
        int extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
        code &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        bytes++;
        // Stops at the first byte that is not a continuation, so a sequence cut short by the
        // terminator does not read past it.
        for (; extra > 0 && (*bytes & 0xC0) == 0x80; extra--, bytes++) {
            code = (code << 6) | (*bytes & 0x3F);
        }
        out += static_cast<wchar_t>(code);
    }
    return out;
}

// Runs before the event is handled, so a press is timed even if a binding scan takes it or the
// menus never see it. Key repeats refresh the keyboard time too.
void record_device_activity(const SDL_Event& event) {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    const int64_t now = detail::now_ns();
    if (event.type == SDL_KEYDOWN) {
        state.last_keyboard_input_time = now;
    } else if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        state.controller_input_times[event.cbutton.which] = now;
    } else if (event.type == SDL_CONTROLLERAXISMOTION && std::abs(int{event.caxis.value}) > 0x4000) {
        // Needs more than half of the axis range: 16384 does not count, 16385 does, so small stick
        // drift is not taken for use.
        state.controller_input_times[event.caxis.which] = now;
    }
}

// Takes a device index, which serves only to open the controller. Activity times and binding scans
// use the instance id, read here from the opened joystick.
void add_hot_plugged(int device_index) {
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    std::printf("Controller added: %d\n", device_index);
    if (controller == nullptr) {
        std::fflush(stdout);
        return;
    }
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    const int instance_id = SDL_JoystickInstanceID(joystick);
    const char* path = SDL_JoystickPath(joystick);
    std::printf("  Instance ID: %d\n", instance_id);
    std::printf("  Path: %s\n", path != nullptr ? path : "");
    std::fflush(stdout);
    add_controller(controller);
    // The sensors are switched on as a pair; a controller that has only one of them gets neither
    // enabled here.
    if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
        SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL)) {
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
    }
    add_connected_controller(controller, instance_id);
}

void handle_key_down(const SDL_Event& event) {
    InputHost& host = input_host();
    // Repeats pass only while a context captures input. Otherwise holding F11 would keep flipping
    // the window mode.
    if (event.key.repeat != 0 && !host.is_context_capturing_input()) {
        return;
    }
    const int scancode = event.key.keysym.scancode;
    const bool alt_enter = is_alt_enter(scancode, event.key.keysym.mod);
    if (scancode == SDL_SCANCODE_F11 || alt_enter) {
        host.toggle_window_mode();
    }
    // F11 toggles the window and still reaches the scan or the menus. Alt+Enter is kept from the
    // menus, where its Enter would count as a key press of its own, but a running scan does see
    // it.
    if (is_binding_scan_active()) {
        detail::scan_handle_key(scancode);
    } else if (!alt_enter) {
        detail::forward_event_to_ui(event);
    }
}

} // namespace

namespace detail {

// Besides blocked input, this holds back whatever follows the end of a scan in the same poll, so
// that the press that set a binding does not also act on a menu.
void forward_event_to_ui(const SDL_Event& event) {
    if (!is_game_input_blocked() && !binding_scan_just_ended()) {
        input_host().queue_event(event);
    }
}

void reset_events_for_tests() {
    event_thread = EventThreadState{};
}

} // namespace detail

void poll_events() {
    InputHost& host = input_host();
    SDL_Event event;
    while (!event_thread.exit_requested && SDL_PollEvent(&event) != 0) {
        event_thread.exit_requested = handle_sdl_event(event);
        // Worked out again after each event, since handling it may have changed the overlay, the
        // capture or the game state.
        const bool overlay = host.is_pointer_for_overlay();
        const bool relative = !overlay && host.has_mouse_sensitivity_option() &&
                              host.get_mouse_sensitivity() != 0 && !host.is_context_capturing_input() &&
                              host.is_game_started();
        SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
        // The overlay forces the cursor on. Without it, relative mode hides the cursor, and
        // otherwise it shows only while mouse input is active.
        SDL_ShowCursor(overlay || (!relative && host.is_mouse_input_active()) ? SDL_ENABLE : SDL_DISABLE);
    }
    // Must wait until the queue is drained; clearing it inside the loop would let the rest of the
    // batch through to the menus.
    clear_binding_scan_just_ended();
    // Happens once, at the end of the first poll that finds the game started, even if that poll
    // had no events.
    if (!event_thread.mod_menu_refreshed && host.is_game_started()) {
        event_thread.mod_menu_refreshed = true;
        host.refresh_mod_menu();
    }
}

// The acquire pairs with the release in handle_sdl_event, so a thread that sees the new count also
// sees what was written before it.
uint64_t presses_handled() {
    return presses_done.load(std::memory_order_acquire);
}

// Returns true only for a close request before the game has started, which ends polling for good.
// That path leaves at once, without the assignment step below.
bool handle_sdl_event(const SDL_Event& event) {
    record_device_activity(event);
    InputHost& host = input_host();
    switch (event.type) {
    case SDL_QUIT:
        if (host.is_game_started()) {
            host.open_quit_game_prompt();
            host.refocus_top_context();
            break;
        }
        host.request_exit();
        return true;
    case SDL_KEYDOWN:
        handle_key_down(event);
        break;
    case SDL_CONTROLLERAXISMOTION:
        // A running scan gets the event first; what it does not take goes on to the menus.
        if (!(is_binding_scan_active() &&
              detail::scan_handle_axis(event.caxis.which, event.caxis.axis, event.caxis.value))) {
            detail::forward_event_to_ui(event);
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        if (!(is_binding_scan_active() &&
              detail::scan_handle_button(event.cbutton.which, event.cbutton.button))) {
            detail::forward_event_to_ui(event);
        }
        break;
    case SDL_CONTROLLERBUTTONUP:
        // Releases bypass the filter of forward_event_to_ui. Otherwise a press delivered just
        // before input was blocked would leave the menus with a button still held.
        host.queue_event(event);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        // For this event SDL puts a device index in which; for the removal below it is an instance
        // id.
        add_hot_plugged(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        std::printf("Controller removed: %d\n", event.cdevice.which);
        std::fflush(stdout);
        remove_controller(event.cdevice.which);
        break;
    case SDL_CONTROLLERSENSORUPDATE:
        break;
    case SDL_DROPBEGIN:
        event_thread.dropped_files.clear();
        break;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            event_thread.dropped_files.push_back(widen(event.drop.file));
            // SDL passes ownership of the string to the application, and widen has already made
            // its own copy.
            SDL_free(event.drop.file);
        }
        break;
    case SDL_DROPCOMPLETE:
        host.drop_files(event_thread.dropped_files);
        break;
    default:
        detail::forward_event_to_ui(event);
        break;
    }
    // Reached by every event that does not end the process, including those a scan has taken.
    process_assignment_event(event);
    // Counted once handled, so whoever reads the count finds the press already queued for the menus.
    if ((event.type == SDL_KEYDOWN && event.key.repeat == 0) || event.type == SDL_CONTROLLERBUTTONDOWN) {
        presses_done.fetch_add(1, std::memory_order_release);
    }
    return false;
}

std::vector<ConnectedController> get_connected_controllers() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    return state.connected;
}

int64_t get_time_since_device_input(int instance_id) {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    const auto found = state.controller_input_times.find(instance_id);
    // A device with no recorded input gets the largest value, so it compares as idle for longer
    // than any limit.
    if (found == state.controller_input_times.end()) {
        return std::numeric_limits<int64_t>::max();
    }
    return detail::now_ns() - found->second;
}

int64_t get_time_since_keyboard_input() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    // Zero stands for no key press so far.
    if (state.last_keyboard_input_time == 0) {
        return std::numeric_limits<int64_t>::max();
    }
    return detail::now_ns() - state.last_keyboard_input_time;
}

void add_connected_controller(SDL_GameController* controller, int instance_id) {
    PlayerState& state = player_state();
    DeviceIdentity identity;
    bool save = false;
    {
        // The inner scope releases the mutex before the controls are saved further down.
        std::lock_guard lock(state.mutex);
        const char* name = SDL_GameControllerName(controller);
        state.connected.push_back({controller, instance_id, name != nullptr ? name : "Unknown controller",
                                   state.next_controller_number++});
        identity = get_device_identity(controller);
        // Both slot sets are offered the controller, but only a match in the committed one leads
        // to a profile lookup and a save.
        reattach_controller(state.in_progress, controller, identity);
        const int player = reattach_controller(state.committed, controller, identity);
        if (player >= 0) {
            get_player_controller_profile(player);
            save = true;
        }
        // In single player an unknown device only waits in pending_devices, where an equal hash
        // replaces the earlier entry. Otherwise it gets its profile at once.
        if (find_device_profile_entry(identity) < 0) {
            if (state.single_player) {
                state.pending_devices[identity.hash] = identity;
            } else {
                set_profile_for_device(identity, ensure_device_profile(identity));
            }
        }
    }
    if (save) {
        save_controls_if_loaded();
    }
}

void remove_connected_controller(SDL_GameController* controller) {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    // Comes before the erasure below, because the scan is matched by the instance id stored in
    // this list.
    for (const ConnectedController& connected : state.connected) {
        if (connected.controller == controller && is_binding_scan_active() &&
            binding_scan_accepts_controller(connected.instance_id)) {
            cancel_binding_scan();
        }
    }
    for (PlayerSlots* slots : {&state.committed, &state.in_progress}) {
        for (PlayerSlot& slot : *slots) {
            if (slot.controller == controller) {
                // Only the pointer is cleared. The slot itself stays, so add_connected_controller
                // can offer it the device when it returns.
                slot.controller = nullptr;
                break;
            }
        }
    }
    state.rumble_test_end_times.erase(controller);
    std::erase_if(state.connected, [&](const ConnectedController& connected) {
        if (connected.controller != controller) {
            return false;
        }
        // Dropping the time along with the entry makes the removed instance read as never used.
        state.controller_input_times.erase(connected.instance_id);
        return true;
    });
}

// Finds or creates by device key. Defaults are written only to a new profile, so calling this
// again does not undo the user's bindings.
int ensure_device_profile(const DeviceIdentity& identity) {
    const std::string key = make_device_key(identity);
    int profile = find_input_profile(key);
    if (profile < 0) {
        profile = add_input_profile(key, "Controller", InputDevice::Controller, false);
        reset_profile_to_defaults(profile, InputDevice::Controller);
    }
    return profile;
}

// Settles the devices that single player left waiting; clearing the list afterwards means each is
// handled once.
void assign_pending_device_profiles() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    for (const auto& [hash, identity] : state.pending_devices) {
        set_profile_for_device(identity, ensure_device_profile(identity));
    }
    state.pending_devices.clear();
}

std::vector<DeviceIdentity> get_pending_devices() {
    PlayerState& state = player_state();
    std::lock_guard lock(state.mutex);
    std::vector<DeviceIdentity> out;
    for (const auto& [hash, identity] : state.pending_devices) {
        out.push_back(identity);
    }
    return out;
}

void reset_input_state_for_tests() {
    detail::reset_scan_for_tests();
    detail::reset_devices_for_tests();
    detail::reset_players_for_tests();
    detail::reset_profiles_for_tests();
    detail::reset_defaults_for_tests();
    detail::reset_events_for_tests();
}

} // namespace recompinput
