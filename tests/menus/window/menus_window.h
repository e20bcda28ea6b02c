// A window with a Vulkan swap chain that presents frames one at a time: a cleared frame, or the same
// frame with the menus drawn into it through the menus' per-frame render hook. The menus' start and
// end hooks stay with the caller (start after open, end before close).
//
// Needs SDL's video initialised on an X display and a Vulkan driver (lavapipe in the tests).
#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "rhi/render_interface.h"

namespace menus_window {

class MenusWindow {
public:
    MenusWindow() = default;
    MenusWindow(const MenusWindow&) = delete;
    MenusWindow& operator=(const MenusWindow&) = delete;
    ~MenusWindow() { close(); }

    // The window, the device and the swap chain; false with `error` set when one of them failed.
    bool open(int width, int height, std::string& error);
    void close();
    // One frame: acquire, clear, the menus when asked, present; waits until the frame is done.
    bool present(bool with_menus, rhi::RenderColor clear = {0.1f, 0.1f, 0.12f, 1.0f});

    SDL_Window* window() const { return window_; }
    rhi::RenderInterface* api() const { return api_.get(); }
    rhi::RenderDevice* device() const { return device_.get(); }

private:
    bool rebuild_targets();

    SDL_Window* window_ = nullptr;
    std::unique_ptr<rhi::RenderInterface> api_;
    std::unique_ptr<rhi::RenderDevice> device_;
    std::unique_ptr<rhi::RenderCommandQueue> queue_;
    std::unique_ptr<rhi::RenderCommandList> list_;
    std::unique_ptr<rhi::RenderCommandFence> fence_;
    std::unique_ptr<rhi::RenderCommandSemaphore> acquired_;
    std::unique_ptr<rhi::RenderSwapChain> swap_chain_;
    std::vector<std::unique_ptr<rhi::RenderFramebuffer>> framebuffers_;
    std::vector<std::unique_ptr<rhi::RenderCommandSemaphore>> rendered_;
};

} // namespace menus_window
