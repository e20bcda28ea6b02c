// Starts SDL on a private X display that may have only just started: SDL at times fails to reach it or
// settles on another video driver ("offscreen", or none with a compatible device), which has no X11
// windows. Starts it again then, a few times.
#pragma once

#include <SDL2/SDL.h>

#include <cstdio>
#include <string_view>

namespace velto_test {

// SDL_Init with the given subsystems (video among them) on the X11 driver; false after ten attempts.
inline bool start_sdl_on_x11(Uint32 subsystems) {
    for (int attempt = 0; attempt < 10; attempt++) {
        if (SDL_Init(subsystems) == 0) {
            const char* driver = SDL_GetCurrentVideoDriver();
            if (driver != nullptr && std::string_view(driver) == "x11") {
                return true;
            }
            std::fprintf(stderr, "video driver %s instead of x11, starting again\n",
                         driver != nullptr ? driver : "(none)");
        } else {
            std::fprintf(stderr, "SDL did not start (%s), starting again\n", SDL_GetError());
        }
        SDL_Quit();
        SDL_Delay(100);
    }
    return false;
}

} // namespace velto_test
