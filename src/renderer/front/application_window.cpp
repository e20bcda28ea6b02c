#include "renderer/front/application_window.h"

#include "platform/display_connection.h"
#include "platform/display_mode.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace RO64 {

ApplicationWindow::~ApplicationWindow() {
    removeListener();
    if (ownsWindow && window != nullptr) {
        SDL_DestroyWindow(window);
    }
    // Balanced with set-up, so a later window reaches the display that is current then.
    if (initializedSDL) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
}

bool ApplicationWindow::setupSDL(const char* title, Listener* newListener, uint32_t width, uint32_t height,
                                 bool forVulkan) {
    if (platform::init_sdl_subsystems(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "Unable to initialise the window system: %s\n", SDL_GetError());
        return false;
    }
    initializedSDL = true;
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(width), int(height),
                              (forVulkan ? SDL_WINDOW_VULKAN : 0) | SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        std::fprintf(stderr, "Unable to create the window: %s\n", SDL_GetError());
        return false;
    }
    ownsWindow = true;
    setup(window, newListener);
    return true;
}

void ApplicationWindow::setup(SDL_Window* newWindow, Listener* newListener) {
    window = newWindow;
    {
        std::lock_guard lock(listenerMutex);
        listener = newListener;
    }
    // No position yet: the first check reports a move, so the display's rate is read once at the start.
    lastX = kNoPosition;
    lastY = kNoPosition;
}

void ApplicationWindow::detectRefreshRate() {
    if (window == nullptr) {
        return;
    }
    // On failure the rate stays what it was, so a display that cannot be asked keeps the pacing going.
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0) {
        std::fprintf(stderr, "GetMonitorInfo failed.\n");
        return;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        std::fprintf(stderr, "EnumDisplaySettings failed.\n");
        return;
    }
    // SDL gives a mode's rate, rounded, but not whether it is interlaced: RandR tells both, when it knows the
    // output the window is on.
    if (const auto x11Mode = platform::window_display_mode(window)) {
        refreshRateHz = displayRefreshRate(x11Mode->rate, false);
    } else if (mode.refresh_rate > 0) { // 0: the display does not say (a virtual one); keep the rate
        refreshRateHz = displayRefreshRate(uint32_t(mode.refresh_rate), false);
    }
}

uint32_t displayRefreshRate(uint32_t modeRate, bool interlaced) {
    uint32_t rate = interlaced ? modeRate * 2 : modeRate;
    // Rates a hair under a whole multiple of ten (59.94 Hz reported as 59) count as the whole one.
    if (rate % 10 == 9) {
        rate += 1;
    }
    return rate;
}

bool ApplicationWindow::detectWindowMoved() {
    if (window == nullptr) {
        return false;
    }
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    const bool moved = x != lastX.exchange(x) || y != lastY.exchange(y);
    return moved;
}

int ApplicationWindow::eventFilter(void* userdata, SDL_Event* event) {
    auto* self = static_cast<ApplicationWindow*>(userdata);
    {
        std::lock_guard lock(self->listenerMutex);
        if (self->listener != nullptr && self->listener->sdlEventFilter(event)) {
            return 0; // consumed
        }
    }
    return self->previousFilter != nullptr ? self->previousFilter(self->previousUserdata, event) : 1;
}

void ApplicationWindow::sdlCheckFilterInstallation() {
    if (!filterInstalled) {
        if (!SDL_GetEventFilter(&previousFilter, &previousUserdata)) {
            previousFilter = nullptr;
            previousUserdata = nullptr;
        }
        // Setting a filter makes SDL drop every queued event, so keys pressed just before (the one after
        // the game's start, say) would be lost: they are taken out first and put back in their order,
        // each one the filter keeps, as if it had been there when they arrived.
        std::vector<SDL_Event> queued(
            size_t(std::max(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0)));
        queued.resize(size_t(std::max(
            SDL_PeepEvents(queued.data(), int(queued.size()), SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT),
            0)));
        SDL_SetEventFilter(&ApplicationWindow::eventFilter, this);
        filterInstalled = true;
        for (SDL_Event& event : queued) {
            if (eventFilter(this, &event) != 0) {
                SDL_PeepEvents(&event, 1, SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
            }
        }
    }
}

void ApplicationWindow::removeListener() {
    if (filterInstalled) {
        SDL_EventFilter current = nullptr;
        void* currentUserdata = nullptr;
        // Put the earlier filter back, unless someone replaced ours since (then theirs stays).
        if (SDL_GetEventFilter(&current, &currentUserdata) && current == &ApplicationWindow::eventFilter &&
            currentUserdata == this) {
            SDL_SetEventFilter(previousFilter, previousUserdata);
        }
        filterInstalled = false;
    }
    std::lock_guard lock(listenerMutex);
    listener = nullptr;
}

void ApplicationWindow::setFullScreen(bool on) {
    if (window == nullptr || on == fullScreen) {
        return;
    }
    if (on) {
        // A maximised window comes back maximised: its own size is the one before it was maximised.
        restoreMaximized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
        SDL_GetWindowPosition(window, &restoreX, &restoreY);
        SDL_GetWindowSize(window, &restoreWidth, &restoreHeight);
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(window, 0);
        if (restoreMaximized) {
            SDL_MaximizeWindow(window);
        } else {
            SDL_SetWindowSize(window, restoreWidth, restoreHeight);
            SDL_SetWindowPosition(window, restoreX, restoreY);
        }
    }
    fullScreen = on;
}

} // namespace RO64
