// Shared plumbing of the Vulkan backend: the loader header, error lines, alignment and the per-thread
// scratch vectors that keep recording and creation free of allocations once they have grown.
#pragma once

#include <volk.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace rhi {

// One line on standard error naming the failed call, e.g. "vkCreateFence failed with error code 0x%X.\n".
inline void reportVulkanFailure(const char* call, VkResult result) {
    std::fprintf(stderr, "%s failed with error code 0x%X.\n", call, unsigned(result));
}

constexpr uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

// A vector private to the calling thread, one per (T, Tag) pair. Callers clear it at the start of each
// use and never shrink it, so steady-state work reuses its storage; it is freed when the thread ends.
template <typename T, int Tag> std::vector<T>& scratchVector() {
    thread_local std::vector<T> vector;
    return vector;
}

// Tags of the scratch vectors; one per operation that hands a temporary array to the API.
enum ScratchTag : int {
    ScratchBufferBarriers,
    ScratchImageBarriers,
    ScratchVertexBuffers,
    ScratchVertexOffsets,
    ScratchViewports,
    ScratchScissors,
    ScratchColorClearRects,
    ScratchDepthClearRects,
    ScratchCopyRegions,
    ScratchResolveRegions,
    ScratchWaitSemaphores,
    ScratchSignalSemaphores,
    ScratchCommandBuffers,
    ScratchWaitStages,
    ScratchPresentSemaphores,
    ScratchImmutableSamplers,
    ScratchBindingFlags,
    ScratchPoolSizes,
    ScratchSetLayouts,
    ScratchAttachments,
    ScratchColorReferences,
    ScratchPipelineStages,
    ScratchVertexBindings,
    ScratchVertexAttributes,
    ScratchSampleLocations,
    ScratchBlendAttachments,
    ScratchDynamicStates,
    ScratchColorFormats,
    ScratchGroupHandles,
    ScratchGeometries,
    ScratchBuildRanges,
};

} // namespace rhi
