/*
 * Turns plain reports about adapters, queue families and features into choices by comparing
 * values, with no Vulkan call and no state kept between calls. Adapter choice relies on the type
 * score, while queue families are picked in three passes that share a record of the families
 * already taken. The remaining functions work alone: one combines feature bits, one caps a queue
 * count and one finds the smallest load.
 */
#include "rhi/vulkan/vulkan_selection.h"

#include <algorithm>
#include <bit>

namespace rhi {

// The numbers matter by order and by sign: chooseVulkanAdapter skips a negative score and needs
// one above 0 to pick by score.
int vulkanAdapterScore(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_OTHER:
        return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 3;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 4;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 1;
    default:
        return -1;
    }
}

// A name match returns at once, so it beats a higher score anywhere in the list. With an
// integrated adapter (3) followed by a discrete one (4), no preferred name gives index 1, while
// naming the first gives 0.
int chooseVulkanAdapter(const std::vector<VulkanAdapterInfo>& adapters, const std::string& preferredName) {
    int chosen = -1;
    int bestScore = 0;
    for (size_t i = 0; i < adapters.size(); i++) {
        const int score = vulkanAdapterScore(adapters[i].type);
        // This test precedes the name test, so an adapter of an unrecognised type is not chosen
        // even by name.
        if (score < 0) {
            continue;
        }
        if (!preferredName.empty() && adapters[i].name == preferredName) {
            return int(i);
        }
        if (score > bestScore) {
            chosen = int(i);
            bestScore = score;
        }
    }
    return chosen;
}

// Each pass takes the matching family with the fewest flag bits, which favours specialised
// families. Families with graphics, compute and transfer, then compute and transfer, then transfer
// alone give {0, 1, 2}; a single full family gives {0, 0, 0}.
std::array<uint32_t, 3> chooseVulkanQueueFamilies(const std::vector<VkQueueFamilyProperties>& families) {
    const VkQueueFlags wanted[3] = {
        VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT,
        VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT,
        VK_QUEUE_TRANSFER_BIT,
    };
    std::vector<bool> used(families.size(), false);
    std::array<uint32_t, 3> chosen{};
    for (int pass = 0; pass < 3; pass++) {
        int best = -1;
        for (size_t i = 0; i < families.size(); i++) {
            const VkQueueFamilyProperties& f = families[i];
            if ((f.queueFlags & wanted[pass]) != wanted[pass]) {
                continue;
            }
            if (best < 0) {
                best = int(i);
                continue;
            }
            const VkQueueFamilyProperties& b = families[size_t(best)];
            const int bits = std::popcount(f.queueFlags);
            const int bestBits = std::popcount(b.queueFlags);
            bool replace = false;
            if (bits < bestBits) {
                replace = true;
            } else if (bits == bestBits) {
                if (f.queueCount > b.queueCount) {
                    replace = true;
                } else {
                    // With equal bits and no more queues than the current best, an unused family
                    // still replaces a used one, which spreads the three kinds over similar
                    // families.
                    replace = used[size_t(best)] && !used[i];
                }
            }
            if (replace) {
                best = int(i);
            }
        }
        // No match falls back to family 0 without marking it used.
        chosen[size_t(pass)] = best < 0 ? 0 : uint32_t(best);
        if (best >= 0) {
            used[size_t(best)] = true;
        }
    }
    return chosen;
}

VulkanFeatureChoice chooseVulkanFeatures(const VulkanFeatureReport& r) {
    VulkanFeatureChoice c;
    c.raytracing = r.rayTracingExtensions && r.rayTracingPipeline && r.accelerationStructure;
    c.descriptorIndexing = r.descriptorIndexingExtension && r.partiallyBound && r.variableDescriptorCount &&
                           r.runtimeDescriptorArray;
    c.scalarBlockLayout = r.scalarBlockLayoutExtension && r.scalarBlockLayout;
    c.presentWait = r.presentExtensions && r.presentId && r.presentWait;
    c.nullDescriptor = r.robustness2Extension && r.nullDescriptor;
    c.bufferDeviceAddress = r.bufferDeviceAddressExtension && r.bufferDeviceAddress;
    return c;
}

uint32_t vulkanHardwareQueueCount(uint32_t familyQueueCount) {
    return std::min(familyQueueCount, 4u);
}

// The strict comparison keeps the earlier queue on a tie, so {2, 1, 1} gives 1. An empty list also
// gives 0, so the caller needs at least one queue.
uint32_t chooseLeastLoadedQueue(const std::vector<uint32_t>& attachedCounts) {
    uint32_t best = 0;
    for (uint32_t i = 1; i < attachedCounts.size(); i++) {
        if (attachedCounts[i] < attachedCounts[best]) {
            best = i;
        }
    }
    return best;
}

} // namespace rhi
