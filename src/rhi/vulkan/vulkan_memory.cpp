/*
 * Hands out Vulkan device memory for buffers and images, either as ranges inside larger shared
 * blocks or as a memory object of their own. Creation asks the driver for the resource's
 * requirements, picks a memory type, places the range and binds it; destruction runs the same path
 * backwards and may give an emptied block back to the driver. Each memory type has a default pool,
 * and callers can add custom ones that use first-fit or linear placement. Pools, blocks, map
 * counts and counters are shared state under one mutex: the public entry points take it, while the
 * allocation helpers and the functions ending in Locked expect it to be held already.
 */
#include "rhi/vulkan/vulkan_memory.h"

#include "rhi/vulkan/vulkan_common.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace rhi {

// One VkDeviceMemory object shared by several allocations. Allocations keep a raw pointer to their
// block, so blocks live behind unique_ptr and keep their address when the pool's vector grows or
// loses an element.
struct VulkanMemoryBlock {
    struct Range {
        VkDeviceSize offset;
        VkDeviceSize size;
    };
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    std::vector<Range> freeRanges; // sorted by offset, never adjacent (first-fit pools)
    VkDeviceSize linearTop = 0;    // linear pools: end of the last live allocation
    // Allocations placed here and not yet released. Reaching zero makes the block a candidate for
    // being freed.
    uint32_t liveCount = 0;
    // Sum of the map counts of the allocations in this block. The memory stays mapped while this
    // is above zero, because Vulkan doesn't allow a memory object to be mapped twice.
    uint32_t mapCount = 0;
    void* mapping = nullptr;
};

// A growing list of blocks of a single memory type. Default pools leave the limits and
// `firstBlockSize` at zero; createPool fills them for custom ones.
struct VulkanMemoryPool {
    uint32_t memoryType = 0;
    bool linear = false;
    bool custom = false;
    uint32_t minBlockCount = 0;
    // Zero means no limit.
    uint32_t maxBlockCount = 0;
    VkDeviceSize firstBlockSize = 0; // custom pools: blocks double from this size up to `blockSize`
    VkDeviceSize blockSize = 0;
    std::vector<std::unique_ptr<VulkanMemoryBlock>> blocks;
};

// Filters the types by the resource's bits and the required flags, then takes the cheapest: one
// point for each preferred flag that is missing and one for each unwanted flag that is present.
// Returns -1 when no type qualifies. Unwanted flags only add cost, so such a type is still chosen
// if nothing cheaper fits.
int chooseVulkanMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t memoryTypeBits,
                           const VulkanAllocationRequest& request) {
    VkMemoryPropertyFlags required = request.requiredFlags;
    VkMemoryPropertyFlags preferred = request.preferredFlags;
    VkMemoryPropertyFlags unwanted =
        VK_MEMORY_PROPERTY_PROTECTED_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
    const bool hostAccess =
        (request.flags & (VulkanAllocationHostSequentialWrite | VulkanAllocationHostRandom)) != 0;
    if (hostAccess) {
        // We never flush: mapped memory must be coherent.
        required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        // Random access includes reads, which are slow on uncached memory. Cached is only
        // preferred, so a coherent type without it still qualifies at a cost of 1.
        if (request.flags & VulkanAllocationHostRandom) {
            preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        }
    } else if (request.usage == VulkanMemoryUsage::AUTO) {
        preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        // Keeps GPU-only resources out of host-visible memory where possible. With no extra flags
        // in the request, a plain device-local type costs 0, one that is device-local and
        // host-visible costs 1, and a host-visible type that isn't device-local costs 2.
        if (!(required & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
            unwanted |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        }
    }
    // A flag the caller asked for must not count against a type, for example lazily allocated
    // memory requested for a transient attachment.
    unwanted &= ~(required | preferred);
    int best = -1;
    int bestCost = 0;
    for (uint32_t i = 0; i < properties.memoryTypeCount; i++) {
        if (!(memoryTypeBits & (1u << i))) {
            continue;
        }
        const VkMemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
        if ((flags & required) != required) {
            continue;
        }
        const int cost = std::popcount(preferred & ~flags) + std::popcount(flags & unwanted);
        // The strict comparison keeps the lowest index on a tie, which follows the order in which
        // the driver lists its types.
        if (best < 0 || cost < bestCost) {
            best = int(i);
            bestCost = cost;
        }
    }
    return best;
}

VulkanMemoryAllocator::VulkanMemoryAllocator(VkPhysicalDevice physicalDevice, VkDevice device,
                                             bool bufferDeviceAddress)
    : physicalDevice_(physicalDevice), device_(device), bufferDeviceAddress_(bufferDeviceAddress) {
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties_);
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physicalDevice, &properties);
    // At least 1, since this value is later used as an alignment.
    bufferImageGranularity_ = std::max<VkDeviceSize>(1, properties.limits.bufferImageGranularity);
    defaultPools_.resize(memoryProperties_.memoryTypeCount);
    for (uint32_t i = 0; i < memoryProperties_.memoryTypeCount; i++) {
        // Only the pool records are made here. Blocks are allocated when the first resource needs
        // one.
        defaultPools_[i] = std::make_unique<VulkanMemoryPool>();
        defaultPools_[i]->memoryType = i;
        defaultPools_[i]->blockSize = preferredBlockSize(i);
    }
}

// Walks the default pools only. Custom pools have to go through destroyPool and dedicated
// allocations through release before this runs, and the device must still exist. No lock is taken,
// so no other thread may be using the allocator.
VulkanMemoryAllocator::~VulkanMemoryAllocator() {
    for (auto& pool : defaultPools_) {
        for (auto& block : pool->blocks) {
            if (block->mapping) {
                vkUnmapMemory(device_, block->memory);
            }
            vkFreeMemory(device_, block->memory, nullptr);
        }
    }
}

// Full block size for a memory type, scaled down on small heaps so that one block can't take up
// much of the heap. A 256 MiB heap gives 32 MiB blocks, an 8 GiB heap gives 64 MiB, and the result
// doesn't go below 1 MiB.
VkDeviceSize VulkanMemoryAllocator::preferredBlockSize(uint32_t memoryTypeIndex) const {
    const VkDeviceSize heapSize =
        memoryProperties_.memoryHeaps[memoryProperties_.memoryTypes[memoryTypeIndex].heapIndex].size;
    constexpr VkDeviceSize largeBlock = 64ull << 20;
    return heapSize <= (1ull << 30) ? std::max<VkDeviceSize>(heapSize / 8, 1 << 20) : largeBlock;
}

VkDeviceSize VulkanMemoryAllocator::poolBlockSize(const VulkanMemoryPool* pool) const {
    return pool != nullptr ? pool->firstBlockSize : 0;
}

// Size of the next block, derived from how many blocks the pool holds now. Since releases shrink
// that count, a pool that has drained starts again with smaller blocks.
VkDeviceSize VulkanMemoryAllocator::nextBlockSize(const VulkanMemoryPool& pool) {
    const size_t count = pool.blocks.size();
    if (!pool.custom) {
        // Default pools start with small blocks and grow to the preferred size as they fill.
        const size_t shift = 3 - std::min<size_t>(count, 3);
        // With a 64 MiB preferred size the blocks come out as 8, 16, 32 and then 64 MiB.
        return std::max<VkDeviceSize>(pool.blockSize >> shift, 1 << 20);
    }
    // Starting from 4 MiB with a 64 MiB limit, this gives 4, 8, 16, 32, 64, 64. A first size above
    // the limit isn't cut down: the loop doesn't run and each block gets that first size.
    VkDeviceSize size = pool.firstBlockSize;
    for (size_t i = 0; i < count && size < pool.blockSize; i++) {
        size *= 2;
    }
    return std::min(size, std::max(pool.blockSize, pool.firstBlockSize));
}

VkResult VulkanMemoryAllocator::findMemoryTypeIndex(uint32_t memoryTypeBits,
                                                    const VulkanAllocationRequest& request,
                                                    uint32_t* memoryTypeIndex) const {
    const int index = chooseVulkanMemoryType(memoryProperties_, memoryTypeBits, request);
    if (index < 0) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    *memoryTypeIndex = uint32_t(index);
    return VK_SUCCESS;
}

// Single place where device memory is obtained, so `deviceMemoryCount_` rises here and each
// release path lowers it after vkFreeMemory. The caller holds the mutex.
VkResult VulkanMemoryAllocator::allocateDeviceMemory(uint32_t memoryType, VkDeviceSize size,
                                                     VkDeviceMemory* memory) {
    VkMemoryAllocateFlagsInfo flagsInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // Vulkan requires this flag on memory bound to a buffer whose device address is used. A block
    // can't know which buffers it will receive, so the flag goes on every allocation once the
    // feature is on.
    info.pNext = bufferDeviceAddress_ ? &flagsInfo : nullptr;
    info.allocationSize = size;
    info.memoryTypeIndex = memoryType;
    const VkResult result = vkAllocateMemory(device_, &info, nullptr, memory);
    if (result == VK_SUCCESS) {
        deviceMemoryCount_++;
    }
    return result;
}

// Gives the allocation its own memory object. `block` stays null, and that is how map, unmap and
// release recognise this kind. The offset is 0, and a custom pool contributes only its memory
// type, not its blocks.
VkResult VulkanMemoryAllocator::allocateDedicated(uint32_t memoryType, VkDeviceSize size,
                                                  VulkanMemoryPool* pool, VulkanAllocation** allocation) {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    const VkResult result = allocateDeviceMemory(memoryType, size, &memory);
    if (result != VK_SUCCESS) {
        return result;
    }
    auto* a = new VulkanAllocation();
    a->memory = memory;
    a->size = size;
    a->memoryType = memoryType;
    a->pool = pool;
    *allocation = a;
    allocationCount_++;
    return VK_SUCCESS;
}

// Tries the existing blocks in order and adds a new one only if none has room. The caller holds
// the mutex. Nothing is changed in the pool when this fails.
VkResult VulkanMemoryAllocator::allocateFromPool(VulkanMemoryPool& pool, VkDeviceSize size,
                                                 VkDeviceSize alignment, VulkanAllocation** allocation) {
    // Buffers and images may share a block: keep every range on the granularity so neighbours never alias.
    alignment = std::max(alignment, bufferImageGranularity_);
    const VkDeviceSize paddedSize = alignUp(size, bufferImageGranularity_);
    // Carves a range out of one block, or returns null and leaves the block untouched. The
    // recorded range starts at the old free offset, before alignment, so the gap in front belongs
    // to the allocation and comes back with it on release.
    auto place = [&](VulkanMemoryBlock& block) -> VulkanAllocation* {
        VkDeviceSize rangeOffset = 0;
        VkDeviceSize offset = 0;
        VkDeviceSize rangeSize = 0;
        if (pool.linear) {
            rangeOffset = block.linearTop;
            offset = alignUp(rangeOffset, alignment);
            if (offset + paddedSize > block.size) {
                return nullptr;
            }
            rangeSize = offset + paddedSize - rangeOffset;
            block.linearTop = offset + paddedSize;
        } else {
            auto it = block.freeRanges.begin();
            for (; it != block.freeRanges.end(); ++it) {
                // First fit. With a granularity of 1024, a 1500 byte request is padded to 2048. If
                // it needs 4096 alignment and the free range is offset 1024, size 8192, it lands
                // at 4096, takes 5120 bytes including the gap, and leaves offset 6144, size 3072.
                offset = alignUp(it->offset, alignment);
                if (offset + paddedSize <= it->offset + it->size) {
                    break;
                }
            }
            if (it == block.freeRanges.end()) {
                return nullptr;
            }
            rangeOffset = it->offset;
            rangeSize = offset + paddedSize - rangeOffset;
            if (rangeSize == it->size) {
                block.freeRanges.erase(it);
            } else {
                it->offset += rangeSize;
                it->size -= rangeSize;
            }
        }
        block.liveCount++;
        auto* a = new VulkanAllocation();
        a->memory = block.memory;
        a->offset = offset;
        // The size asked for, without padding. Release works from `rangeOffset` and `rangeSize`
        // instead.
        a->size = size;
        a->memoryType = pool.memoryType;
        a->block = &block;
        // Null stands for the default pool, which release finds again through the memory type.
        a->pool = pool.custom ? &pool : nullptr;
        a->rangeOffset = rangeOffset;
        a->rangeSize = rangeSize;
        return a;
    };
    for (auto& block : pool.blocks) {
        if (VulkanAllocation* a = place(*block)) {
            *allocation = a;
            allocationCount_++;
            return VK_SUCCESS;
        }
    }
    // Existing blocks have been tried by now, so a pool at its limit reports exhaustion even if
    // the device has memory left.
    if (pool.maxBlockCount != 0 && pool.blocks.size() >= pool.maxBlockCount) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    // A request larger than the planned block gets a block that fits it: 20 MiB in an empty
    // default pool, whose first block would be 8 MiB, makes a 20 MiB block.
    const VkDeviceSize blockSize = std::max(nextBlockSize(pool), alignUp(paddedSize, alignment));
    auto block = std::make_unique<VulkanMemoryBlock>();
    const VkResult result = allocateDeviceMemory(pool.memoryType, blockSize, &block->memory);
    if (result != VK_SUCCESS) {
        return result;
    }
    block->size = blockSize;
    block->freeRanges.push_back({0, blockSize});
    pool.blocks.push_back(std::move(block));
    // Can't fail: a fresh block starts at offset 0, which meets any alignment, and it was sized
    // for the padded request.
    VulkanAllocation* a = place(*pool.blocks.back());
    assert(a != nullptr);
    *allocation = a;
    allocationCount_++;
    return VK_SUCCESS;
}

// Settles the memory type first, then chooses between a dedicated object and a pool. The caller
// holds the mutex, and `allocation` is written only on success.
VkResult VulkanMemoryAllocator::allocate(const VkMemoryRequirements& requirements, bool prefersDedicated,
                                         const VulkanAllocationRequest& request,
                                         VulkanAllocation** allocation) {
    VulkanMemoryPool* pool = request.pool;
    uint32_t memoryType = 0;
    if (pool != nullptr) {
        // A custom pool fixes the type, so the request's usage and flags play no part in choosing
        // it. A resource that can't live in that type is refused rather than moved to another
        // pool.
        if (!(requirements.memoryTypeBits & (1u << pool->memoryType))) {
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
        memoryType = pool->memoryType;
    } else {
        const int index = chooseVulkanMemoryType(memoryProperties_, requirements.memoryTypeBits, request);
        if (index < 0) {
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
        memoryType = uint32_t(index);
    }
    // Without a custom pool, anything over half a full block gets its own memory, since it would
    // leave much of a block hard to fill. With 64 MiB blocks, 40 MiB is dedicated and 32 MiB is
    // still pooled.
    const bool dedicated =
        (request.flags & VulkanAllocationDedicated) != 0 ||
        (pool == nullptr && (prefersDedicated || requirements.size > preferredBlockSize(memoryType) / 2));
    if (dedicated) {
        return allocateDedicated(memoryType, requirements.size, pool, allocation);
    }
    VulkanMemoryPool& target = pool != nullptr ? *pool : *defaultPools_[memoryType];
    return allocateFromPool(target, requirements.size, requirements.alignment, allocation);
}

void VulkanMemoryAllocator::release(VulkanAllocation* allocation) {
    std::lock_guard lock(mutex_);
    releaseLocked(allocation);
}

// Undoes an allocation in full and deletes its record, so the pointer is dead afterwards. Null is
// accepted, which lets the failure paths of createBuffer and createImage call it when allocation
// itself failed.
void VulkanMemoryAllocator::releaseLocked(VulkanAllocation* allocation) {
    if (allocation == nullptr) {
        return;
    }
    // Drops maps the owner left open. Otherwise the block's shared count would never return to
    // zero and the block would stay mapped.
    while (allocation->mapCount > 0) {
        unmapLocked(allocation);
    }
    allocationCount_--;
    VulkanMemoryBlock* block = allocation->block;
    if (block == nullptr) {
        vkFreeMemory(device_, allocation->memory, nullptr);
        deviceMemoryCount_--;
        delete allocation;
        return;
    }
    VulkanMemoryPool& pool =
        allocation->pool != nullptr ? *allocation->pool : *defaultPools_[allocation->memoryType];
    block->liveCount--;
    if (pool.linear) {
        // Only the topmost range can be taken back directly. With A at 0 to 1024 and B at 1024 to
        // 2048, releasing B lowers the top to 1024, while releasing A first leaves it at 2048.
        // Space freed out of order returns once the block is empty.
        if (allocation->rangeOffset + allocation->rangeSize == block->linearTop) {
            block->linearTop = allocation->rangeOffset;
        }
        if (block->liveCount == 0) {
            block->linearTop = 0;
        }
    } else {
        auto& ranges = block->freeRanges;
        VulkanMemoryBlock::Range range{allocation->rangeOffset, allocation->rangeSize};
        auto it =
            std::lower_bound(ranges.begin(), ranges.end(), range.offset,
                             [](const VulkanMemoryBlock::Range& r, VkDeviceSize o) { return r.offset < o; });
        it = ranges.insert(it, range);
        // Merges with the following range first, because erasing that one leaves `it` valid for
        // the check against the previous range. Returning offset 1024, size 1024 between free
        // ranges 0 to 1024 and 2048 to 8192 leaves a single range from 0 to 8192.
        if (it + 1 != ranges.end() && it->offset + it->size == (it + 1)->offset) {
            it->size += (it + 1)->size;
            ranges.erase(it + 1);
        }
        if (it != ranges.begin() && (it - 1)->offset + (it - 1)->size == it->offset) {
            (it - 1)->size += it->size;
            ranges.erase(it);
        }
    }
    delete allocation;
    // Give empty blocks back, keeping the pool's minimum (default pools keep one spare).
    if (block->liveCount == 0) {
        // The spare saves a round trip to the driver when a resource is repeatedly created and
        // destroyed. A default pool frees this block only if another one is empty too; a custom
        // pool frees it whenever more than `minBlockCount` blocks exist.
        const size_t keep = pool.custom ? pool.minBlockCount : 1;
        size_t emptyCount = 0;
        for (auto& b : pool.blocks) {
            emptyCount += b->liveCount == 0 ? 1 : 0;
        }
        if (pool.blocks.size() > keep && emptyCount > (pool.custom ? 0 : 1)) {
            auto it = std::find_if(pool.blocks.begin(), pool.blocks.end(),
                                   [block](const auto& b) { return b.get() == block; });
            if (block->mapping) {
                vkUnmapMemory(device_, block->memory);
            }
            vkFreeMemory(device_, block->memory, nullptr);
            deviceMemoryCount_--;
            pool.blocks.erase(it);
        }
    }
}

// Creates the buffer, then allocates and binds its memory. On any failure both outputs are null
// and nothing is left behind, so the caller has nothing to clean up.
VkResult VulkanMemoryAllocator::createBuffer(const VkBufferCreateInfo& info,
                                             const VulkanAllocationRequest& request,
                                             VkDeviceSize minAlignment, VkBuffer* buffer,
                                             VulkanAllocation** allocation) {
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vkCreateBuffer(device_, &info, nullptr, buffer);
    if (result != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        return result;
    }
    VkBufferMemoryRequirementsInfo2 requirementsInfo{VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2};
    requirementsInfo.buffer = *buffer;
    VkMemoryDedicatedRequirements dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicated};
    vkGetBufferMemoryRequirements2(device_, &requirementsInfo, &requirements);
    VkMemoryRequirements r = requirements.memoryRequirements;
    // Has to happen before allocation, since the offset inside the block is chosen from this
    // alignment. Zero leaves the driver's value in force.
    r.alignment = std::max(r.alignment, minAlignment);
    // Binding uses the memory object, which another thread may be mapping: keep it under the lock.
    std::lock_guard lock(mutex_);
    result = allocate(r, dedicated.prefersDedicatedAllocation || dedicated.requiresDedicatedAllocation,
                      request, allocation);
    if (result == VK_SUCCESS) {
        result = vkBindBufferMemory(device_, *buffer, (*allocation)->memory, (*allocation)->offset);
    }
    if (result != VK_SUCCESS) {
        // The mutex is already held here, so calling release would lock it a second time.
        releaseLocked(*allocation);
        vkDestroyBuffer(device_, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
        *allocation = nullptr;
    }
    return result;
}

// Same sequence and failure guarantees as createBuffer, with the driver's own alignment.
VkResult VulkanMemoryAllocator::createImage(const VkImageCreateInfo& info,
                                            const VulkanAllocationRequest& request, VkImage* image,
                                            VulkanAllocation** allocation) {
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vkCreateImage(device_, &info, nullptr, image);
    if (result != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return result;
    }
    VkImageMemoryRequirementsInfo2 requirementsInfo{VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2};
    requirementsInfo.image = *image;
    VkMemoryDedicatedRequirements dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
    VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicated};
    vkGetImageMemoryRequirements2(device_, &requirementsInfo, &requirements);
    std::lock_guard lock(mutex_);
    result = allocate(requirements.memoryRequirements,
                      dedicated.prefersDedicatedAllocation || dedicated.requiresDedicatedAllocation, request,
                      allocation);
    if (result == VK_SUCCESS) {
        result = vkBindImageMemory(device_, *image, (*allocation)->memory, (*allocation)->offset);
    }
    if (result != VK_SUCCESS) {
        releaseLocked(*allocation);
        vkDestroyImage(device_, *image, nullptr);
        *image = VK_NULL_HANDLE;
        *allocation = nullptr;
    }
    return result;
}

// The buffer goes before its memory, because releasing may free the block or hand the range to
// another resource at once. The GPU must have finished with the buffer. Either argument may be
// null.
void VulkanMemoryAllocator::destroyBuffer(VkBuffer buffer, VulkanAllocation* allocation) {
    if (buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(device_, buffer, nullptr);
    }
    release(allocation);
}

void VulkanMemoryAllocator::destroyImage(VkImage image, VulkanAllocation* allocation) {
    if (image != VK_NULL_HANDLE) {
        vkDestroyImage(device_, image, nullptr);
    }
    release(allocation);
}

// Maps can be nested, and each successful call needs its own unmap. The pointer refers to the
// start of this allocation, not of the block, and is null on failure.
VkResult VulkanMemoryAllocator::map(VulkanAllocation* allocation, void** data) {
    *data = nullptr;
    if (allocation == nullptr) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    std::lock_guard lock(mutex_);
    // The type may have been picked without host access in mind, and vkMapMemory isn't allowed on
    // such memory.
    const VkMemoryPropertyFlags flags = memoryProperties_.memoryTypes[allocation->memoryType].propertyFlags;
    if (!(flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    if (allocation->block == nullptr) {
        if (allocation->mapCount == 0) {
            const VkResult result =
                vkMapMemory(device_, allocation->memory, 0, VK_WHOLE_SIZE, 0, &allocation->dedicatedMapping);
            if (result != VK_SUCCESS) {
                return result;
            }
        }
        allocation->mapCount++;
        *data = allocation->dedicatedMapping;
        return VK_SUCCESS;
    }
    VulkanMemoryBlock* block = allocation->block;
    if (block->mapCount == 0) {
        // Maps the whole block, so that later maps of its other allocations only raise the count
        // and add their own offset.
        const VkResult result = vkMapMemory(device_, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapping);
        if (result != VK_SUCCESS) {
            return result;
        }
    }
    block->mapCount++;
    allocation->mapCount++;
    *data = static_cast<uint8_t*>(block->mapping) + allocation->offset;
    return VK_SUCCESS;
}

void VulkanMemoryAllocator::unmapLocked(VulkanAllocation* allocation) {
    // An extra unmap is ignored. Letting it through would lower the block's count and could pull
    // the mapping away from other allocations in the block.
    if (allocation->mapCount == 0) {
        return;
    }
    allocation->mapCount--;
    if (allocation->block == nullptr) {
        if (allocation->mapCount == 0) {
            vkUnmapMemory(device_, allocation->memory);
            allocation->dedicatedMapping = nullptr;
        }
        return;
    }
    VulkanMemoryBlock* block = allocation->block;
    if (--block->mapCount == 0) {
        vkUnmapMemory(device_, block->memory);
        block->mapping = nullptr;
    }
}

void VulkanMemoryAllocator::unmap(VulkanAllocation* allocation) {
    if (allocation == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    unmapLocked(allocation);
}

// Creates a custom pool and allocates its minimum blocks up front. The caller owns the result and
// gives it back through destroyPool. A zero `firstBlockSize` makes the blocks start at the
// preferred size for the type.
VkResult VulkanMemoryAllocator::createPool(uint32_t memoryTypeIndex, bool linear, uint32_t minBlockCount,
                                           uint32_t maxBlockCount, VkDeviceSize firstBlockSize,
                                           VulkanMemoryPool** pool) {
    *pool = nullptr;
    if (memoryTypeIndex >= memoryProperties_.memoryTypeCount ||
        (maxBlockCount != 0 && minBlockCount > maxBlockCount)) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    auto p = std::make_unique<VulkanMemoryPool>();
    p->memoryType = memoryTypeIndex;
    p->linear = linear;
    p->custom = true;
    p->minBlockCount = minBlockCount;
    p->maxBlockCount = maxBlockCount;
    p->blockSize = preferredBlockSize(memoryTypeIndex);
    p->firstBlockSize = firstBlockSize != 0 ? firstBlockSize : p->blockSize;
    std::lock_guard lock(mutex_);
    for (uint32_t i = 0; i < minBlockCount; i++) {
        auto block = std::make_unique<VulkanMemoryBlock>();
        // Uses the number of blocks added so far, so a minimum of 3 with a first size of 4 MiB
        // allocates 4, 8 and 16 MiB.
        const VkDeviceSize blockSize = nextBlockSize(*p);
        const VkResult result = allocateDeviceMemory(memoryTypeIndex, blockSize, &block->memory);
        if (result != VK_SUCCESS) {
            // Returns the blocks made so far. The one that failed isn't in the list and holds no
            // memory.
            for (auto& b : p->blocks) {
                vkFreeMemory(device_, b->memory, nullptr);
                deviceMemoryCount_--;
            }
            return result;
        }
        block->size = blockSize;
        block->freeRanges.push_back({0, blockSize});
        p->blocks.push_back(std::move(block));
    }
    *pool = p.release();
    return VK_SUCCESS;
}

// Every allocation made from the pool must be released first, because its record points at the
// pool and a block that are deleted here.
void VulkanMemoryAllocator::destroyPool(VulkanMemoryPool* pool) {
    if (pool == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    for (auto& block : pool->blocks) {
        if (block->mapping) {
            vkUnmapMemory(device_, block->memory);
        }
        vkFreeMemory(device_, block->memory, nullptr);
        deviceMemoryCount_--;
    }
    delete pool;
}

VulkanAllocatorStats VulkanMemoryAllocator::stats() const {
    std::lock_guard lock(mutex_);
    VulkanAllocatorStats s;
    s.deviceMemoryCount = deviceMemoryCount_;
    s.allocationCount = allocationCount_;
    // Counts blocks of the default pools only, whereas `deviceMemoryCount` also includes custom
    // pool blocks and dedicated allocations. The two can therefore differ without anything having
    // leaked.
    for (auto& pool : defaultPools_) {
        s.blockCount += uint32_t(pool->blocks.size());
    }
    return s;
}

} // namespace rhi
