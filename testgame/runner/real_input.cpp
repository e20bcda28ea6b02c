/*
 * Feeds scripted or queued buttons to virtual pads and lets the real input mapping read them back.
 * Setup connects SDL, the mapping and the pads; after that, each controller read by the game plays
 * one row and then polls the mapping. The row source is switched by an atomic flag, and the queue
 * is guarded by a mutex because rows may be added from other threads.
 */
#include "testgame/runner/real_input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "game/controller/controller_callbacks.h"
#include "guestos/events.h"
#include "input/input.h"
#include "input/input_host.h"
#include "testgame/runner/virtual_pad.h"

namespace testgame {

namespace {

class RunnerInputHost final : public recompinput::InputHost {
public:
    double get_joystick_deadzone() override { return 0.0; }
};

RunnerInputHost host;
std::atomic<uint32_t> polls{0};

std::atomic<bool> queued_rows{false};
std::mutex queue_mutex;
std::deque<uint16_t> queue;

// Takes one row per call, so a row queued for three reads is used up by three polls. An empty
// queue gives 0, no buttons pressed.
uint16_t next_queued_buttons() {
    std::lock_guard lock(queue_mutex);
    uint16_t buttons = 0;
    if (!queue.empty()) {
        buttons = queue.front();
        queue.pop_front();
    }
    return buttons;
}

// Runs on the game thread when the game starts a controller read.
void scripted_real_poll() {
    if (queued_rows.load()) {
        play_pad_buttons(next_queued_buttons());
    } else {
        // fetch_add returns the old count, so the first scripted read plays row 0. Queued reads do
        // not advance this count.
        play_pad_row(polls.fetch_add(1));
    }
    // Must follow the play call, or the mapping would be polled before this read's row was on the
    // pad.
    recompinput::poll_input();
}

} // namespace

bool start_real_input(std::string& error, bool two_pads) {
    // Has to be set before SDL_Init, which picks the video driver from it; the 1 replaces a value
    // already in the environment.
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
    if (!attach_virtual_pad(error)) {
        return false;
    }
    if (two_pads && !attach_second_virtual_pad(error)) {
        return false;
    }
    // Lets the mapping handle the events for the newly attached pads before its controller list is
    // checked.
    recompinput::poll_events();
    const auto controllers = recompinput::get_connected_controllers();
    const size_t wanted = two_pads ? 2 : 1;
    if (controllers.size() < wanted) {
        error = "the virtual controller did not reach the input mapping";
        return false;
    }
    for (size_t player = 0; player < wanted; player++) {
        if (!recompinput::assign_controller_to_player(static_cast<int>(player),
                                                      controllers[player].controller)) {
            error = "the virtual controller could not be assigned";
            return false;
        }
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

// Rows go behind those already waiting. A negative count adds nothing; without the max, the cast
// to size_t would turn it into an enormous one.
void queue_pad_rows(uint16_t buttons, int reads) {
    std::lock_guard lock(queue_mutex);
    queue.insert(queue.end(), static_cast<size_t>(std::max(reads, 0)), buttons);
}

} // namespace testgame
