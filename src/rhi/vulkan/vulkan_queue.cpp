/*
 * Submits command lists to Vulkan queues and wraps the fences, semaphores and timestamp query
 * pools that go with them. A queue object borrows its native queue from the device when built and
 * hands it back when destroyed. A fence's `submitted` flag ties submission to waiting: a
 * successful submission sets it, and a completed wait clears it so that the fence can be used
 * again. Vulkan failures are reported rather than thrown, so a failed object lives on with a null
 * handle that its destructor skips.
 */
#include "rhi/vulkan/vulkan_commands.h"

#include <atomic>

#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_swap_chain.h"
#include "rhi/vulkan/vulkan_translate.h"

namespace rhi {

// The create info sets no flags, so the fence starts unsignalled and must be carried by a
// submission before a wait on it can end.
VulkanCommandFence::VulkanCommandFence(VulkanDevice* device) : device(device) {
    VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    const VkResult result = vkCreateFence(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateFence", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFence(device->vk, vk, nullptr);
    }
}

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice* device) : device(device) {
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    const VkResult result = vkCreateSemaphore(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateSemaphore", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySemaphore(device->vk, vk, nullptr);
    }
}

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type)
    : device(device), type(type) {
    // The device chooses the family and index and writes both through the pointers; the destructor
    // needs the same pair to detach. The returned reference is kept as a pointer, so the device's
    // queue entry must stay in place as long as this object lives.
    queue = &device->attachCommandQueue(this, type, &familyIndex, &queueIndex);
}

VulkanCommandQueue::~VulkanCommandQueue() {
    device->detachCommandQueue(this, familyIndex, queueIndex);
}

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() {
    return std::make_unique<VulkanCommandList>(this);
}

std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<VulkanSwapChain>(this, desc);
}

// Packs all lists into one batch: every wait semaphore comes before the whole batch, and the
// signals and the fence fire once all of it has finished. The lists go to the queue in array
// order.
void VulkanCommandQueue::executeCommandLists(const RenderCommandList** commandLists,
                                             uint32_t commandListCount,
                                             RenderCommandSemaphore** waitSemaphores,
                                             uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore** signalSemaphores,
                                             uint32_t signalSemaphoreCount, RenderCommandFence* signalFence) {
    // These are references to reused storage, so they are cleared before filling; otherwise
    // handles from an earlier call could be submitted again. The second template argument keeps
    // waits and signals apart, which share an element type.
    auto& waits = scratchVector<VkSemaphore, ScratchWaitSemaphores>();
    auto& signals = scratchVector<VkSemaphore, ScratchSignalSemaphores>();
    auto& buffers = scratchVector<VkCommandBuffer, ScratchCommandBuffers>();
    auto& stages = scratchVector<VkPipelineStageFlags, ScratchWaitStages>();
    waits.clear();
    signals.clear();
    buffers.clear();
    stages.clear();
    // The colour-output stage exists only on graphics families; compute and copy queues wait at a stage
    // their family supports.
    const VkPipelineStageFlags waitStage =
        semaphoreWaitStage(device->queueFamilyProperties[familyIndex].queueFlags);
    // Vulkan reads one stage mask for each wait semaphore, so both vectors must grow together: two
    // semaphores give two equal masks.
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waits.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
        stages.push_back(waitStage);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        signals.push_back(static_cast<VulkanCommandSemaphore*>(signalSemaphores[i])->vk);
    }
    for (uint32_t i = 0; i < commandListCount; i++) {
        buffers.push_back(static_cast<const VulkanCommandList*>(commandLists[i])->vk);
    }
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    info.waitSemaphoreCount = uint32_t(waits.size());
    info.pWaitSemaphores = waits.empty() ? nullptr : waits.data();
    info.pWaitDstStageMask = stages.empty() ? nullptr : stages.data();
    info.commandBufferCount = uint32_t(buffers.size());
    info.pCommandBuffers = buffers.empty() ? nullptr : buffers.data();
    info.signalSemaphoreCount = uint32_t(signals.size());
    info.pSignalSemaphores = signals.empty() ? nullptr : signals.data();
    auto* fence = static_cast<VulkanCommandFence*>(signalFence);
    VkResult result;
    {
        // Vulkan forbids concurrent use of one queue. The mutex is reached through the device's
        // queue entry, so queue objects attached to the same entry exclude each other. The lock
        // ends before any failure is reported.
        std::lock_guard lock(*queue->mutex);
        result =
            device->hooks.queueSubmit(queue->queue, 1, &info, fence != nullptr ? fence->vk : VK_NULL_HANDLE);
    }
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkQueueSubmit", result);
        return;
    }
    // Set only after the submission succeeded, because waitForCommandFence takes the flag as proof
    // that a signal will come.
    if (fence != nullptr) {
        fence->submitted = true;
    }
}

// Blocks without a timeout and then makes the fence ready for its next submission. One wait uses
// up one submission: a second call without a new submission returns at once.
void VulkanCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    auto* f = static_cast<VulkanCommandFence*>(fence);
    if (!f->submitted) {
        // No submission will ever signal it (its submission failed or never happened): waiting would hang.
        std::fprintf(stderr, "Fence wait skipped: no submission is pending on the fence.\n");
        return;
    }
    VkResult result = vkWaitForFences(device->vk, 1, &f->vk, VK_TRUE, UINT64_MAX);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkWaitForFences", result);
        return;
    }
    // The reset must come after the wait, since a fence still in use by a queue may not be reset,
    // and before the next submission, which needs an unsignalled fence. If either call fails,
    // `submitted` stays true.
    result = vkResetFences(device->vk, 1, &f->vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkResetFences", result);
        return;
    }
    f->submitted = false;
}

VulkanQueryPool::VulkanQueryPool(VulkanDevice* device, uint32_t queryCount) : device(device) {
    // Timestamps are written on the direct queue. Where its family keeps no bits of them, or the device
    // gives no length of a tick, they say nothing: the pool is left empty, as one whose creation failed,
    // so its users measure nothing. Said once, however many pools are asked for.
    const float period = device->physicalDeviceProperties.limits.timestampPeriod;
    const uint32_t family = device->familyIndexFor(RenderCommandListType::DIRECT);
    // A family index outside the property list counts as zero valid bits and so takes the unusable
    // path.
    const uint32_t validBits = family < device->queueFamilyProperties.size()
                                   ? device->queueFamilyProperties[family].timestampValidBits
                                   : 0;
    if (!timestampsUsable(period, validBits)) {
        static std::atomic<bool> reported{false};
        // The exchange returns the old value, so only one caller sees false and prints, even when
        // pools are created on several threads.
        if (!reported.exchange(true)) {
            std::fprintf(stderr,
                         "The device writes no usable GPU timestamps (timestamp period %g ns, %u valid bits "
                         "on the direct queue): GPU times are not measured.\n",
                         double(period), validBits);
        }
        return;
    }
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = queryCount;
    const VkResult result = vkCreateQueryPool(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateQueryPool", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Sized only once the pool exists: an empty vector is what tells queryResults that there is
    // nothing to read.
    results.resize(queryCount);
}

VulkanQueryPool::~VulkanQueryPool() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyQueryPool(device->vk, vk, nullptr);
    }
}

// Fetches every query without waiting. Vulkan answers VK_NOT_READY while any of them is
// unavailable, and that is reported like an error, so call this after the work that writes the
// timestamps has finished.
void VulkanQueryPool::queryResults() {
    if (results.empty()) {
        return;
    }
    const VkResult result =
        vkGetQueryPoolResults(device->vk, vk, 0, uint32_t(results.size()), results.size() * sizeof(uint64_t),
                              results.data(), sizeof(uint64_t), VK_QUERY_RESULT_64_BIT);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkGetQueryPoolResults", result);
        return;
    }
    const float period = device->physicalDeviceProperties.limits.timestampPeriod;
    // Converts in place. The period is in nanoseconds per tick, so at 2.5 a count of 1000 becomes
    // 2500 ns. Each successful fetch first overwrites the vector with raw ticks, so no value is
    // scaled twice.
    for (uint64_t& value : results) {
        value = timestampTicksToNanoseconds(value, period);
    }
}

} // namespace rhi
