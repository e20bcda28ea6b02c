// Object creation on the Vulkan backend: the allocator, pools, mapping, views, framebuffers, devices.
#include "solid_triangle.h"
#include "vulkan_test_support.h"

#include "rhi/vulkan/vulkan_commands.h"
#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_pipelines.h"
#include "rhi/vulkan/vulkan_resources.h"

#include "shaders/fill_comp.h"

#include <atomic>
#include <thread>

namespace rhi::test {
namespace {

// Creates resources through the public device interface, then casts them to their Vulkan types to
// look at allocations, views and render pass state. Memory tests read the allocator's count of
// device memory blocks before and after, so they check differences and not totals that the
// device's own resources would disturb. Tests that record commands go through the fixture's run
// helper and check the list's state while recording. Failure tests capture stderr around the
// failing call and expect both a message and an invalid or null result.
class VulkanObjects : public VulkanTest {
protected:
    // Valid only for a device of the Vulkan backend, as the cast is unchecked. The allocator
    // belongs to the device and is shared by everything the device creates.
    VulkanMemoryAllocator& allocator() { return *static_cast<VulkanDevice*>(device)->allocator; }
};

TEST_F(VulkanObjects, ThousandsOfBuffersShareAFewDeviceMemoryBlocks) {
    const uint32_t before = allocator().stats().deviceMemoryCount;
    std::vector<std::unique_ptr<RenderBuffer>> buffers;
    for (int i = 0; i < 3000; i++) {
        // Odd indices get upload memory and even ones default memory. The loops below start at 1
        // and step by 2 because they map only the upload buffers.
        const auto heap = i % 2 ? RenderHeapType::UPLOAD : RenderHeapType::DEFAULT;
        // Sizes cycle from 256 to 640 bytes in steps of 64, so neighbours differ in size. For i =
        // 9, 9 % 7 is 2 and the buffer takes 256 + 128 = 384 bytes.
        buffers.push_back(
            device->createBuffer(RenderBufferDesc::Make(256 + i % 7 * 64, heap, RenderBufferFlags::VERTEX)));
        ASSERT_TRUE(buffers.back()->isValid());
    }
    const VulkanAllocatorStats stats = allocator().stats();
    // At least, not exactly: the device may hold allocations of its own besides these 3000.
    EXPECT_GE(stats.allocationCount, 3000u);
    EXPECT_LE(stats.deviceMemoryCount - before, 8u) << "small buffers must be sub-allocated";
    // Neighbouring buffers never overlap: write a distinct word through each mapping and read all back.
    for (size_t i = 1; i < buffers.size(); i += 2) {
        *static_cast<uint32_t*>(buffers[i]->map()) = uint32_t(i);
        buffers[i]->unmap();
    }
    // Reading back needs its own loop. A buffer that overlaps an earlier one does its damage when
    // it is written later, which a check right after each write would miss.
    for (size_t i = 1; i < buffers.size(); i += 2) {
        ASSERT_EQ(*static_cast<uint32_t*>(buffers[i]->map()), uint32_t(i));
        buffers[i]->unmap();
    }
    buffers.clear();
    // The bound lets up to two blocks stay allocated once all buffers are gone.
    EXPECT_LE(allocator().stats().deviceMemoryCount, before + 2) << "empty blocks are returned";
}

TEST_F(VulkanObjects, CommittedResourcesAndLargeImagesGetDedicatedMemory) {
    const uint32_t before = allocator().stats().deviceMemoryCount;
    // The last value asks for a committed resource, so even 1024 bytes get device memory of their
    // own.
    auto committed = device->createBuffer({1024, RenderHeapType::DEFAULT, RenderBufferFlags::STORAGE, true});
    // A null block marks an allocation that is not carved out of a shared block.
    EXPECT_EQ(static_cast<VulkanBuffer*>(committed.get())->allocation->block, nullptr);
    auto large =
        device->createTexture(RenderTextureDesc::Texture2D(4096, 4096, 1, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_TRUE(large->isValid());
    // The texture did not ask to be committed. Its size decides: 4096 x 4096 texels of 4 bytes are
    // 64 MiB.
    EXPECT_EQ(static_cast<VulkanTexture*>(large.get())->allocation->block, nullptr);
    // Exactly one device memory object for each of the two resources, with no shared block opened
    // on the side.
    EXPECT_EQ(allocator().stats().deviceMemoryCount, before + 2);
}

TEST_F(VulkanObjects, MappingsNestAndPointAtTheSameMemory) {
    auto buffer = device->createBuffer(RenderBufferDesc::Make(64, RenderHeapType::UPLOAD));
    auto* first = static_cast<uint8_t*>(buffer->map());
    auto* second = static_cast<uint8_t*>(buffer->map());
    ASSERT_NE(first, nullptr);
    // A nested map returns the address already in use, so pointers handed out earlier stay good
    // until the last unmap.
    EXPECT_EQ(first, second);
    buffer->unmap();
    first[3] = 42; // still mapped: one map is outstanding
    buffer->unmap();
    // The count had dropped to zero, so this is a fresh mapping. The byte written earlier must
    // still be there, since unmapping does not discard contents.
    EXPECT_EQ(static_cast<uint8_t*>(buffer->map())[3], 42);
    buffer->unmap();
}

TEST_F(VulkanObjects, MappingDeviceOnlyMemoryFailsCleanly) {
    auto buffer = device->createBuffer(RenderBufferDesc::Make(64, RenderHeapType::DEFAULT));
    VulkanBuffer* vulkanBuffer = static_cast<VulkanBuffer*>(buffer.get());
    // The heap type alone does not tell whether memory can be mapped; the flags of the memory type
    // that was really chosen do.
    const auto flags =
        allocator().memoryProperties().memoryTypes[vulkanBuffer->allocation->memoryType].propertyFlags;
    // Some devices, software ones among them, have device-local memory that the CPU can map, and
    // there the failure cannot be provoked. The skip returns from the test, so it comes before the
    // stderr capture starts.
    if (flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
        GTEST_SKIP() << "device-local memory is host-visible on this device";
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(buffer->map(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vmaMapMemory failed"), std::string::npos);
}

TEST_F(VulkanObjects, LinearPoolStacksAllocationsAndFailsCleanlyWhenFull) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    // Equal minimum and maximum counts pin the pool to a single block, so a full block cannot be
    // hidden by adding another.
    poolDesc.minBlockCount = 1;
    poolDesc.maxBlockCount = 1;
    poolDesc.useLinearAlgorithm = true;
    auto pool = device->createPool(poolDesc);
    const VkDeviceSize blockSize = allocator().poolBlockSize(static_cast<VulkanPool*>(pool.get())->vk);
    ASSERT_GT(blockSize, 0u);
    // Four buffers of this size use up the block and a fifth has no room. With a block of 4 MiB,
    // say, each would take 1 MiB.
    const uint64_t quarter = blockSize / 4;
    std::vector<std::unique_ptr<RenderBuffer>> buffers;
    for (int i = 0; i < 4; i++) {
        buffers.push_back(pool->createBuffer(RenderBufferDesc::Make(quarter, RenderHeapType::UPLOAD)));
        ASSERT_TRUE(buffers.back()->isValid()) << "allocation " << i;
    }
    const auto* a0 = static_cast<VulkanBuffer*>(buffers[0].get())->allocation;
    const auto* a1 = static_cast<VulkanBuffer*>(buffers[1].get())->allocation;
    // The linear algorithm places allocations one after another, so the second lies above the
    // first in the same device memory.
    EXPECT_LT(a0->offset, a1->offset);
    EXPECT_EQ(a0->memory, a1->memory);
    testing::internal::CaptureStderr();
    auto overflow = pool->createBuffer(RenderBufferDesc::Make(quarter, RenderHeapType::UPLOAD));
    const std::string err = testing::internal::GetCapturedStderr();
    // A failed creation still returns an object, and isValid is how the caller learns of the
    // failure.
    EXPECT_FALSE(overflow->isValid());
    EXPECT_NE(err.find("vmaCreateBuffer failed with error code"), std::string::npos);
    // Freeing the top of the stack makes room again.
    const VkDeviceSize topOffset = static_cast<VulkanBuffer*>(buffers.back().get())->allocation->offset;
    // The offset was read first because popping destroys the buffer and its allocation. The failed
    // buffer is still alive but holds no space in the pool.
    buffers.pop_back();
    auto again = pool->createBuffer(RenderBufferDesc::Make(quarter, RenderHeapType::UPLOAD));
    ASSERT_TRUE(again->isValid());
    EXPECT_EQ(static_cast<VulkanBuffer*>(again.get())->allocation->offset, topOffset);
}

TEST_F(VulkanObjects, PoolBlocksStartAtTheAskedSizeAndDoubleUpToThePreferredSize) {
    RenderPoolDesc uploadDesc;
    uploadDesc.heapType = RenderHeapType::UPLOAD;
    // The preferred size is not a constant here: a pool that asks for no size reveals it. That
    // temporary pool is gone at the end of the statement, and only the number is kept.
    const VkDeviceSize preferred =
        allocator().poolBlockSize(static_cast<VulkanPool*>(device->createPool(uploadDesc).get())->vk);
    // One row of the table: a pool with the given first block size, filled with equal buffers,
    // must end up with blockCount blocks. A first block size of 0 asks for none in particular.
    struct Case {
        const char* name;
        uint64_t firstBlockSize;
        uint64_t bufferSize;
        int bufferCount;
        uint32_t blockCount;
    };
    // A 64 KiB block holds 16 buffers of 4 KiB and the next, 128 KiB, holds 32, so 48 fit in two
    // blocks and the 49th opens a third. When the first block is half the preferred size it holds
    // one half-size buffer and later blocks two each: 1 + 2 + 2 + 2 = 7 in four blocks. Starting
    // at the preferred size, four halves fill two blocks.
    const Case cases[] = {
        {"the first block holds what it was sized for", 64 << 10, 4 << 10, 16, 1},
        {"one more takes a second block", 64 << 10, 4 << 10, 17, 2},
        {"the second block is twice the first", 64 << 10, 4 << 10, 48, 2},
        {"and then a third", 64 << 10, 4 << 10, 49, 3},
        {"blocks stop growing at the preferred size", preferred / 2, preferred / 2, 7, 4},
        {"no size asked: preferred blocks from the start", 0, preferred / 2, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderPoolDesc poolDesc;
        poolDesc.heapType = RenderHeapType::UPLOAD;
        poolDesc.useLinearAlgorithm = true;
        poolDesc.blockSize = c.firstBlockSize;
        auto pool = device->createPool(poolDesc);
        // Counted after the pool exists, so the difference covers just the blocks that the buffers
        // call for.
        const uint32_t before = allocator().stats().deviceMemoryCount;
        std::vector<std::unique_ptr<RenderBuffer>> buffers;
        for (int i = 0; i < c.bufferCount; i++) {
            buffers.push_back(
                pool->createBuffer(RenderBufferDesc::Make(c.bufferSize, RenderHeapType::UPLOAD)));
            ASSERT_TRUE(buffers.back()->isValid()) << "buffer " << i;
        }
        EXPECT_EQ(allocator().stats().deviceMemoryCount - before, c.blockCount);
        // Buffers must be gone before the pool whose blocks they occupy is destroyed at the end of
        // the pass.
        buffers.clear();
    }
}

TEST_F(VulkanObjects, AllocatorIsSafeAcrossThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; t++) {
        // The captured references stay valid because the threads are joined before the test
        // returns. The counter is atomic since all four threads may add to it.
        threads.emplace_back([&] {
            for (int i = 0; i < 200; i++) {
                auto buffer = device->createBuffer(RenderBufferDesc::Make(128, RenderHeapType::UPLOAD));
                // A failed map must not be followed by unmap, hence the continue.
                if (!buffer->isValid() || buffer->map() == nullptr) {
                    failures++;
                    continue;
                }
                buffer->unmap();
            }
        });
    }
    // Joining comes before the counter is read, so all 800 creations are included. A std::thread
    // destroyed while still joinable would also end the program.
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(VulkanObjects, TextureViewsClampLevelsAndLayers) {
    // Five levels of a 64 texel image are 64, 32, 16, 8 and 4 texels wide. The six layers set
    // below are what a single cube needs.
    auto desc = RenderTextureDesc::Texture2D(64, 64, 5, RenderFormat::R8G8B8A8_UNORM);
    desc.arraySize = 6;
    desc.flags = RenderTextureFlags::CUBE;
    auto texture = device->createTexture(desc);
    ASSERT_TRUE(texture->isValid());
    EXPECT_NE(static_cast<VulkanTexture*>(texture.get())->imageView, VK_NULL_HANDLE);
    RenderTextureViewDesc view;
    view.format = RenderFormat::R8G8B8A8_UNORM;
    view.dimension = RenderTextureViewDimension::TEXTURE_CUBE;
    view.mipSlice = 2; // covers mips 2 to 4
    auto cube = texture->createTextureView(view);
    EXPECT_NE(static_cast<VulkanTextureView*>(cube.get())->vk, VK_NULL_HANDLE);
    view.dimension = RenderTextureViewDimension::TEXTURE_2D;
    // Layers 4 and 5 are what is left of six. The mip start of 2 set for the cube view still
    // applies, as the description is reused.
    view.arrayIndex = 4;
    view.arraySize = 10; // clamped to the 2 remaining layers
    auto array = texture->createTextureView(view);
    EXPECT_NE(static_cast<VulkanTextureView*>(array.get())->vk, VK_NULL_HANDLE);
}

TEST_F(VulkanObjects, FramebufferSizeAndDepthStencilAttachment) {
    auto color = device->createTexture(RenderTextureDesc::Texture2D(40, 30, 1, RenderFormat::R8G8B8A8_UNORM,
                                                                    RenderTextureFlags::RENDER_TARGET));
    auto depth = device->createTexture(RenderTextureDesc::Texture2D(
        64, 64, 1, RenderFormat::D32_FLOAT_S8_UINT, RenderTextureFlags::DEPTH_TARGET));
    const RenderTexture* colors[1] = {color.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 1;
    auto onlyColor = device->createFramebuffer(desc);
    EXPECT_EQ(onlyColor->getWidth(), 40u);
    EXPECT_EQ(onlyColor->getHeight(), 30u);
    // The colour pointer stays set, and the count of zero is what removes the attachment.
    desc.colorAttachmentsCount = 0;
    desc.depthAttachment = depth.get();
    auto depthOnly = device->createFramebuffer(desc);
    // Without colour attachments the size has to come from the depth texture. It differs from the
    // 40 x 30 colour target, so a leftover size would show.
    EXPECT_EQ(depthOnly->getWidth(), 64u);
    auto* vulkanDepthOnly = static_cast<VulkanFramebuffer*>(depthOnly.get());
    EXPECT_NE(vulkanDepthOnly->vk, VK_NULL_HANDLE);
    EXPECT_NE(vulkanDepthOnly->ownDepthView, nullptr)
        << "depth-stencil attachments get a view of both aspects";
    // Clearing depth and stencil inside the pass records and runs cleanly.
    run([&](RenderCommandList& l) {
        // The texture has to be in the depth write layout before the pass that clears it begins.
        const RenderTextureBarrier barrier{depth.get(), RenderTextureLayout::DEPTH_WRITE};
        l.barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &barrier, 1);
        l.setFramebuffer(depthOnly.get());
        l.clearDepthStencil(true, true, 0.5f, 3);
        l.clearDepthStencil(false, false, 0.0f, 0); // nothing asked: nothing recorded
    });
}

TEST_F(VulkanObjects, RenderPassesBeginLazilyAndEndOnlyWhenNeeded) {
    auto target = device->createTexture(RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::R8G8B8A8_UNORM,
                                                                     RenderTextureFlags::RENDER_TARGET));
    auto copySource = device->createBuffer(RenderBufferDesc::Make(16, RenderHeapType::UPLOAD));
    auto copyDest = device->createBuffer(RenderBufferDesc::Make(16, RenderHeapType::DEFAULT));
    const RenderTexture* colors[1] = {target.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(desc);
    auto* vulkanList = static_cast<VulkanCommandList*>(list);
    auto* texture = static_cast<VulkanTexture*>(target.get());
    // Looks at the list's state while commands are being recorded, so the expectations inside run
    // test the recording and not what the GPU does later.
    auto open = [&] { return vulkanList->activeRenderPass != VK_NULL_HANDLE; };
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier barrier{target.get(), RenderTextureLayout::COLOR_WRITE};
        l.barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &barrier, 1);
        // Layout and stages are tracked on the texture as soon as the barrier is recorded, before
        // any submission.
        EXPECT_EQ(texture->textureLayout, RenderTextureLayout::COLOR_WRITE);
        EXPECT_EQ(texture->barrierStages, RenderBarrierStages::GRAPHICS);
        l.setFramebuffer(framebuffer.get());
        EXPECT_FALSE(open()) << "setting a framebuffer begins nothing";
        l.clearColor(0, {0, 0, 0, 1});
        EXPECT_TRUE(open()) << "the first clear begins the pass";
        l.barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, nullptr, 0);
        EXPECT_TRUE(open()) << "a barrier call without records changes nothing";
        l.clearColor(0, {1, 1, 1, 1});
        // The texture is already in this layout, yet the pass still ends: having a record in the
        // call is what counts, not a change of layout.
        l.barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &barrier, 1);
        EXPECT_FALSE(open()) << "a barrier ends the pass";
        l.clearColor(0, {1, 0, 0, 1});
        EXPECT_TRUE(open());
        // Vulkan does not allow buffer copies inside a render pass, so the list has to close it
        // first.
        l.copyBufferRegion(copyDest->at(0), copySource->at(0), 16);
        EXPECT_FALSE(open()) << "copies end the pass";
        // Opens the pass again, without which the next check would pass for the wrong reason.
        l.clearColor(0, {0, 1, 0, 1});
        l.setFramebuffer(framebuffer.get());
        EXPECT_FALSE(open()) << "setting the same framebuffer again ends the pass";
        const RenderTextureBarrier none{target.get(), RenderTextureLayout::COPY_SOURCE};
        l.barriers(RenderBarrierStages::NONE, nullptr, 0, &none, 1);
        // The stages are overwritten by the latest barrier, so GRAPHICS from the earlier ones does
        // not linger.
        EXPECT_EQ(texture->barrierStages, RenderBarrierStages::NONE);
    });
    // Checked after run because the list is ended there. A list reused for other work must not
    // start with an old framebuffer.
    EXPECT_EQ(vulkanList->targetFramebuffer, nullptr) << "end forgets the target";
}

TEST_F(VulkanObjects, PipelinesOtherThanRayTracingAnswerProgramZero) {
    auto cs = shader(spv_fill_comp, sizeof(spv_fill_comp));
    const RenderDescriptorRange range{RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0};
    RenderDescriptorSetDesc setDesc{&range, 1};
    const RenderPushConstantRange push{0, 0, 0, 12, RenderShaderStageFlags::COMPUTE};
    auto layout = device->createPipelineLayout({&push, 1, &setDesc, 1});
    auto pipeline = device->createComputePipeline({layout.get(), cs.get()});
    // Any name gives 0 here, whereas a ray-tracing pipeline answers RenderUnknownProgramIndex for
    // a name it does not have.
    EXPECT_EQ(pipeline->getProgram("anything").programIndex, 0u);
}

// Depth variants hold no native pipeline of their own (what keeps the renderer's uber pipelines to two
// compiled ones); a variant of a pipeline without dynamic depth state is compiled in full, and a variant
// going leaves its base's pipeline in place (validation reports a pipeline destroyed twice).
TEST_F(VulkanObjects, DepthVariantsShareTheirBasesNativePipeline) {
    // Sharing relies on setting depth state while recording, so the test requires the capability.
    ASSERT_TRUE(device->getCapabilities().dynamicDepthState);
    const SolidTriangle triangle = makeSolidTriangle(*device);
    // One description is changed step by step, so each pipeline inherits the settings made before
    // it. The first has fixed depth state, the second turns on dynamic depth, and the last two
    // differ from each other only in the base they name.
    RenderGraphicsPipelineDesc desc = solidTriangleDesc(triangle);
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    auto fixed = device->createGraphicsPipeline(desc);
    desc.dynamicDepthEnabled = true;
    auto base = device->createGraphicsPipeline(desc);
    desc.depthEnabled = true;
    desc.depthFunction = RenderComparisonFunction::LESS;
    desc.depthVariantOf = base.get();
    auto variant = device->createGraphicsPipeline(desc);
    desc.depthVariantOf = fixed.get();
    auto ofFixed = device->createGraphicsPipeline(desc);
    auto vk = [](const std::unique_ptr<RenderPipeline>& p) {
        return static_cast<VulkanPipeline*>(p.get())->vk;
    };
    ASSERT_NE(vk(base), VK_NULL_HANDLE);
    EXPECT_EQ(vk(variant), vk(base));
    EXPECT_NE(vk(ofFixed), VK_NULL_HANDLE);
    // The fixed pipeline has its depth state compiled in, so its handle cannot serve a variant
    // with another depth test.
    EXPECT_NE(vk(ofFixed), vk(fixed));
    // The base is destroyed after its variant, and the compiled variant before its own base.
    variant.reset();
    // The two bases are left to the end of the scope, after both variants are gone.
    ofFixed.reset();
}

TEST_F(VulkanObjects, DeviceDescriptionAndCapabilitiesOfTheSoftwareAdapter) {
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    ASSERT_FALSE(renderInterface->getDeviceNames().empty());
    // The fixture's device must be the first adapter listed.
    EXPECT_EQ(device->getDescription().name, renderInterface->getDeviceNames().front());
    EXPECT_EQ(device->getDescription().type, RenderDeviceType::CPU);
    EXPECT_TRUE(device->getCapabilities().resolveModes);
    EXPECT_TRUE(device->getCapabilities().triangleFan);
    EXPECT_GT(device->getCapabilities().maxTextureSize, 0u);
    // The preference follows from the memory size alone, so it is checked against the same
    // comparison and not a fixed value.
    EXPECT_EQ(device->getCapabilities().preferHDR,
              device->getDescription().dedicatedVideoMemory > RenderPreferHDRMemoryThreshold);
    EXPECT_EQ(device->getExtendedFeatures(), 0u);
    EXPECT_TRUE(device->getSampleCountsSupported(RenderFormat::D32_FLOAT) & 1);
    // A name no adapter has falls back to the best adapter.
    auto other = renderInterface->createDevice("no such adapter");
    ASSERT_NE(other, nullptr);
    // The fallback must pick the adapter the fixture got. Both devices are alive at the same time
    // here.
    EXPECT_EQ(other->getDescription().name, device->getDescription().name);
}

} // namespace
} // namespace rhi::test
