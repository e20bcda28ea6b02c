// The pixel suite on the Vulkan backend (lavapipe, validation on), and what only Vulkan is asked to do:
// block-compressed textures.
#include "pixel_suite.h"

#include <vector>

namespace rhi::test {
namespace {

// Runs the shared conformance tests with Vulkan as the only backend, and adds a suite of its own
// for a compressed texture round trip. That test uploads a pattern, copies it into a texture and
// back to a readable buffer, and compares the bytes.
INSTANTIATE_TEST_SUITE_P(Backends, Conformance, ::testing::Values(Backend::Vulkan), backendName);

// An empty derived class makes a separate suite, so its tests do not run for other backends that
// instantiate Conformance.
class VulkanPixels : public Conformance {};

TEST_P(VulkanPixels, BlockCompressedFootprintsRoundRowsToWholeBlocks) {
    // A 30x30 BC1 image: 8x8 blocks of 8 bytes; rows of 30 texels hold 8 blocks (rounded to 32 texels).
    constexpr uint32_t Texels = 30, Blocks = 8, BlockBytes = 8;
    std::vector<uint8_t> blocks(Blocks * Blocks * BlockBytes);
    for (size_t i = 0; i < blocks.size(); i++) {
        // The values wrap at 256 and repeat only after 256 bytes. Neighbouring 64-byte rows
        // therefore differ, and a wrong row pitch shows up.
        blocks[i] = uint8_t(i * 7 + 3);
    }
    auto staging = uploadBuffer(blocks.data(), blocks.size());
    auto readback = device->createBuffer(RenderBufferDesc::Make(blocks.size(), RenderHeapType::READBACK));
    auto texture =
        device->createTexture(RenderTextureDesc::Texture2D(Texels, Texels, 1, RenderFormat::BC1_UNORM));
    ASSERT_TRUE(texture->isValid());
    run([&](RenderCommandList& l) {
        RenderTextureBarrier barrier{texture.get(), RenderTextureLayout::COPY_DEST};
        l.barriers(RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
        l.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                            RenderTextureCopyLocation::PlacedFootprint(staging.get(), RenderFormat::BC1_UNORM,
                                                                       Texels, Texels, 1, Texels));
        // The same barrier record is reused with a new layout, since the texture must leave the
        // copy destination layout before it is read.
        barrier.layout = RenderTextureLayout::COPY_SOURCE;
        l.barriers(RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
        l.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(
                                readback.get(), RenderFormat::BC1_UNORM, Texels, Texels, 1, Texels),
                            RenderTextureCopyLocation::Subresource(texture.get()));
        // Makes the copy's writes visible to the CPU before the buffer is read.
        const RenderBufferBarrier host{readback.get(), RenderBufferAccess::READ};
        l.barriers(RenderBarrierStages::COPY, &host, 1, nullptr, 0);
    });
    EXPECT_EQ(readBuffer(readback.get(), blocks.size()), blocks);
}

// A derived suite does not take over the instantiation of its base, so it needs its own.
INSTANTIATE_TEST_SUITE_P(Backends, VulkanPixels, ::testing::Values(Backend::Vulkan), backendName);

} // namespace
} // namespace rhi::test
