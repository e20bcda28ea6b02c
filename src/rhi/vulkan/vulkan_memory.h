// Device-memory allocator of the Vulkan backend.
//
// Terms: a block is one vkAllocateMemory of a memory type that many resources share; an allocation is a
// range of a block, or a dedicated vkAllocateMemory of its own (committed resources, large images, and
// resources the driver wants alone). Sub-allocation keeps the number of device memory objects small, far
// below maxMemoryAllocationCount, however many resources exist.
//
// Memory type choice: a type must have every required property; among those, the one missing the fewest
// preferred properties (and having the fewest unwanted ones) wins, the lowest index on a tie. Host access
// (sequential write for uploads, random access for readback) requires host-visible, coherent memory.
//
// Pools: a custom pool holds blocks of one memory type between a minimum and maximum count (0 = no limit),
// the first of a size the pool's owner may choose and each later one twice the last, up to the preferred
// size (a pool of small buffers then holds memory in proportion to them), and places allocations first-fit,
// or with the linear algorithm as a stack (bump offset, freed from the top, reset when empty). Mapping nests:
// a block is mapped once while any of its allocations is mapped. Every entry point is thread-safe (one
// mutex); failure returns a Vulkan error code and changes nothing.
#pragma once

#include <volk.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace rhi {

enum class VulkanMemoryUsage : uint32_t { UNKNOWN, AUTO };

enum VulkanAllocationFlagBits : uint32_t {
    VulkanAllocationHostSequentialWrite = 0x1,
    VulkanAllocationHostRandom = 0x2,
    VulkanAllocationDedicated = 0x4,
};

struct VulkanMemoryPool;

struct VulkanAllocationRequest {
    VulkanMemoryUsage usage = VulkanMemoryUsage::UNKNOWN;
    uint32_t flags = 0;
    VkMemoryPropertyFlags requiredFlags = 0;
    VkMemoryPropertyFlags preferredFlags = 0;
    VulkanMemoryPool* pool = nullptr;
};

// Index of the memory type to use for a resource that may live in `memoryTypeBits`, or -1.
int chooseVulkanMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t memoryTypeBits,
                           const VulkanAllocationRequest& request);

struct VulkanMemoryBlock;

struct VulkanAllocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;
    VulkanMemoryBlock* block = nullptr; // null for a dedicated allocation
    VulkanMemoryPool* pool = nullptr;
    VkDeviceSize rangeOffset = 0; // range taken from the block, alignment padding included
    VkDeviceSize rangeSize = 0;
    uint32_t mapCount = 0;
    void* dedicatedMapping = nullptr;
};

struct VulkanAllocatorStats {
    uint32_t deviceMemoryCount = 0; // live vkAllocateMemory objects
    uint32_t allocationCount = 0;
    uint32_t blockCount = 0;
};

class VulkanMemoryAllocator {
public:
    VulkanMemoryAllocator(VkPhysicalDevice physicalDevice, VkDevice device, bool bufferDeviceAddress);
    ~VulkanMemoryAllocator();
    VulkanMemoryAllocator(const VulkanMemoryAllocator&) = delete;
    VulkanMemoryAllocator& operator=(const VulkanMemoryAllocator&) = delete;

    VkResult findMemoryTypeIndex(uint32_t memoryTypeBits, const VulkanAllocationRequest& request,
                                 uint32_t* memoryTypeIndex) const;
    VkResult createBuffer(const VkBufferCreateInfo& info, const VulkanAllocationRequest& request,
                          VkDeviceSize minAlignment, VkBuffer* buffer, VulkanAllocation** allocation);
    VkResult createImage(const VkImageCreateInfo& info, const VulkanAllocationRequest& request,
                         VkImage* image, VulkanAllocation** allocation);
    void destroyBuffer(VkBuffer buffer, VulkanAllocation* allocation);
    void destroyImage(VkImage image, VulkanAllocation* allocation);

    VkResult map(VulkanAllocation* allocation, void** data);
    void unmap(VulkanAllocation* allocation);

    // `firstBlockSize` 0: every block has the memory type's preferred size; otherwise blocks start at that
    // size and double up to the preferred size.
    VkResult createPool(uint32_t memoryTypeIndex, bool linear, uint32_t minBlockCount, uint32_t maxBlockCount,
                        VkDeviceSize firstBlockSize, VulkanMemoryPool** pool);
    void destroyPool(VulkanMemoryPool* pool);

    VulkanAllocatorStats stats() const;
    const VkPhysicalDeviceMemoryProperties& memoryProperties() const { return memoryProperties_; }

    // Size of the first block of a custom pool (0 for null).
    VkDeviceSize poolBlockSize(const VulkanMemoryPool* pool) const;
    // Size of the blocks of a memory type's default pool.
    VkDeviceSize preferredBlockSize(uint32_t memoryTypeIndex) const;

private:
    // The helpers below expect the mutex to be held.
    VkResult allocate(const VkMemoryRequirements& requirements, bool prefersDedicated,
                      const VulkanAllocationRequest& request, VulkanAllocation** allocation);
    VkResult allocateFromPool(VulkanMemoryPool& pool, VkDeviceSize size, VkDeviceSize alignment,
                              VulkanAllocation** allocation);
    VkResult allocateDedicated(uint32_t memoryType, VkDeviceSize size, VulkanMemoryPool* pool,
                               VulkanAllocation** allocation);
    static VkDeviceSize nextBlockSize(const VulkanMemoryPool& pool);
    VkResult allocateDeviceMemory(uint32_t memoryType, VkDeviceSize size, VkDeviceMemory* memory);
    void release(VulkanAllocation* allocation);
    void releaseLocked(VulkanAllocation* allocation);
    void unmapLocked(VulkanAllocation* allocation);

    VkPhysicalDevice physicalDevice_;
    VkDevice device_;
    bool bufferDeviceAddress_;
    VkPhysicalDeviceMemoryProperties memoryProperties_{};
    VkDeviceSize bufferImageGranularity_ = 1;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<VulkanMemoryPool>> defaultPools_; // one per memory type
    uint32_t deviceMemoryCount_ = 0;
    uint32_t allocationCount_ = 0;
};

} // namespace rhi
