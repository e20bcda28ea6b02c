/*
 * Presents without a window: a ring of render targets is handed out in turn, and when a hook is
 * set, present copies the texture to readable memory and passes the pixels on. A changed size
 * takes effect only in resize, which replaces the textures. A zero width or height leaves no
 * textures, and acquiring and presenting then return false.
 */
#include "renderer/present/offscreen_swap_chain.h"

#include "renderer/app/render_worker.h"

namespace RO64 {

OffscreenSwapChain::OffscreenSwapChain(rhi::RenderDevice* device, uint32_t width, uint32_t height,
                                       rhi::RenderFormat format, uint32_t textureCount)
    : device(device), width(width), height(height), pendingWidth(width), pendingHeight(height),
      format(format), count(textureCount) {
    createTextures();
}

OffscreenSwapChain::~OffscreenSwapChain() = default;

void OffscreenSwapChain::setPresentedImageHook(PresentedImageHook newHook) {
    std::lock_guard lock(hookMutex);
    hook = std::move(newHook);
}

void OffscreenSwapChain::readBack(uint32_t textureIndex) {
    const uint32_t w = width, h = height;
    // Counts four bytes per pixel, so the format must have that size. The buffer is kept between
    // frames and replaced only when this size changes.
    const uint64_t size = uint64_t(w) * h * 4;
    if (readbackWorker == nullptr) {
        readbackWorker =
            std::make_unique<RenderWorker>(device, "Offscreen Readback", rhi::RenderCommandListType::DIRECT);
    }
    if (readbackSize != size) {
        readbackBuffer =
            device->createBuffer(rhi::RenderBufferDesc::Make(size, rhi::RenderHeapType::READBACK));
        readbackSize = size;
    }
    {
        RenderWorkerExecution execution(readbackWorker.get());
        rhi::RenderTexture* texture = textures[textureIndex].get();
        const rhi::RenderTextureBarrier barrier{texture, rhi::RenderTextureLayout::COPY_SOURCE};
        readbackWorker->commandList->barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
        readbackWorker->commandList->copyTextureRegion(
            rhi::RenderTextureCopyLocation::PlacedFootprint(readbackBuffer.get(), format, w, h, 1, w),
            rhi::RenderTextureCopyLocation::Subresource(texture));
    }
    // Called with the hook's mutex held by present, so the hook cannot be replaced while it runs.
    // The pointer is valid only during the call, since the buffer is unmapped right after.
    hook(static_cast<const uint8_t*>(readbackBuffer->map()), w, h);
    readbackBuffer->unmap();
}

void OffscreenSwapChain::createTextures() {
    textures.clear();
    if (width == 0 || height == 0) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        textures.push_back(device->createTexture(rhi::RenderTextureDesc::Texture2D(
            width, height, 1, format, rhi::RenderTextureFlags::RENDER_TARGET)));
    }
}

bool OffscreenSwapChain::resize() {
    width = pendingWidth.load();
    height = pendingHeight.load();
    createTextures();
    // The old index would name a texture that no longer exists. The ring position can stay,
    // because the texture count does not change.
    lastPresentedIndex = -1;
    return !textures.empty();
}

bool OffscreenSwapChain::acquireTexture(rhi::RenderCommandSemaphore*, uint32_t* textureIndex) {
    if (textures.empty()) {
        return false;
    }
    *textureIndex = next;
    // With three textures the indices run 0, 1, 2, 0; the emptiness test above also keeps this
    // from dividing by zero.
    next = (next + 1) % uint32_t(textures.size());
    return true;
}

bool OffscreenSwapChain::present(uint32_t textureIndex, rhi::RenderCommandSemaphore**, uint32_t) {
    if (textureIndex >= textures.size()) {
        return false;
    }
    lastPresentedIndex = int32_t(textureIndex);
    std::lock_guard lock(hookMutex);
    if (hook) {
        readBack(textureIndex);
    }
    return true;
}

} // namespace RO64
