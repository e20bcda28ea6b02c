// Vulkan render passes, framebuffers and pipelines.
//
// Drawing happens inside classic one-subpass render passes whose layouts never change (initial equals
// final), so every layout transition is a barrier outside the pass. On a device that reads colour targets
// (`VulkanDevice::colorTargetRead`) every single-sampled subpass also has colour attachment 0 as input
// attachment 0, in the general layout for the subpass only, with rasterisation-order access; every
// single-sampled pipeline asks for that access, so any pipeline stays compatible with any framebuffer of
// its formats. A graphics pipeline is compiled
// against a render pass of its own made from its formats and sample count; render-pass compatibility lets
// it run inside any framebuffer's pass of the same formats. No pipeline cache and no derivatives; where
// the device has extended dynamic state, pipelines that differ only in their depth switches share one
// native pipeline (`RenderGraphicsPipelineDesc::depthVariantOf`).
//
// Ray-tracing pipelines give every ray-generation, miss and callable symbol a general group and every
// hit group a triangles group; the group index is the program index that `getProgram` answers by name.
#pragma once

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_common.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace rhi {

struct VulkanDevice;
struct VulkanTexture;
struct VulkanTextureView;

struct VulkanPipeline : RenderPipeline {
    VulkanDevice* device = nullptr;
    RenderPipelineType type = RenderPipelineType::UNKNOWN;
    VkPipeline vk = VK_NULL_HANDLE;

    VulkanPipeline(VulkanDevice* device, RenderPipelineType type) : device(device), type(type) {}
    ~VulkanPipeline() override;
    void setName(const std::string&) override {}
    RenderPipelineProgram getProgram(const std::string&) const override { return {0}; }
};

struct VulkanComputePipeline final : VulkanPipeline {
    VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc);
};

// A pipeline with dynamic depth state sets its depth switches whenever it is bound. A depth variant holds
// its base's native pipeline without owning it, and no render pass.
struct VulkanGraphicsPipeline final : VulkanPipeline {
    VkRenderPass renderPass = VK_NULL_HANDLE;
    bool dynamicDepth = false;
    bool variant = false;
    VkBool32 depthTestEnable = VK_FALSE;
    VkBool32 depthWriteEnable = VK_FALSE;
    VkCompareOp depthCompareOp = VK_COMPARE_OP_NEVER;

    VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc);
    ~VulkanGraphicsPipeline() override;

    static VkRenderPass createRenderPass(VulkanDevice* device, const VkFormat* colorFormats,
                                         uint32_t colorFormatCount, VkFormat depthFormat,
                                         VkSampleCountFlagBits sampleCount);
};

// Stages and groups of a ray-tracing pipeline, worked out from its description alone.
struct RaytracingProgramLayout {
    struct Stage {
        uint32_t library = 0;
        uint32_t symbol = 0;
        VkShaderStageFlagBits stage = VkShaderStageFlagBits(0);
    };
    std::vector<Stage> stages;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    std::unordered_map<std::string, uint32_t> programs;
    bool valid = true; // false when a hit group names a shader that no symbol exports
};

RaytracingProgramLayout layoutRaytracingPrograms(const RenderRaytracingPipelineDesc& desc);

struct VulkanRaytracingPipeline final : VulkanPipeline {
    std::unordered_map<std::string, uint32_t> programs;
    uint32_t groupCount = 0;

    VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc);
    RenderPipelineProgram getProgram(const std::string& name) const override;
};

struct VulkanFramebuffer final : RenderFramebuffer {
    VulkanDevice* device = nullptr;
    VkFramebuffer vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<const VulkanTexture*> colorAttachments;
    const VulkanTexture* depthAttachment = nullptr;
    std::unique_ptr<VulkanTextureView> ownDepthView;
    uint32_t width = 0;
    uint32_t height = 0;

    VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc);
    ~VulkanFramebuffer() override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
};

} // namespace rhi
