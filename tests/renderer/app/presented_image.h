// Reads back the image the present thread showed last on an application's offscreen swap chain.
#pragma once

#include "renderer/front/application.h"
#include "renderer/present/offscreen_swap_chain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace RO64::test {

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

inline uint8_t widen5(uint32_t v) {
    return uint8_t((v << 3) | (v >> 2));
}

// Waits until every queued request was presented, then copies the last presented swap-chain image.
inline std::vector<Rgba> readPresentedImage(Application& app) {
    app.getPresentQueue()->waitForPresentId(app.lastPresentId());
    app.getPresentQueue()->waitForIdle();
    auto* swapChain = static_cast<OffscreenSwapChain*>(app.getSwapChain());
    EXPECT_GE(swapChain->lastPresented(), 0);
    rhi::RenderDevice* device = app.getDevice();
    const uint32_t w = swapChain->getWidth(), h = swapChain->getHeight();
    auto buffer =
        device->createBuffer(rhi::RenderBufferDesc::Make(uint64_t(w) * h * 4, rhi::RenderHeapType::READBACK));
    RenderWorker worker(device, "Readback", rhi::RenderCommandListType::DIRECT);
    {
        RenderWorkerExecution execution(&worker);
        rhi::RenderTexture* texture =
            swapChain->getTexture(uint32_t(std::max(swapChain->lastPresented(), 0)));
        const rhi::RenderTextureBarrier barrier{texture, rhi::RenderTextureLayout::COPY_SOURCE};
        worker.commandList->barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
        worker.commandList->copyTextureRegion(
            rhi::RenderTextureCopyLocation::PlacedFootprint(buffer.get(), rhi::RenderFormat::R8G8B8A8_UNORM,
                                                            w, h, 1, w),
            rhi::RenderTextureCopyLocation::Subresource(texture));
    }
    std::vector<Rgba> image(size_t(w) * h);
    std::memcpy(image.data(), buffer->map(), image.size() * 4);
    buffer->unmap();
    return image;
}

// What the console shows for the fixture's pattern pixel (x, y) of a framebuffer of pixel size `siz`,
// alpha forced opaque by the output.
inline Rgba expectedPatternPixel(uint32_t x, uint32_t y, uint32_t siz,
                                 uint32_t (*pattern)(uint32_t, uint32_t)) {
    const uint32_t v = pattern(x, y);
    if (siz == 3) {
        return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), 255};
    }
    const uint32_t p = v & 0xFFFF;
    return {widen5((p >> 11) & 31), widen5((p >> 6) & 31), widen5((p >> 1) & 31), 255};
}

// Counts (and reports the first few) pixels of a `width` x `height` image scaled by two that differ from
// the pattern.
inline uint32_t countPatternMismatches(const std::vector<Rgba>& image, uint32_t imageWidth, uint32_t width,
                                       uint32_t height, uint32_t siz,
                                       uint32_t (*pattern)(uint32_t, uint32_t)) {
    uint32_t mismatches = 0;
    for (uint32_t y = 0; y < height * 2; ++y) {
        for (uint32_t x = 0; x < width * 2; ++x) {
            const Rgba got = image[size_t(y) * imageWidth + x];
            const Rgba want = expectedPatternPixel(x / 2, y / 2, siz, pattern);
            if (!(got == want) && ++mismatches <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": got " << int(got.r) << "," << int(got.g)
                              << "," << int(got.b) << " want " << int(want.r) << "," << int(want.g) << ","
                              << int(want.b);
            }
        }
    }
    return mismatches;
}

} // namespace RO64::test
