// Vulkan resource objects: buffers and their typed views, textures and their views, samplers, shader
// modules, memory pools and acceleration structures. Each translates its description once, keeps the
// native handle and a copy of the description, and carries the barrier state the command lists update
// (the stages of its last barrier and, for textures, the current layout).
#pragma once

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_memory.h"

#include <string>

namespace rhi {

struct VulkanDevice;
struct VulkanPool;

struct VulkanBuffer final : RenderBuffer {
    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    VulkanAllocation* allocation = nullptr;
    RenderBufferDesc desc;
    RenderBarrierStages barrierStages = RenderBarrierStages::NONE;

    VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc);
    ~VulkanBuffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string&) override {}
    uint64_t getDeviceAddress() const override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }
};

struct VulkanBufferFormattedView final : RenderBufferFormattedView {
    VkBufferView vk = VK_NULL_HANDLE;
    VulkanBuffer* buffer = nullptr;

    VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;
};

struct VulkanTexture final : RenderTexture {
    VkImage vk = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;
    VkFormat imageFormat = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange imageSubresourceRange{};
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    VulkanAllocation* allocation = nullptr;
    RenderTextureLayout textureLayout = RenderTextureLayout::UNKNOWN;
    bool ownsImage = false;
    RenderTextureDesc desc;
    RenderBarrierStages barrierStages = RenderBarrierStages::NONE;

    VulkanTexture() = default;
    VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc);
    ~VulkanTexture() override;
    // Makes the texture's own whole-resource view; false after printing the failure.
    bool createImageView(VkFormat format);
    void releaseImageView();
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string&) override {}
    bool isValid() const override { return vk != VK_NULL_HANDLE; }
};

struct VulkanTextureView final : RenderTextureView {
    VkImageView vk = VK_NULL_HANDLE;
    VulkanTexture* texture = nullptr;
    RenderTextureViewDesc desc;

    // `aspect` 0 takes the texture's aspect for sampling (depth only for depth targets).
    VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc,
                      VkImageAspectFlags aspect = 0);
    ~VulkanTextureView() override;
};

struct VulkanSampler final : RenderSampler {
    VkSampler vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc);
    ~VulkanSampler() override;
};

struct VulkanShader final : RenderShader {
    VkShaderModule vk = VK_NULL_HANDLE;
    std::string entryPointName;
    VulkanDevice* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;

    VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName,
                 RenderShaderFormat format);
    ~VulkanShader() override;
    void setName(const std::string&) override {}
};

struct VulkanPool final : RenderPool {
    VulkanMemoryPool* vk = nullptr;
    VulkanDevice* device = nullptr;

    VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc);
    ~VulkanPool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
};

struct VulkanAccelerationStructure final : RenderAccelerationStructure {
    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;

    VulkanAccelerationStructure(VulkanDevice* device, const RenderAccelerationStructureDesc& desc);
    ~VulkanAccelerationStructure() override;
};

// Allocation request of a buffer with the given heap type and flags (pure; tested over tables).
VulkanAllocationRequest bufferAllocationRequest(RenderHeapType heapType, bool committed);

} // namespace rhi
