// Vulkan descriptor sets and pipeline layouts.
//
// A set description is an ordered list of ranges; callers address descriptors by one flat index counted
// through the ranges. A set layout keeps, per flat index, the flat index of its range's first descriptor
// and the range's binding position, so a write finds (binding, array element) in constant time. Every
// descriptor set owns a pool sized exactly for itself. A boundless last range is the only binding made
// update-after-bind, partially bound and of variable count.
#pragma once

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_common.h"

#include <memory>
#include <vector>

namespace rhi {

struct VulkanDevice;

struct VulkanDescriptorSetLayout {
    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayoutBinding> setBindings;
    std::vector<uint32_t> descriptorIndexBases;
    std::vector<uint32_t> descriptorBindingIndices;
    VulkanDevice* device = nullptr;

    VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSetLayout();
};

// Pool sizes of a set description: one entry per descriptor type in order of first use; a boundless last
// range counts its boundless size (at least 1) instead of its upper bound.
void descriptorPoolSizes(const RenderDescriptorSetDesc& desc, std::vector<VkDescriptorPoolSize>& sizes);

// Writes to one set come from one thread at a time and never while the GPU reads the set.
struct VulkanDescriptorSet final : RenderDescriptorSet {
    VkDescriptorSet vk = VK_NULL_HANDLE;
    std::unique_ptr<VulkanDescriptorSetLayout> setLayout;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    bool missingSetReported = false;

    VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;

    static VkDescriptorPool createDescriptorPool(VulkanDevice* device,
                                                 const std::vector<VkDescriptorPoolSize>& sizes,
                                                 bool boundless);

    // Fills the write's binding, element and type; false when the write must be skipped.
    bool locate(uint32_t descriptorIndex, VkWriteDescriptorSet& write);
};

struct VulkanPipelineLayout final : RenderPipelineLayout {
    VkPipelineLayout vk = VK_NULL_HANDLE;
    std::vector<VkPushConstantRange> pushConstantRanges;
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts;
    VulkanDevice* device = nullptr;

    VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc);
    ~VulkanPipelineLayout() override;
};

} // namespace rhi
