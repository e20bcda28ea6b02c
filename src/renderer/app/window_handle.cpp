// Kept apart: the window-system header brings the X11 macros along.
#include "renderer/app/graphics_settings.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace RO64 {

SDL_Window* sdlWindowFromHandle(const guestos::WindowHandle& handle) {
    if (handle.window == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return nullptr;
    }
    // Window ids only grow; a few hundred cover every window one process makes.
    for (Uint32 id = 1; id < 1024; ++id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (window == nullptr) {
            continue;
        }
        if (window == handle.window) {
            return window;
        }
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
            reinterpret_cast<void*>(static_cast<uintptr_t>(info.info.x11.window)) == handle.window) {
            return window;
        }
    }
    return nullptr;
}

void* nativeWindowHandle(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(info.info.x11.window));
    }
    return window;
}

} // namespace RO64
