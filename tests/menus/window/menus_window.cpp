/*
 * Owns an SDL window and the Vulkan objects that draw into it, and presents one frame per call.
 * Opening builds the chain from window to swap chain, and closing takes it down in the reverse
 * direction. Framebuffers and per-image semaphores are made later, when a frame finds that the
 * swap chain needs a resize. Each submitted frame is waited for, which is why a single command
 * list, fence and acquire semaphore are enough.
 */
#include "menus/window/menus_window.h"

#include "renderer/app/render_hooks.h"

namespace menus_window {

// A failure returns at once and keeps what was already made; close(), which the destructor also
// calls, copes with a partly built chain.
bool MenusWindow::open(int width, int height, std::string& error) {
    window_ = SDL_CreateWindow("velto menus", 0, 0, width, height, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
    if (window_ == nullptr) {
        error = std::string("no window: ") + SDL_GetError();
        return false;
    }
    api_ = rhi::createVulkanInterface();
    if (api_ == nullptr) {
        error = "no Vulkan interface";
        return false;
    }
    device_ = api_->createDevice();
    if (device_ == nullptr) {
        error = "no Vulkan device";
        return false;
    }
    queue_ = device_->createCommandQueue(rhi::RenderCommandListType::DIRECT);
    list_ = queue_->createCommandList();
    fence_ = device_->createCommandFence();
    acquired_ = device_->createCommandSemaphore();
    rhi::RenderSwapChainDesc desc;
    desc.window = window_;
    desc.format = rhi::RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 2;
    swap_chain_ = queue_->createSwapChain(desc);
    if (swap_chain_ == nullptr) {
        error = "no swap chain";
        return false;
    }
    return true;
}

void MenusWindow::close() {
    // Framebuffers go before the swap chain whose textures they use, and the device outlives
    // everything it created. Repeating the call is harmless, since the members are then empty.
    framebuffers_.clear();
    swap_chain_.reset();
    rendered_.clear();
    acquired_.reset();
    fence_.reset();
    list_.reset();
    queue_.reset();
    device_.reset();
    api_.reset();
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
}

bool MenusWindow::rebuild_targets() {
    // The framebuffers refer to the old textures, so they are dropped before the resize. If it
    // fails, present() returns before indexing the empty list.
    framebuffers_.clear();
    if (!swap_chain_->resize()) {
        return false;
    }
    rendered_.clear();
    for (uint32_t i = 0; i < swap_chain_->getTextureCount(); ++i) {
        const rhi::RenderTexture* texture = swap_chain_->getTexture(i);
        rhi::RenderFramebufferDesc desc;
        desc.colorAttachments = &texture;
        desc.colorAttachmentsCount = 1;
        framebuffers_.push_back(device_->createFramebuffer(desc));
        rendered_.push_back(device_->createCommandSemaphore());
    }
    return true;
}

bool MenusWindow::present(bool with_menus, rhi::RenderColor clear) {
    if (swap_chain_->needsResize() && !rebuild_targets()) {
        return false;
    }
    uint32_t index = 0;
    if (!swap_chain_->acquireTexture(acquired_.get(), &index)) {
        return false;
    }
    rhi::RenderTexture* texture = swap_chain_->getTexture(index);
    list_->begin();
    const rhi::RenderTextureBarrier to_color{texture, rhi::RenderTextureLayout::COLOR_WRITE};
    list_->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, &to_color, 1);
    list_->setFramebuffer(framebuffers_[index].get());
    list_->clearColor(0, clear);
    if (with_menus) {
        // Without a registered draw hook the frame stays at the clear colour.
        if (recompui::RenderDrawHook draw = recompui::get_render_draw_hook()) {
            draw(list_.get(), framebuffers_[index].get());
        }
    }
    const rhi::RenderTextureBarrier to_present{texture, rhi::RenderTextureLayout::PRESENT};
    list_->barriers(rhi::RenderBarrierStages::NONE, nullptr, 0, &to_present, 1);
    list_->end();
    const rhi::RenderCommandList* lists[1] = {list_.get()};
    rhi::RenderCommandSemaphore* wait = acquired_.get();
    rhi::RenderCommandSemaphore* signal = rendered_[index].get();
    queue_->executeCommandLists(lists, 1, &wait, 1, &signal, 1, fence_.get());
    const bool presented = swap_chain_->present(index, &signal, 1);
    swap_chain_->wait();
    // The wait also happens when presenting failed, because the next call records into the same
    // list again.
    queue_->waitForCommandFence(fence_.get());
    return presented;
}

} // namespace menus_window
