// Window swap chain of the GL backend, and the ES depth read-back.
//
// The swap chain owns ordinary GL textures that the renderer draws into; presenting blits one of them,
// upside down, into the window's default framebuffer and swaps. Its size changes only through resize; a
// minimised window (size 0) has no textures and presents nothing.
//
// `glesReadDepth16` converts a depth texture on the GPU into packed 16-bit depth words in a ring of three
// buffers and publishes the newest finished conversion without ever waiting for the GPU.
#pragma once

#include "rhi/opengl/gl_resources.h"
#include "rhi/render_interface.h"

#include <memory>
#include <vector>

namespace rhi {

struct GLDevice;

struct GLSwapChain final : RenderSwapChain {
    GLDevice* device = nullptr;
    RenderSwapChainDesc desc;
    std::vector<std::unique_ptr<GLTexture>> textures;
    uint32_t readFramebuffer = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t currentIndex = 0;
    bool vsync = true;

    GLSwapChain(GLDevice* device, const RenderSwapChainDesc& desc);
    ~GLSwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                 uint32_t waitSemaphoreCount) override;
    void wait() override {}
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override { return vsync; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override { return uint32_t(textures.size()); }
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override { return desc.window; }
    bool isEmpty() const override { return width == 0 || height == 0; }
    uint32_t getRefreshRate() const override { return 0; }

private:
    void querySize(uint32_t& w, uint32_t& h) const;
    void buildTextures();
};

// Newest finished depth read-back: rows of ((width + 1) / 2) words, each two 16-bit depths (first in the
// high half). `data` stays valid until the next call of glesReadDepth16 that publishes.
struct GLDepthReadback {
    const uint32_t* data = nullptr;
    uint32_t tag = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowPitch = 0;
    bool ready = false;
};

// Queues the conversion of `texture` (width x height texels of the output, texel = (c + 0.5) x scale) and
// publishes the newest finished one. Runs its GL work on the GL thread.
void glesReadDepth16(GLDevice* device, const RenderTexture* texture, uint32_t width, uint32_t height,
                     uint32_t tag, float scaleX, float scaleY);
// Copies the published result's fields; the caller holds no lock afterwards.
GLDepthReadback glesPublishedDepth();
// Deletes the read-back's GL objects and forgets its ring and result (GL thread; the device calls it
// before its context goes, so that a later device starts afresh).
void glesReleaseDepthReadback();
// The packed 16-bit depth of a depth value in [0, 1], as the read-back computes it.
uint16_t glesDepth16(float z);

} // namespace rhi
