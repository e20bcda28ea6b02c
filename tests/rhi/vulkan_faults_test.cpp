// Failures the backend must survive: failed submissions, descriptor sets without native sets, unknown
// ray-tracing programs, and waits on queues of every kind.
#include "vulkan_test_support.h"

#include "rhi/vulkan/vulkan_commands.h"
#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_pipelines.h"

#include <future>

namespace rhi::test {
namespace {

// Makes Vulkan calls fail by swapping entries in the device's hooks table, then checks the text on
// stderr and the state left behind. Each hook is put back right after the call under test, because
// the rest of the test needs the real function. The device, list, queue and fence come from the
// base fixture and are shared with its run helper. The later tests use no hooks: they pass bad
// indices or names, or chain submissions across queues.
class VulkanFaults : public VulkanTest {
protected:
    // The cast is unchecked, so it holds only while the fixture's device comes from the Vulkan
    // backend.
    VulkanDevice& vulkanDevice() { return *static_cast<VulkanDevice*>(device); }
};

// Returns without touching the VkFence, so nothing on the GPU will signal it. The signature and
// calling convention must match vkQueueSubmit, since the hook takes either one.
VKAPI_ATTR VkResult VKAPI_CALL failingSubmit(VkQueue, uint32_t, const VkSubmitInfo*, VkFence) {
    return VK_ERROR_DEVICE_LOST;
}

// Leaves the output handle unwritten, as the caller may use it only after a success code.
VKAPI_ATTR VkResult VKAPI_CALL failingDescriptorPool(VkDevice, const VkDescriptorPoolCreateInfo*,
                                                     const VkAllocationCallbacks*, VkDescriptorPool*) {
    return VK_ERROR_OUT_OF_POOL_MEMORY;
}

TEST_F(VulkanFaults, FailedSubmitDoesNotLeaveTheFenceWaitHanging) {
    list->begin();
    list->end();
    vulkanDevice().hooks.queueSubmit = failingSubmit;
    testing::internal::CaptureStderr();
    queue->executeCommandList(list, fence);
    // Restored before the wait and before run, which needs a submission that really reaches the
    // queue.
    vulkanDevice().hooks.queueSubmit = vkQueueSubmit;
    // The async policy forces a real thread. With the default policy the call could be deferred,
    // and wait_for would then report deferred instead of ready.
    auto waited = std::async(std::launch::async, [] { queue->waitForCommandFence(fence); });
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "fence wait hangs";
    const std::string err = testing::internal::GetCapturedStderr();
    // VK_ERROR_DEVICE_LOST is -4, which reads as 0xFFFFFFFC when printed as an unsigned 32-bit
    // number.
    EXPECT_NE(err.find("vkQueueSubmit failed with error code 0xFFFFFFFC."), std::string::npos) << err;
    // The same fence serves the next (successful) submission.
    run([](RenderCommandList&) {});
    EXPECT_FALSE(static_cast<VulkanCommandFence*>(fence)->submitted);
}

TEST_F(VulkanFaults, WritesToASetWithoutNativeSetAreSkippedWithOneMessage) {
    // The hook has to be in place before createDescriptorSet, which is where the pool gets
    // created.
    vulkanDevice().hooks.createDescriptorPool = failingDescriptorPool;
    testing::internal::CaptureStderr();
    // Descriptor indices run on across the ranges: the two textures take 0 and 1, so the constant
    // buffer is index 2 although its binding is 1.
    const RenderDescriptorRange ranges[2] = {{RenderDescriptorRangeType::TEXTURE, 2, 0},
                                             {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 1}};
    auto set = device->createDescriptorSet({ranges, 2});
    vulkanDevice().hooks.createDescriptorPool = vkCreateDescriptorPool;
    auto texture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
    auto buffer = device->createBuffer(
        RenderBufferDesc::Make(256, RenderHeapType::UPLOAD, RenderBufferFlags::CONSTANT));
    set->setTexture(0, texture.get(), RenderTextureLayout::SHADER_READ);
    set->setTexture(1, texture.get(), RenderTextureLayout::SHADER_READ);
    set->setBuffer(2, buffer.get());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vkCreateDescriptorPool failed with error code"), std::string::npos);
    const std::string skipped = "descriptor writes are skipped";
    const size_t first = err.find(skipped);
    ASSERT_NE(first, std::string::npos) << err;
    // Three writes were made, so a second match after the first would mean that the set does not
    // remember having reported.
    EXPECT_EQ(err.find(skipped, first + 1), std::string::npos) << "one message per set, not per write";
}

TEST_F(VulkanFaults, DescriptorIndexOutsideTheSetIsRefused) {
    const RenderDescriptorRange range{RenderDescriptorRangeType::TEXTURE, 2, 0};
    auto set = device->createDescriptorSet({&range, 1});
    auto texture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
    testing::internal::CaptureStderr();
    // The range holds two descriptors, 0 and 1, which makes 2 the first index past the end.
    set->setTexture(2, texture.get(), RenderTextureLayout::SHADER_READ);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("outside the set"), std::string::npos);
}

TEST_F(VulkanFaults, UnknownRaytracingProgramIsAnErrorNotACrash) {
    using T = RenderRaytracingPipelineLibrarySymbolType;
    const RenderRaytracingPipelineLibrarySymbol symbols[2] = {{"rgen", T::RAYGEN}, {"chit", T::CLOSEST_HIT}};
    const RenderRaytracingPipelineLibrary library{nullptr, symbols, 2};
    const RenderRaytracingPipelineHitGroup hitGroup{"hits", "chit"};
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    desc.hitGroups = &hitGroup;
    desc.hitGroupsCount = 1;
    testing::internal::CaptureStderr();
    auto pipeline = device->createRaytracingPipeline(desc, nullptr);
    // The ray generation symbol takes index 0 and the hit group index 1. The closest-hit symbol is
    // reached through its group and takes no index of its own, or "hits" would be 2.
    EXPECT_EQ(pipeline->getProgram("hits").programIndex, 1u);
    EXPECT_EQ(pipeline->getProgram("missing").programIndex, RenderUnknownProgramIndex);
    // A table naming that index is refused instead of reading past the group handles.
    const RenderPipelineProgram unknown{RenderUnknownProgramIndex};
    RenderShaderBindingGroups groups;
    groups.rayGen = {&unknown, 1};
    RenderShaderBindingTableInfo table;
    device->setShaderBindingTableInfo(table, groups, pipeline.get(), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no program named missing"), std::string::npos) << err;
    // The refusal shows as a table without data; setShaderBindingTableInfo has no return value
    // checked here.
    EXPECT_TRUE(table.tableBufferData.empty());
}

TEST_F(VulkanFaults, SemaphoreWaitsOnComputeAndCopyQueues) {
    auto computeQueue = device->createCommandQueue(RenderCommandListType::COMPUTE);
    auto copyQueue = device->createCommandQueue(RenderCommandListType::COPY);
    auto computeList = computeQueue->createCommandList();
    auto copyList = copyQueue->createCommandList();
    auto toCompute = device->createCommandSemaphore();
    auto toCopy = device->createCommandSemaphore();
    auto computeFence = device->createCommandFence();
    auto copyFence = device->createCommandFence();
    list->begin();
    list->end();
    computeList->begin();
    computeList->end();
    copyList->begin();
    copyList->end();
    // executeCommandLists takes arrays of pointers, so each single object needs a named pointer
    // whose address can be passed.
    RenderCommandSemaphore* s1 = toCompute.get();
    RenderCommandSemaphore* s2 = toCopy.get();
    const RenderCommandList* direct = list;
    const RenderCommandList* compute = computeList.get();
    const RenderCommandList* copy = copyList.get();
    // The submissions form a chain: direct signals s1, compute waits for s1 and signals s2, copy
    // waits for s2. The order of the calls matters, because a binary semaphore's signal must be
    // submitted before the wait on it. The lists are empty, so only the synchronisation is
    // exercised.
    queue->executeCommandLists(&direct, 1, nullptr, 0, &s1, 1, fence);
    computeQueue->executeCommandLists(&compute, 1, &s1, 1, &s2, 1, computeFence.get());
    copyQueue->executeCommandLists(&copy, 1, &s2, 1, nullptr, 0, copyFence.get());
    // All three fences are waited for before the local lists, semaphores and fences are destroyed,
    // which Vulkan forbids while a queue still uses them.
    queue->waitForCommandFence(fence);
    computeQueue->waitForCommandFence(computeFence.get());
    copyQueue->waitForCommandFence(copyFence.get());
}

} // namespace
} // namespace rhi::test
