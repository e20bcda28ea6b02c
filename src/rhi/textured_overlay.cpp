/*
 * Builds once the layout and pipelines that overlay draws share, then hands out one texture set
 * per texture. The constructor describes the sampler set and the texture set, creates the layout
 * from both and the pipelines from that layout. The texture range is kept as a member, so sets
 * made later by createTextureSet have the shape the layout was built with.
 */
#include "rhi/textured_overlay.h"

#include "rhi/blend_presets.h"

namespace rhi {

TexturedOverlayPipeline::TexturedOverlayPipeline(RenderDevice* device, const TexturedOverlayDesc& desc)
    : device_(device), textureRange_{RenderDescriptorRangeType::TEXTURE, 1, desc.textureBinding, nullptr} {
    // The descriptor range takes the address of this local pointer, so it has to outlive both uses
    // of samplerSetDesc: creating the set here and the layout below.
    const RenderSampler* immutable = desc.sampler;
    const RenderDescriptorRange samplerRange{RenderDescriptorRangeType::SAMPLER, 1, desc.samplerBinding,
                                             &immutable};
    RenderDescriptorSetDesc samplerSetDesc;
    samplerSetDesc.descriptorRanges = &samplerRange;
    samplerSetDesc.descriptorRangesCount = 1;
    samplerSet_ = device_->createDescriptorSet(samplerSetDesc);
    RenderDescriptorSetDesc textureSetDesc;
    textureSetDesc.descriptorRanges = &textureRange_;
    textureSetDesc.descriptorRangesCount = 1;

    const RenderPushConstantRange push{0, 0, 0, desc.pushConstantSize, RenderShaderStageFlags::VERTEX};
    // The array index is the set number: the sampler set goes first as 0, the texture sets bind as
    // 1.
    const RenderDescriptorSetDesc sets[2] = {samplerSetDesc, textureSetDesc};
    RenderPipelineLayoutDesc layout;
    layout.pushConstantRanges = &push;
    layout.pushConstantRangesCount = 1;
    layout.descriptorSetDescs = sets;
    layout.descriptorSetDescsCount = 2;
    layout.allowInputLayout = true;
    layout_ = device_->createPipelineLayout(layout);

    RenderGraphicsPipelineDesc pipeline;
    pipeline.pipelineLayout = layout_.get();
    pipeline.vertexShader = desc.vertexShader;
    pipeline.pixelShader = desc.pixelShader;
    pipeline.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    pipeline.cullMode = RenderCullMode::NONE;
    pipeline.renderTargetFormat[0] = desc.targetFormat;
    pipeline.renderTargetCount = 1;
    pipeline.renderTargetBlend[0] = alphaOverBlend();
    pipeline.inputSlots = &desc.inputSlot;
    pipeline.inputSlotsCount = 1;
    pipeline.inputElements = desc.inputElements;
    pipeline.inputElementsCount = desc.inputElementsCount;
    pipeline_ = device_->createGraphicsPipeline(pipeline);
    // The same description is reused with nothing but the sample count changed, so both pipelines
    // blend and read vertices alike. A count of 1 leaves the second pointer null.
    if (desc.multisampleCount > 1) {
        pipeline.multisampling.sampleCount = desc.multisampleCount;
        multisampledPipeline_ = device_->createGraphicsPipeline(pipeline);
    }
}

std::unique_ptr<RenderDescriptorSet> TexturedOverlayPipeline::createTextureSet() const {
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = &textureRange_;
    desc.descriptorRangesCount = 1;
    return device_->createDescriptorSet(desc);
}

} // namespace rhi
