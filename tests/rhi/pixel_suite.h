// The pixel suite of the backends: the same commands on each backend, with what the GPU produced read
// back and compared. Where a backend answers differently by design, the backend table
// (opengl/backend_test_support.h) says so and the test checks that answer instead. Each test binary
// instantiates the suite for its own backends: test_rhi_vulkan for Vulkan (lavapipe), the conformance
// binary for OpenGL and OpenGL ES (llvmpipe).
#pragma once

#include "rhi/opengl/backend_test_support.h"
#include "rhi/solid_triangle.h"
#include "rhi/vulkan_test_support.h"

#include <memory>
#include <vector>

namespace rhi::test {

constexpr uint32_t Size = 32;
constexpr RenderFormat Rgba8 = RenderFormat::R8G8B8A8_UNORM;

class Conformance : public BackendTest {
protected:
    std::unique_ptr<RenderTexture> renderTarget(uint32_t samples = 1) {
        auto desc = RenderTextureDesc::Texture2D(Size, Size, 1, Rgba8, RenderTextureFlags::RENDER_TARGET);
        desc.multisampling.sampleCount = samples;
        return device->createTexture(desc);
    }
    static void toColorWrite(RenderCommandList& l, RenderTexture* texture) {
        const RenderTextureBarrier barrier{texture, RenderTextureLayout::COLOR_WRITE};
        l.barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &barrier, 1);
    }
    static void viewportAndScissor(RenderCommandList& l) {
        const RenderViewport viewport{0, 0, float(Size), float(Size), 0, 1};
        const RenderRect scissor{0, 0, int32_t(Size), int32_t(Size)};
        l.setViewports(&viewport, 1);
        l.setScissors(&scissor, 1);
    }
    // Clears `target` (through its framebuffer) to opaque black and binds the solid triangle in `color`
    // over the whole target; the caller draws.
    static void clearAndBindTriangle(RenderCommandList& l, RenderTexture* target,
                                     RenderFramebuffer* framebuffer, const SolidTriangle& triangle,
                                     const float (&color)[4]) {
        toColorWrite(l, target);
        l.setFramebuffer(framebuffer);
        l.clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
        triangle.bind(l, color);
        viewportAndScissor(l);
    }
    std::unique_ptr<RenderTexture> filledTexture(Rgba color) {
        auto texture = device->createTexture(RenderTextureDesc::Texture2D(Size, Size, 1, Rgba8));
        std::vector<Rgba> texels(Size * Size, color);
        auto staging = uploadBuffer(texels.data(), texels.size() * 4);
        run([&](RenderCommandList& l) {
            const RenderTextureBarrier toCopy{texture.get(), RenderTextureLayout::COPY_DEST};
            l.barriers(RenderBarrierStages::COPY, nullptr, 0, &toCopy, 1);
            l.copyTextureRegion(
                RenderTextureCopyLocation::Subresource(texture.get()),
                RenderTextureCopyLocation::PlacedFootprint(staging.get(), Rgba8, Size, Size, 1, Size));
            const RenderTextureBarrier toRead{texture.get(), RenderTextureLayout::SHADER_READ};
            l.barriers(RenderBarrierStages::GRAPHICS | RenderBarrierStages::COMPUTE, nullptr, 0, &toRead, 1);
        });
        return texture;
    }
};

} // namespace rhi::test
