// Vulkan interface and device.
//
// The interface loads libvulkan.so.1 through volk, creates the instance (surface extensions included so
// that SDL windows can be presented to) and lists the adapters. The device picks an adapter
// (vulkan_selection.h), enables what it finds of the optional extensions and features, opens up to four
// hardware queues per used family, creates the memory allocator and fills the capability records.
//
// Validation is opt-in: VulkanInterfaceOptions (or VELTO_VULKAN_VALIDATION=1 for the plain factory)
// enables the Khronos validation layer and a debug messenger that hands every message to a callback.
//
// Hardware queues: each record holds the native queue, a mutex made when the first command queue attaches,
// and the command queues attached to it. Submissions and presents on one native queue take that mutex.
#pragma once

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_memory.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace rhi {

struct VulkanCommandQueue;
struct VulkanBuffer;

struct VulkanInterfaceOptions {
    bool validation = false;
    // Receives every validation message (severity warning or error); null prints them on standard error.
    std::function<void(const char* message)> onValidationMessage;
};

std::unique_ptr<RenderInterface> createVulkanInterface(const VulkanInterfaceOptions& options);

struct VulkanInterface final : RenderInterface {
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo{};
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VulkanInterfaceOptions options;

    explicit VulkanInterface(const VulkanInterfaceOptions& options);
    ~VulkanInterface() override;
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override { return deviceNames; }
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }
};

struct VulkanHardwareQueue {
    VkQueue queue = VK_NULL_HANDLE;
    std::unique_ptr<std::mutex> mutex;
    std::unordered_set<VulkanCommandQueue*> commandQueues;
};

// Entry points that fault tests replace to make a call fail; the API's own functions otherwise.
struct VulkanDeviceHooks {
    PFN_vkQueueSubmit queueSubmit = nullptr;
    PFN_vkCreateSwapchainKHR createSwapchain = nullptr;
    PFN_vkCreateDescriptorPool createDescriptorPool = nullptr;
};

// Constructed on one thread; afterwards objects may be created from several threads at once.
struct VulkanDevice final : RenderDevice {
    VkDevice vk = VK_NULL_HANDLE;
    VulkanInterface* renderInterface = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties physicalDeviceProperties{};
    std::unique_ptr<VulkanMemoryAllocator> allocator;
    std::array<uint32_t, 3> queueFamilyIndices{};
    std::vector<VkQueueFamilyProperties> queueFamilyProperties;
    std::vector<std::vector<VulkanHardwareQueue>> queueFamilies;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR};
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT};
    std::unique_ptr<VulkanBuffer> nullBuffer;
    bool loadStoreOpNoneSupported = false;
    bool nullDescriptorSupported = false;
    bool indexTypeUint8Supported = false;
    // Single-sampled colour attachment 0 is also input attachment 0 of every subpass, read in
    // rasterisation order (VK_EXT_rasterization_order_attachment_access): render passes, framebuffers and
    // pipelines all take that shape, so they stay compatible whichever of them reads it.
    bool colorTargetRead = false;
    float maxSamplerAnisotropy = 0.0f; // 0 without anisotropic filtering
    VulkanDeviceHooks hooks;

    VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName);
    ~VulkanDevice() override;

    uint32_t familyIndexFor(RenderCommandListType type) const;
    VulkanHardwareQueue& attachCommandQueue(VulkanCommandQueue* queue, RenderCommandListType type,
                                            uint32_t* familyIndex, uint32_t* queueIndex);
    void detachCommandQueue(VulkanCommandQueue* queue, uint32_t familyIndex, uint32_t queueIndex);

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure>
    createAccelerationStructure(const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                   const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                   bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                   const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                   RenderDescriptorSet** descriptorSets) override;
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription& getDescription() const override { return description; }
    uint32_t getSampleCountsSupported(RenderFormat format) const override;
    uint32_t getExtendedFeatures() const override { return 0; }
    uint32_t getVendorFeatures() const override { return 0; }
};

} // namespace rhi
