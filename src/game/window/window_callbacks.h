// Room window/ owns the window callbacks, the fatal report and the FPS overlay.
// It may include dev_mode_ui/, diagnostics/, failover/ and options/.
//
// The window, signal-processor task and thread-name callbacks the program hands the runtime, and the
// count of presented frames.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "guestos/renderer_context.h"
#include "guestos/start.h"

namespace velto_window {

// Starts SDL's video, joystick, haptic and game-controller subsystems; a failure is a start-up error.
void* init_video();
// The game window: 1600x900 (or smaller to fit the first display's usable area), resizable, centred, hidden
// in a graphics worker until it is ready. The handle carries the native (X11) window; `game_window` gives the
// SDL window itself.
guestos::WindowHandle open_game_window(void* graphics);
SDL_Window* game_window();
// The main thread's work every millisecond: events, showing a ready worker's window, aspect requests.
void host_frame_update(void* graphics);

// What the host does with SDL's events; until the input layer provides its own, quitting the window
// asks the runtime to end.
void set_event_pump(void (*pump)());
void pump_events_until_input_layer();

// Asks the next host update to resize the window to `ratio` (width / height); the latest request wins.
// The Graphics page's aspect-ratio option asks through the same value (pending_window_aspect_ratio). A
// request is dropped unless the runtime's graphics configuration is windowed (wm_option 0) and the window
// is not fullscreen.
void request_window_aspect_ratio(double ratio);

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};
struct Borders {
    int top = 0, left = 0, bottom = 0, right = 0;
};
struct WindowSize {
    int w = 0, h = 0;
    bool operator==(const WindowSize&) const = default;
};
// The size a window of `current` client size takes for `ratio` inside `usable` (when known).
WindowSize size_for_aspect(double ratio, WindowSize current, const std::optional<Rect>& usable,
                           Borders borders);
// The game window's first client size: 1600x900, shrunk at 16:9 to fit `usable` (when known), at least
// 320x240.
WindowSize first_window_size(const std::optional<Rect>& usable);

// The microcode for a non-graphics task: audio tasks go to the game's microcode lookup, graphics and
// unknown tasks are reported and answer null. VELTO_LOG_RSP logs every task.
guestos::RspMicrocode get_rsp_microcode(const uint8_t* task);
void set_game_microcode_lookup(guestos::RspMicrocodeLookup lookup);

// "[Game] " and the console thread's role by its id (and priority for id 0).
std::string thread_display_name(const uint8_t* thread);

// Successful swap-chain presents, read by the FPS display and the present log. The renderer's present
// thread counts them; the program names that counter once the renderer is up (0 until then).
void set_present_counter(const std::atomic<uint64_t>* counter);
uint64_t present_count();
// VELTO_DIAG_PRESENT_LOG=1... starts a thread printing the count four times a second.
void start_present_log_if_asked();

// Presents per second over whole seconds of wall time; a pause over 3 s or a count that went back
// starts again.
struct FpsSample {
    bool restarted = false;       // sampling (re)started with this call: no rate is known now
    std::optional<uint32_t> rate; // a new rate, once a whole second has passed
};
class FpsSampler {
public:
    FpsSample sample(uint64_t count, int64_t now_ns);
    void reset() { have_sample_ = false; }

private:
    bool have_sample_ = false;
    uint64_t last_count_ = 0;
    int64_t last_time_ = 0;
};

} // namespace velto_window
