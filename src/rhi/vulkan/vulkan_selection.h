// Pure choices the Vulkan device makes from what the adapters report, kept apart from the API so that
// tables of invented adapters can exercise every branch (one software adapter here cannot).
#pragma once

#include <volk.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rhi {

struct VulkanAdapterInfo {
    std::string name;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
};

// Score of an adapter type: other 0, integrated 3, discrete 4, virtual 2, CPU 1; -1 for codes above 4.
int vulkanAdapterScore(VkPhysicalDeviceType type);

// Index of the adapter to use, or -1: the adapter named exactly by `preferredName`, else the best score
// (the earlier adapter on a tie; a score of 0 is never taken by score).
int chooseVulkanAdapter(const std::vector<VulkanAdapterInfo>& adapters, const std::string& preferredName);

// Families for DIRECT, COMPUTE and COPY queues, chosen in that order (see the device's design note).
std::array<uint32_t, 3> chooseVulkanQueueFamilies(const std::vector<VkQueueFamilyProperties>& families);

// What an adapter offers of the optional features (extension present, feature bits reported).
struct VulkanFeatureReport {
    bool rayTracingExtensions = false; // pipeline and acceleration-structure extensions together
    bool rayTracingPipeline = false;
    bool accelerationStructure = false;
    bool descriptorIndexingExtension = false;
    bool partiallyBound = false;
    bool variableDescriptorCount = false;
    bool runtimeDescriptorArray = false;
    bool scalarBlockLayoutExtension = false;
    bool scalarBlockLayout = false;
    bool presentExtensions = false; // present id and present wait extensions together
    bool presentId = false;
    bool presentWait = false;
    bool robustness2Extension = false;
    bool nullDescriptor = false;
    bool bufferDeviceAddressExtension = false;
    bool bufferDeviceAddress = false;
};

// Feature groups the device enables: each only when everything it needs is reported.
struct VulkanFeatureChoice {
    bool raytracing = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool presentWait = false;
    bool nullDescriptor = false; // without it, null vertex buffers bind the device's 16-byte buffer
    bool bufferDeviceAddress = false;
};

VulkanFeatureChoice chooseVulkanFeatures(const VulkanFeatureReport& report);

// Hardware queues opened in a family: at most 4.
uint32_t vulkanHardwareQueueCount(uint32_t familyQueueCount);

// Index of the hardware queue with the fewest command queues attached (the first on a tie).
uint32_t chooseLeastLoadedQueue(const std::vector<uint32_t>& attachedCounts);

} // namespace rhi
