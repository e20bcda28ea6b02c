// The renderer's window over SDL: creation (or adoption of the host's window), borderless full screen
// with restore, the display's refresh rate, window moves, and the SDL event filter that hands keys to the
// application.
//
// The event filter (SDL's one filter, chained to any filter installed before it) runs on whatever thread
// pushes SDL events. An event the listener answers true for is consumed: it never reaches SDL's queue, so
// neither the game's input nor the menus see it. The listener it calls is guarded by a mutex, and
// `removeListener` returns only once no filter call is running and none will start, so the application can
// free what its listener touches right after. The refresh rate and position are atomics because the present
// thread reads them.
#pragma once

#include "renderer/present/present_queue.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <mutex>

namespace RO64 {

class ApplicationWindow final : public PresentWindow {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual bool usesWindowMessageFilter() = 0;
        virtual bool sdlEventFilter(SDL_Event* event) = 0;
    };

    ApplicationWindow() = default;
    ~ApplicationWindow() override;

    // Creates a window titled `title` of the given size, made for Vulkan surfaces when `forVulkan` (an
    // OpenGL context draws into a plain window). False (with a message) when SDL cannot.
    bool setupSDL(const char* title, Listener* listener, uint32_t width = 1280, uint32_t height = 720,
                  bool forVulkan = true);
    // Adopts a window the host made.
    void setup(SDL_Window* window, Listener* listener);
    void detectRefreshRate() override;
    uint32_t refreshRate() const override { return refreshRateHz; }
    bool detectWindowMoved() override;
    void sdlCheckFilterInstallation();
    // Stops all calls into the listener; blocks while one is running.
    void removeListener();
    void setFullScreen(bool on);
    bool isFullScreen() const { return fullScreen; }
    SDL_Window* sdlWindow() const { return window; }

private:
    static int eventFilter(void* userdata, SDL_Event* event);

    SDL_Window* window = nullptr;
    bool ownsWindow = false;
    bool initializedSDL = false;
    bool filterInstalled = false;
    SDL_EventFilter previousFilter = nullptr;
    void* previousUserdata = nullptr;
    std::mutex listenerMutex;
    Listener* listener = nullptr;
    std::atomic<uint32_t> refreshRateHz{60};
    static constexpr int32_t kNoPosition = 0x7FFFFFFF;
    std::atomic<int32_t> lastX{kNoPosition};
    std::atomic<int32_t> lastY{kNoPosition};
    bool fullScreen = false;
    int restoreX = 0, restoreY = 0, restoreWidth = 0, restoreHeight = 0;
    bool restoreMaximized = false;
};

// The refresh rate a display mode of `modeRate` frames a second gives: doubled for an interlaced mode,
// and a rate ending in 9 (59, 119, 239: a fractional rate cut down) raised to the next whole ten.
uint32_t displayRefreshRate(uint32_t modeRate, bool interlaced);

} // namespace RO64
