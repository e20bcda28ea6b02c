// The null backend keeps the interface's contracts that tests without pixels rely on.
#include "rhi/null/null_interface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rhi {
namespace {

TEST(RenderNullBackend, BufferCopiesRunAtSubmissionAndCommandsAreCounted) {
    auto renderInterface = createNullInterface();
    ASSERT_NE(renderInterface, nullptr);
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    auto device = renderInterface->createDevice("");
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto src = device->createBuffer(RenderBufferDesc::Make(16, RenderHeapType::UPLOAD));
    auto dst = device->createBuffer(RenderBufferDesc::Make(8, RenderHeapType::READBACK));
    // Fifteen letters and the terminating zero fill the array exactly, so copying 16 bytes out of
    // it stays in bounds.
    const char text[16] = "abcdefghijklmno";
    std::memcpy(src->map(), text, 16);
    src->unmap();
    list->begin();
    list->copyBuffer(dst.get(), src.get()); // the destination's 8 bytes
    list->drawInstanced(3, 1, 0, 0);
    list->barriers(RenderBarrierStages::COPY, nullptr, 0, nullptr, 0); // nothing named: not counted
    list->end();
    // The eight zeros also require a new read-back buffer to start cleared. Mapping it between
    // recording and submission is what tells a deferred copy from one done while recording.
    EXPECT_EQ(std::memcmp(dst->map(), "\0\0\0\0\0\0\0\0", 8), 0) << "nothing runs before submission";
    queue->executeCommandList(list.get());
    EXPECT_EQ(std::memcmp(dst->map(), "abcdefgh", 8), 0);
    const NullCommandCounts counts = nullCommandCounts(list.get());
    EXPECT_EQ(counts.draws, 1u);
    EXPECT_EQ(counts.copies, 1u);
    EXPECT_EQ(counts.barriers, 0u);
}

TEST(RenderNullBackend, SwapChainNeedsAResizeBeforeItHasTextures) {
    // The interface is a temporary that is gone after this statement, so the device has to work
    // without it.
    auto device = createNullInterface()->createDevice("");
    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    RenderSwapChainDesc desc;
    desc.format = RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 3;
    auto swapChain = queue->createSwapChain(desc);
    uint32_t index = 0;
    // The order of checks matters. Before the first resize an acquire must report failure by
    // returning false; after it the chain has the three textures asked for, and the acquired index
    // can be presented.
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_FALSE(swapChain->acquireTexture(nullptr, &index));
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getTextureCount(), 3u);
    EXPECT_TRUE(swapChain->acquireTexture(nullptr, &index));
    EXPECT_TRUE(swapChain->present(index, nullptr, 0));
}

} // namespace
} // namespace rhi
