#include "platform/display_connection.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace platform {
namespace {

constexpr int kAttempts = 12;

// 10, 20, 40 … ms, at most 250: about two seconds over every attempt.
void wait_before_attempt(int attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10 << attempt, 250)));
}

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// Whether the driver SDL started on is the window system the environment names.
bool on_named_window_system() {
    const char* current = SDL_GetCurrentVideoDriver();
    const std::string_view driver = current != nullptr ? current : "";
    return (driver == "x11" && named("DISPLAY")) || (driver == "wayland" && named("WAYLAND_DISPLAY"));
}

} // namespace

int init_sdl_subsystems(uint32_t subsystems) {
    if ((subsystems & SDL_INIT_VIDEO) != 0) {
        const char* forced = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        // A forced driver fails outright when its server refuses; otherwise SDL falls back quietly.
        const bool wantWindowSystem = named("DISPLAY") || named("WAYLAND_DISPLAY");
        int result = -1;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (attempt > 0) {
                wait_before_attempt(attempt - 1);
            }
            result = SDL_InitSubSystem(SDL_INIT_VIDEO);
            if (result == 0 && (!wantWindowSystem || on_named_window_system())) {
                break;
            }
            if (result == 0) {
                if (forced != nullptr && forced[0] != '\0') {
                    break; // the user asked for this driver
                }
                SDL_QuitSubSystem(SDL_INIT_VIDEO);
                result = -1;
                SDL_SetError("the window system refused the connection");
            } else if (!wantWindowSystem) {
                return result;
            }
            std::fprintf(stderr, "[Window] the window system is not answering (%s); trying again\n",
                         SDL_GetError());
        }
        if (result != 0) {
            return result;
        }
        subsystems &= ~uint32_t(SDL_INIT_VIDEO);
        if (subsystems == 0) {
            return 0;
        }
        // The video subsystem started the events one with itself, and a later quit of the caller's
        // flags stops each once: start the rest now, undoing the video on failure.
        if (SDL_InitSubSystem(subsystems) != 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return -1;
        }
        return 0;
    }
    return SDL_InitSubSystem(subsystems);
}

void* open_x_display(const char* name) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) {
            wait_before_attempt(attempt - 1);
        }
        if (Display* display = XOpenDisplay(name)) {
            return display;
        }
    }
    return nullptr;
}

} // namespace platform
