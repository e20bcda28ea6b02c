#include "testgame/runner/real_input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>

#include "game/controller/controller_callbacks.h"
#include "guestos/events.h"
#include "input/input.h"
#include "input/input_host.h"
#include "testgame/results.h"
#include "tests/support/virtual_controller.h"

namespace testgame {

namespace {

struct PadRow {
    uint16_t buttons;
    int x_milli;
    int y_milli;
};

#define TG_REAL_PAD_ROW(b, x, y, ex, ey) {b, x, y},
constexpr PadRow kPadScript[] = {TG_PAD_SCRIPT(TG_REAL_PAD_ROW)};
#undef TG_REAL_PAD_ROW

// The console bits and the controller buttons that the default controller bindings give them.
constexpr std::pair<uint16_t, SDL_GameControllerButton> kButtons[] = {
    {0x8000, SDL_CONTROLLER_BUTTON_A},          {0x4000, SDL_CONTROLLER_BUTTON_X},
    {0x1000, SDL_CONTROLLER_BUTTON_START},      {0x0800, SDL_CONTROLLER_BUTTON_DPAD_UP},
    {0x0400, SDL_CONTROLLER_BUTTON_DPAD_DOWN},  {0x0200, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {0x0100, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}, {0x0020, SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {0x0008, SDL_CONTROLLER_BUTTON_RIGHTSTICK}, {0x0004, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {0x0002, SDL_CONTROLLER_BUTTON_Y},          {0x0001, SDL_CONTROLLER_BUTTON_B},
};
constexpr uint16_t kZ = 0x2000; // left trigger
constexpr uint16_t kR = 0x0010; // right trigger

class RunnerInputHost final : public recompinput::InputHost {
public:
    double get_joystick_deadzone() override { return 0.0; }
};

RunnerInputHost host;
SDL_Joystick* pad = nullptr;
std::atomic<uint32_t> polls{0};

int16_t axis_value(int milli) {
    return static_cast<int16_t>(std::clamp(std::lround(milli * 32768.0 / 1000.0), -32768L, 32767L));
}

void play_row(const PadRow& row) {
    for (const auto& [bit, button] : kButtons) {
        SDL_JoystickSetVirtualButton(pad, button, (row.buttons & bit) != 0 ? 1 : 0);
    }
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT,
                               (row.buttons & kZ) != 0 ? 32767 : -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
                               (row.buttons & kR) != 0 ? 32767 : -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, axis_value(row.x_milli));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY,
                               axis_value(-row.y_milli)); // SDL: down is positive
    SDL_JoystickUpdate();
}

std::atomic<bool> queued_rows{false};
std::mutex queue_mutex;
std::deque<uint16_t> queue;

PadRow next_queued_row() {
    std::lock_guard lock(queue_mutex);
    PadRow row{0, 0, 0};
    if (!queue.empty()) {
        row.buttons = queue.front();
        queue.pop_front();
    }
    return row;
}

// Runs on the game thread when the game starts a controller read.
void scripted_real_poll() {
    if (queued_rows.load()) {
        play_row(next_queued_row());
    } else {
        const uint32_t n = polls.fetch_add(1);
        play_row(kPadScript[n % (sizeof(kPadScript) / sizeof(kPadScript[0]))]);
    }
    recompinput::poll_input();
}

} // namespace

bool start_real_input(std::string& error) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        error = SDL_GetError();
        return false;
    }
    recompinput::set_input_host(&host);
    recompinput::set_single_player(false);
    recompinput::set_player_limits(1, 4);
    recompinput::load_controls(""); // the single-player profiles with their defaults; nothing is saved
    const SDL_VirtualJoystickDesc desc = velto_test::virtual_game_controller(0x7E57, 0x0001, "Test game pad");
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (pad == nullptr) {
        error = SDL_GetError();
        return false;
    }
    play_row(kPadScript[0]);
    recompinput::poll_events();
    const auto controllers = recompinput::get_connected_controllers();
    if (controllers.empty() || !recompinput::assign_controller_to_player(0, controllers.front().controller)) {
        error = "the virtual controller did not reach the input mapping";
        return false;
    }
    recompinput::poll_input();
    return true;
}

guestos::InputCallbacks real_input_callbacks() {
    guestos::InputCallbacks callbacks = velto_controller::controller_input_callbacks();
    callbacks.poll = scripted_real_poll;
    return callbacks;
}

void tick_real_input() {
    guestos::EventCallbacks events;
    velto_controller::add_controller_event_callbacks(events);
    events.vi_callback();
}

void pump_real_input() {
    recompinput::poll_events();
}

void use_queued_pad_rows() {
    queued_rows.store(true);
}

void queue_pad_rows(uint16_t buttons, int reads) {
    std::lock_guard lock(queue_mutex);
    queue.insert(queue.end(), static_cast<size_t>(std::max(reads, 0)), buttons);
}

} // namespace testgame
