// The program's controller callbacks over the input mapping. In single-player mode all four ports answer;
// in multiplayer mode a port answers when its player has a device, and port 0 reads every device while
// nobody is assigned yet, so the launcher's first player can always play.
#include "game/controller/controller_callbacks.h"

#include "game/dev_mode/game_hooks.h"
#include "game/diagnostics/diagnostics.h"
#include "input/input.h"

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
        return read_absent(buttons, x, y);
    }
    // The analog camera is not part of this program yet: the right stick always stays with the C buttons.
    constexpr bool camera = false;
    const bool present = snapshot.single || port != 0 || snapshot.assigned > 0 || snapshot.slot_assigned[0]
                             ? recompinput::get_n64_input(port, buttons, x, y, camera)
                             : recompinput::get_n64_input_single(buttons, x, y, camera);
    velto_dev_game::controller_read_step(port, buttons, x, y);
    // The diagnostics' synthetic input goes in before the probe records what the game will get.
    if (x != nullptr && y != nullptr) {
        velto_diag::frontend_input_sequencer(port, buttons, x, y);
    }
    velto_diag::diag_log_host_input(port, x != nullptr ? *x : 0.0f, y != nullptr ? *y : 0.0f,
                                    buttons != nullptr ? *buttons : 0);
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
