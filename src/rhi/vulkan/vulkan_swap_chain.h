// Vulkan swap chain over an SDL window.
//
// The surface comes from SDL_Vulkan_CreateSurface and the size from SDL_Vulkan_GetDrawableSize. The native
// swap chain exists only after a successful resize. A failed re-creation never leaves a half-destroyed
// chain: the old chain (retired by the attempt) and every texture are released, so the chain is empty,
// acquire and present report failure, needsResize stays true and a later resize starts afresh.
// Operations are called from one thread at a time; presents share the hardware queue's mutex.
#pragma once

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_resources.h"

#include <memory>
#include <vector>

namespace rhi {

struct VulkanCommandQueue;

struct VulkanSwapChain final : RenderSwapChain {
    RenderSwapChainDesc desc;
    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;
    VkSurfaceFormatKHR pickedSurfaceFormat{};
    VkPresentModeKHR createdPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    std::vector<std::unique_ptr<VulkanTexture>> textures;
    uint64_t presentCount = 0;
    bool immediatePresentModeSupported = false;
    bool mailboxPresentModeSupported = false;

    VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~VulkanSwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                 uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override { return uint32_t(textures.size()); }
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override { return desc.window; }
    bool isEmpty() const override { return vk == VK_NULL_HANDLE || width == 0 || height == 0; }
    uint32_t getRefreshRate() const override;

    // Image count to ask for: the wanted count within the surface's limits (a maximum of 0 is no maximum).
    static uint32_t clampTextureCount(uint32_t wanted, uint32_t minImageCount, uint32_t maxImageCount);

private:
    void windowSize(uint32_t* w, uint32_t* h) const;
    void releaseChain();
    void waitForPresentsToEnd();
    uint32_t textureCount = 0;
};

} // namespace rhi
