#include "renderer/present/offscreen_swap_chain.h"

namespace RO64 {

OffscreenSwapChain::OffscreenSwapChain(rhi::RenderDevice* device, uint32_t width, uint32_t height,
                                       rhi::RenderFormat format, uint32_t textureCount)
    : device(device), width(width), height(height), pendingWidth(width), pendingHeight(height),
      format(format), count(textureCount) {
    createTextures();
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
    lastPresentedIndex = -1;
    return !textures.empty();
}

bool OffscreenSwapChain::acquireTexture(rhi::RenderCommandSemaphore*, uint32_t* textureIndex) {
    if (textures.empty()) {
        return false;
    }
    *textureIndex = next;
    next = (next + 1) % uint32_t(textures.size());
    return true;
}

bool OffscreenSwapChain::present(uint32_t textureIndex, rhi::RenderCommandSemaphore**, uint32_t) {
    if (textureIndex >= textures.size()) {
        return false;
    }
    lastPresentedIndex = int32_t(textureIndex);
    return true;
}

} // namespace RO64
