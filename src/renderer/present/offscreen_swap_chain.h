// A swap chain without a window: a few render-target textures handed out in turn. The renderer presents
// into it when it runs headless (tests, tools); the last presented texture holds the picture. A test can
// keep every presented picture: the hook gets each one's pixels as it is presented.
#pragma once

#include "rhi/render_interface.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace RO64 {

class RenderWorker;

class OffscreenSwapChain : public rhi::RenderSwapChain {
public:
    OffscreenSwapChain(rhi::RenderDevice* device, uint32_t width, uint32_t height, rhi::RenderFormat format,
                       uint32_t textureCount = 2);
    ~OffscreenSwapChain() override;

    // Hears of every presented picture, on the presenting thread: its pixels in the swap chain's format,
    // rows of `width` pixels, 4 bytes each. An empty hook stops it.
    using PresentedImageHook = std::function<void(const uint8_t* pixels, uint32_t width, uint32_t height)>;
    void setPresentedImageHook(PresentedImageHook hook);

    bool present(uint32_t textureIndex, rhi::RenderCommandSemaphore**, uint32_t) override;
    void wait() override {}
    bool resize() override;
    bool needsResize() const override { return pendingWidth != width || pendingHeight != height; }
    void setVsyncEnabled(bool enabled) override { vsync = enabled; }
    bool isVsyncEnabled() const override { return vsync; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    rhi::RenderTexture* getTexture(uint32_t textureIndex) override { return textures[textureIndex].get(); }
    uint32_t getTextureCount() const override { return uint32_t(textures.size()); }
    bool acquireTexture(rhi::RenderCommandSemaphore*, uint32_t* textureIndex) override;
    rhi::RenderWindow getWindow() const override { return nullptr; }
    bool isEmpty() const override { return width == 0 || height == 0; }
    uint32_t getRefreshRate() const override { return 0; }

    // Asks for a new size; the present thread resizes before its next request.
    void requestSize(uint32_t newWidth, uint32_t newHeight) {
        pendingWidth = newWidth;
        pendingHeight = newHeight;
    }
    // The texture of the newest present, or -1 before the first.
    int32_t lastPresented() const { return lastPresentedIndex; }
    rhi::RenderFormat getFormat() const { return format; }

private:
    void createTextures();
    void readBack(uint32_t textureIndex);

    rhi::RenderDevice* device;
    std::atomic<uint32_t> width;
    std::atomic<uint32_t> height;
    std::atomic<uint32_t> pendingWidth;
    std::atomic<uint32_t> pendingHeight;
    rhi::RenderFormat format;
    uint32_t count;
    std::vector<std::unique_ptr<rhi::RenderTexture>> textures;
    uint32_t next = 0;
    std::atomic<int32_t> lastPresentedIndex{-1};
    bool vsync = true;
    std::mutex hookMutex;
    PresentedImageHook hook;
    std::unique_ptr<RenderWorker> readbackWorker;
    std::unique_ptr<rhi::RenderBuffer> readbackBuffer;
    uint64_t readbackSize = 0;
};

} // namespace RO64
