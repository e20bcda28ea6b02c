/*
 * Shows images in an SDL window through a Vulkan surface and a swap chain that can be rebuilt. The
 * constructor creates the surface and settles the image count, alpha mode and format, but resize
 * must succeed before acquireTexture and present can work. A frame then acquires an index, draws
 * to that texture and presents it, while wait holds the caller back by present id. Changing vsync
 * or the window size only makes needsResize true, and the next resize applies it. Queue access for
 * presents and idle waits goes through the hardware queue's mutex.
 */
#include "rhi/vulkan/vulkan_swap_chain.h"

#include "rhi/vulkan/vulkan_commands.h"
#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_translate.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <cmath>

namespace rhi {

// Both forms of the upper bound are at least minImageCount, as std::clamp requires. Wanting 2 with
// a minimum of 3 and no maximum gives 3; wanting 5 within 2 to 4 gives 4.
uint32_t VulkanSwapChain::clampTextureCount(uint32_t wanted, uint32_t minImageCount, uint32_t maxImageCount) {
    const uint32_t upper =
        maxImageCount == 0 ? std::max(wanted, minImageCount) : std::max(minImageCount, maxImageCount);
    return std::clamp(wanted, minImageCount, upper);
}

// An early return leaves pickedSurfaceFormat undefined, and resize refuses to work in that state.
// A failed object can therefore still be destroyed and queried, but it never gets a native chain.
VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& swapChainDesc)
    : desc(swapChainDesc), commandQueue(commandQueue) {
    if (desc.maxFrameLatency == 0) {
        desc.maxFrameLatency = 1; // a latency of 0 would wait for a present that has not happened yet
    }
    VulkanDevice* device = commandQueue->device;
    const VkInstance instance = device->renderInterface->instance;
    if (desc.window == nullptr || !SDL_Vulkan_CreateSurface(desc.window, instance, &surface)) {
        std::fprintf(stderr, "SDL_Vulkan_CreateSurface failed: %s\n", SDL_GetError());
        // The destructor and resize test the surface against null, so a failed creation must leave
        // it null.
        surface = VK_NULL_HANDLE;
        return;
    }
    // Vulkan reports present support for a pair of queue family and surface, so the surface has to
    // exist before this query.
    VkBool32 supported = VK_FALSE;
    VkResult result = vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex,
                                                           surface, &supported);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkGetPhysicalDeviceSurfaceSupportKHR", result);
        return;
    }
    if (!supported) {
        std::fprintf(stderr, "Command queue does not support present.\n");
        return;
    }
    VkSurfaceCapabilitiesKHR capabilities{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);
    // Opaque is preferred because it ignores the image's alpha; inherit leaves the blending to the
    // window system.
    if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    } else if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    } else {
        std::fprintf(stderr, "No known supported alpha compositing mode\n");
        return;
    }
    textureCount =
        clampTextureCount(desc.textureCount, capabilities.minImageCount, capabilities.maxImageCount);

    // Formats and present modes are each read with two calls, the first for the count and the
    // second to fill a vector of that size.
    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, formats.data());
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, modes.data());
    immediatePresentModeSupported =
        std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.end();
    mailboxPresentModeSupported =
        std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end();

    // The first entry with the wanted format wins, and its colour space comes with it into the
    // swap chain description.
    const VkFormat wanted = toVk(desc.format);
    auto it = std::find_if(formats.begin(), formats.end(),
                           [wanted](const VkSurfaceFormatKHR& f) { return f.format == wanted; });
    if (it == formats.end()) {
        std::fprintf(stderr, "No compatible surface formats were found.\n");
        return;
    }
    pickedSurfaceFormat = *it;
    // FIFO is the one present mode Vulkan requires of surfaces that can present, so it is a valid
    // start whatever the mode list holds.
    setVsyncEnabled(true);
    // The queue learns of this chain only after all the choices have succeeded; the destructor
    // removes the entry in every case.
    commandQueue->swapChains.insert(this);
}

// The order follows ownership: the textures' views refer to the chain's images, and Vulkan
// requires the chain to be destroyed before its surface. The command queue and its device must
// outlive this object, since both are used here.
VulkanSwapChain::~VulkanSwapChain() {
    VulkanDevice* device = commandQueue->device;
    textures.clear();
    if (vk != VK_NULL_HANDLE) {
        waitForPresentsToEnd();
        vkDestroySwapchainKHR(device->vk, vk, nullptr);
    }
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(device->renderInterface->instance, surface, nullptr);
    }
    commandQueue->swapChains.erase(this);
}

void VulkanSwapChain::windowSize(uint32_t* w, uint32_t* h) const {
    int dw = 0;
    int dh = 0;
    if (desc.window != nullptr) {
        SDL_Vulkan_GetDrawableSize(desc.window, &dw, &dh);
        // A minimised window counts as 0 by 0 whatever drawable size SDL reports, which makes
        // resize decline until it is restored.
        if (SDL_GetWindowFlags(desc.window) & SDL_WINDOW_MINIMIZED) {
            dw = dh = 0;
        }
    }
    *w = uint32_t(std::max(dw, 0));
    *h = uint32_t(std::max(dh, 0));
}

void VulkanSwapChain::waitForPresentsToEnd() {
    // Presents still pending on the queue wait on the caller's semaphores; the chain (and whoever
    // destroys those semaphores after a resize) must not go before they have run.
    std::lock_guard lock(*commandQueue->queue->mutex);
    // Vulkan requires access to a queue to be synchronised by the caller, hence the mutex. The
    // wait covers all work on this hardware queue, including that of other command queues attached
    // to it.
    vkQueueWaitIdle(commandQueue->queue->queue);
}

// Calling this without a chain only clears the textures, so the failure paths of resize can use it
// freely. Pointers handed out by getTexture end here.
void VulkanSwapChain::releaseChain() {
    textures.clear();
    if (vk != VK_NULL_HANDLE) {
        waitForPresentsToEnd();
        vkDestroySwapchainKHR(commandQueue->device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
}

// Rebuilds the chain at the window's current size with the required present mode. Until creation
// is attempted, a false return leaves the existing chain handle in place; failures from then on
// leave no chain at all.
bool VulkanSwapChain::resize() {
    VulkanDevice* device = commandQueue->device;
    windowSize(&width, &height);
    // The zero size has already been stored, so isEmpty reports true, and needsResize stays false
    // for an existing chain with an unchanged present mode until the window has a size again.
    if (width == 0 || height == 0) {
        return false;
    }
    if (surface == VK_NULL_HANDLE || pickedSurfaceFormat.format == VK_FORMAT_UNDEFINED) {
        return false;
    }
    // Only the views go now. The texture objects stay until releaseChain, because the old chain
    // that owns their images is still needed as oldSwapchain.
    for (auto& texture : textures) {
        texture->releaseImageView();
    }
    // The limits are read anew because the surface's permitted extent can change with the window,
    // and Vulkan rejects an image extent outside it.
    VkSurfaceCapabilitiesKHR capabilities{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);
    width = std::clamp(width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width);
    height = std::clamp(height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height);

    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface;
    // This is a minimum: the driver may create more images, and each one gets a texture below.
    info.minImageCount = textureCount;
    info.imageFormat = pickedSurfaceFormat.format;
    info.imageColorSpace = pickedSurfaceFormat.colorSpace;
    info.imageExtent = {width, height};
    info.imageArrayLayers = 1;
    info.imageUsage =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // Every single-sampled render pass of such a device has colour attachment 0 as an input too.
    if (device->colorTargetRead) {
        if ((capabilities.supportedUsageFlags & VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT) == 0) {
            std::fprintf(stderr, "The surface's images cannot be input attachments; passes drawing to them "
                                 "are not valid on this device.\n");
        }
        info.imageUsage |= VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    }
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    info.compositeAlpha = pickedAlphaFlag;
    info.presentMode = requiredPresentMode;
    info.clipped = VK_TRUE;
    // Naming the old chain lets the driver reuse its resources, so it must stay alive through the
    // creation call and is destroyed afterwards.
    info.oldSwapchain = vk;
    if (vk != VK_NULL_HANDLE) {
        waitForPresentsToEnd();
    }
    VkSwapchainKHR created = VK_NULL_HANDLE;
    VkResult result = device->hooks.createSwapchain(device->vk, &info, nullptr, &created);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateSwapchainKHR", result);
        // The attempt retired the old chain: release it and its textures so nothing half-destroyed stays.
        releaseChain();
        return false;
    }
    // releaseChain destroys whatever vk holds, so it has to run before the new handle is stored.
    releaseChain();
    vk = created;
    // needsResize compares this with the required mode, so recording it ends the request for a
    // rebuild after a vsync change.
    createdPresentMode = requiredPresentMode;

    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, nullptr);
    // More images than asked for are accepted, but fewer would break the count settled in the
    // constructor.
    if (imageCount < textureCount) {
        releaseChain();
        std::fprintf(stderr, "Image count differs from the texture count.\n");
        return false;
    }
    std::vector<VkImage> images(imageCount);
    result = vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, images.data());
    if (result != VK_SUCCESS) {
        releaseChain();
        reportVulkanFailure("vkGetSwapchainImagesKHR", result);
        return false;
    }
    // Texture i wraps image i, so an index from acquireTexture can go straight to getTexture. The
    // images belong to the chain, hence ownsImage is false, and the layout starts as UNKNOWN
    // because no barrier has been recorded for them yet.
    for (uint32_t i = 0; i < imageCount; i++) {
        auto texture = std::make_unique<VulkanTexture>();
        texture->vk = images[i];
        texture->ownsImage = false;
        texture->device = device;
        texture->textureLayout = RenderTextureLayout::UNKNOWN;
        texture->desc =
            RenderTextureDesc::Texture2D(width, height, 1, desc.format, RenderTextureFlags::RENDER_TARGET);
        texture->imageFormat = pickedSurfaceFormat.format;
        // The range covers the colour aspect of one mip level and one array layer, each starting
        // at 0.
        texture->imageSubresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        texture->createImageView(pickedSurfaceFormat.format);
        textures.push_back(std::move(texture));
    }
    return true;
}

bool VulkanSwapChain::needsResize() const {
    uint32_t w = 0;
    uint32_t h = 0;
    windowSize(&w, &h);
    return vk == VK_NULL_HANDLE || w != width || h != height || requiredPresentMode != createdPresentMode;
}

// Turning vsync off has an effect only where immediate mode is supported; otherwise FIFO remains.
// The running chain is untouched until the next resize.
void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    requiredPresentMode = (vsyncEnabled || !immediatePresentModeSupported) ? VK_PRESENT_MODE_FIFO_KHR
                                                                           : VK_PRESENT_MODE_IMMEDIATE_KHR;
}

// Answers for the chain as created, so after setVsyncEnabled(false) it stays true until a resize
// has applied the change. Before any chain exists, the default FIFO also gives true.
bool VulkanSwapChain::isVsyncEnabled() const {
    return createdPresentMode == VK_PRESENT_MODE_FIFO_KHR ||
           createdPresentMode == VK_PRESENT_MODE_MAILBOX_KHR;
}

RenderTexture* VulkanSwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    if (vk == VK_NULL_HANDLE) {
        return false; // no chain after a failed or pending resize
    }
    const VkSemaphore semaphore = signalSemaphore != nullptr
                                      ? static_cast<VulkanCommandSemaphore*>(signalSemaphore)->vk
                                      : VK_NULL_HANDLE;
    // The timeout is unlimited, so this blocks until an image is available. A suboptimal result
    // still delivers an image and counts as success, while an out-of-date chain gives false.
    const VkResult result = vkAcquireNextImageKHR(commandQueue->device->vk, vk, UINT64_MAX, semaphore,
                                                  VK_NULL_HANDLE, textureIndex);
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                              uint32_t waitSemaphoreCount) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    auto& semaphores = scratchVector<VkSemaphore, ScratchPresentSemaphores>();
    // The scratch vector is reused between calls, so what an earlier present left in it must go
    // first.
    semaphores.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        semaphores.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
    }
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = uint32_t(semaphores.size());
    info.pWaitSemaphores = semaphores.empty() ? nullptr : semaphores.data();
    info.swapchainCount = 1;
    info.pSwapchains = &vk;
    info.pImageIndices = &textureIndex;
    VkPresentIdKHR presentId{VK_STRUCTURE_TYPE_PRESENT_ID_KHR};
    uint64_t id = 0;
    if (desc.presentWaitEnabled && commandQueue->device->capabilities.presentWait) {
        // Incrementing first makes the first id 1, since Vulkan treats 0 as no id. The count rises
        // only while present wait is in use, and wait relies on that.
        id = ++presentCount;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &id;
        info.pNext = &presentId;
    }
    VkResult result;
    {
        // The lock covers just the present call, as other command queues may submit to the same
        // hardware queue.
        std::lock_guard lock(*commandQueue->queue->mutex);
        result = vkQueuePresentKHR(commandQueue->queue->queue, &info);
    }
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

// Waits for an earlier present so that the caller does not run too far ahead: after 5 presents
// with a latency of 2 it waits for id 4. Without present ids the count stays 0 and it returns at
// once.
void VulkanSwapChain::wait() {
    const uint64_t id = presentIdToWaitFor(presentCount, desc.maxFrameLatency);
    if (id == 0 || vk == VK_NULL_HANDLE || vkWaitForPresentKHR == nullptr) {
        return;
    }
    // The timeout is in nanoseconds, so a present that does not complete holds the caller for at
    // most 100 ms.
    vkWaitForPresentKHR(commandQueue->device->vk, vk, id, 100000000);
}

uint32_t VulkanSwapChain::getRefreshRate() const {
    if (vk == VK_NULL_HANDLE || !commandQueue->device->capabilities.displayTiming) {
        return 0;
    }
    VkRefreshCycleDurationGOOGLE duration{};
    const VkResult result = vkGetRefreshCycleDurationGOOGLE(commandQueue->device->vk, vk, &duration);
    if (result != VK_SUCCESS || duration.refreshDuration == 0) {
        reportVulkanFailure("vkGetRefreshCycleDurationGOOGLE", result);
        return 0;
    }
    // The duration is nanoseconds per refresh, so 16666667 gives about 59.9999999, which rounds to
    // 60; truncation would give 59.
    return uint32_t(std::lround(1e9 / double(duration.refreshDuration)));
}

} // namespace rhi
