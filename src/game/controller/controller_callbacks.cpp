// The program's controller callbacks over the input mapping. In single-player mode all four ports answer;
// in multiplayer mode a port answers when its player has a device, and port 0 reads every device while
// nobody is assigned yet, so the launcher's first player can always play.
#include "game/controller/controller_callbacks.h"

#include <mutex>

#include "game/analog_camera/analog_camera.h"
#include "game/coop/pairing.h"
#include "game/dev_mode/game_hooks.h"
#include "game/diagnostics/diagnostics.h"
#include "input/input.h"
#include "input/input_host.h"
#include "platform/clock.h"

namespace velto_controller {

namespace {

struct PlayerSnapshot {
    bool single = true;
    int assigned = 0;
    bool slot_assigned[recompinput::kMaxPlayers] = {};
};

PlayerSnapshot take_snapshot() {
    PlayerSnapshot snapshot;
    snapshot.single = recompinput::is_single_player();
    if (!snapshot.single) {
        snapshot.assigned = recompinput::count_assigned_players();
        for (int slot = 0; slot < recompinput::kMaxPlayers; slot++) {
            snapshot.slot_assigned[slot] = recompinput::is_player_device_assigned(slot, false);
        }
    }
    return snapshot;
}

bool read_absent(uint16_t* buttons, float* x, float* y) {
    if (buttons != nullptr) {
        *buttons = 0;
    }
    if (x != nullptr) {
        *x = 0.0f;
    }
    if (y != nullptr) {
        *y = 0.0f;
    }
    return false;
}

// The developer step of a read with all three outputs: the two-player binding and the character menu
// see the game's buttons with the controller's own D-pad and the modifier, none of them while a menu
// holds the input. True when developer mode took the read, which then reaches the game cleared.
bool developer_step(int port, int device, bool captured, uint16_t* buttons, float* x, float* y,
                    const recompinput::ReadWatch& watch) {
    const velto_dev_game::ShortcutInput shortcut =
        velto_dev_game::shortcut_input(port, device, captured, *buttons, &watch);
    {
        const std::lock_guard lock(velto_coop::state_mutex());
        velto_coop::controller_for_player(static_cast<uint32_t>(port), shortcut.modifier, shortcut.buttons,
                                          *x, *y);
    }
    const double now = static_cast<double>(platform::monotonic_ns()) / 1e9;
    if (!velto_dev_game::controller_step(port, shortcut.buttons, *x, *y, shortcut.modifier, now)) {
        return false;
    }
    *buttons = 0;
    *x = 0.0f;
    *y = 0.0f;
    return true;
}

float dead_zone() {
    return static_cast<float>(recompinput::input_host().get_joystick_deadzone() / 100.0);
}

} // namespace

uint64_t controller_presence(int port) {
    if (port < 0 || port >= recompinput::kMaxPlayers) {
        return 0;
    }
    const PlayerSnapshot snapshot = take_snapshot();
    const bool present = port == 0 || snapshot.single || snapshot.slot_assigned[port];
    return present ? (uint64_t{1} << 32) | 1 : 0;
}

bool read_controller(int port, uint16_t* buttons, float* x, float* y) {
    const PlayerSnapshot snapshot = take_snapshot();
    if (port < 0 || port >= recompinput::kMaxPlayers ||
        (!snapshot.single && port != 0 && !snapshot.slot_assigned[port])) {
        velto_analog_camera::set_player_stick(port, 0.0f, 0.0f, 0.0f, 0, true, false);
        return read_absent(buttons, x, y);
    }
    const bool shared = !(snapshot.single || port != 0 || snapshot.assigned > 0 || snapshot.slot_assigned[0]);
    const bool camera = velto_analog_camera::is_active_for_player(shared ? 0 : port);
    recompinput::ReadWatch watch = velto_dev_game::controller_read_watch();
    const bool present = shared ? recompinput::get_n64_input_single(buttons, x, y, camera, &watch)
                                : recompinput::get_n64_input(port, buttons, x, y, camera, &watch);
    const int device = snapshot.single || shared ? -1 : port;
    // The diagnostics' synthetic input goes in first: the probe records, and developer mode sees, what
    // the game would get.
    if (x != nullptr && y != nullptr) {
        velto_diag::frontend_input_sequencer(port, buttons, x, y);
    }
    velto_diag::diag_log_host_input(port, x != nullptr ? *x : 0.0f, y != nullptr ? *y : 0.0f,
                                    buttons != nullptr ? *buttons : 0);
    const bool captured = recompinput::is_input_captured_by_ui();
    const bool consumed = buttons != nullptr && x != nullptr && y != nullptr &&
                          developer_step(port, device, captured, buttons, x, y, watch);
    // The right stick turns the camera only while the game sees the read and no menu holds the input.
    const bool suppressed = !present || captured || consumed;
    float right_x = 0.0f;
    float right_y = 0.0f;
    if (camera && !suppressed) {
        recompinput::get_right_analog_raw(device, right_x, right_y);
    }
    velto_analog_camera::set_player_stick(port, right_x, right_y, dead_zone(),
                                          buttons != nullptr ? *buttons : 0, suppressed, camera);
    return present;
}

guestos::InputCallbacks controller_input_callbacks() {
    guestos::InputCallbacks callbacks;
    callbacks.poll = recompinput::poll_input;
    callbacks.read_pad = read_controller;
    callbacks.rumble = recompinput::set_rumble;
    callbacks.port_device_info = controller_presence;
    return callbacks;
}

void add_controller_event_callbacks(guestos::EventCallbacks& events) {
    events.vi_callback = recompinput::update_rumble;
}

} // namespace velto_controller
