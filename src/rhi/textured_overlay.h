// The pipeline the 2D layers drawn over a frame share (the menus, the inspector): vertices from one input
// slot, one immutable sampler in set 0, one texture per draw in set 1, a push constant for the vertex
// stage, straight-alpha colour drawn over the target, triangles without culling.
#pragma once

#include <cstdint>
#include <memory>

#include "rhi/render_interface.h"

namespace rhi {

struct TexturedOverlayDesc {
    const RenderShader* vertexShader = nullptr;
    const RenderShader* pixelShader = nullptr;
    const RenderSampler* sampler = nullptr;
    uint32_t samplerBinding = 0;
    uint32_t textureBinding = 1;
    uint32_t pushConstantSize = 0;
    RenderInputSlot inputSlot;
    const RenderInputElement* inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    RenderFormat targetFormat = RenderFormat::UNKNOWN;
    // Above 1, a second pipeline draws into targets of this sample count.
    uint32_t multisampleCount = 1;
};

class TexturedOverlayPipeline {
public:
    TexturedOverlayPipeline(RenderDevice* device, const TexturedOverlayDesc& desc);
    TexturedOverlayPipeline(const TexturedOverlayPipeline&) = delete;
    TexturedOverlayPipeline& operator=(const TexturedOverlayPipeline&) = delete;

    // A set for one texture the draws sample (set 1); the caller puts the texture in it.
    std::unique_ptr<RenderDescriptorSet> createTextureSet() const;
    RenderDescriptorSet* samplerSet() const { return samplerSet_.get(); }
    RenderPipelineLayout* layout() const { return layout_.get(); }
    RenderPipeline* pipeline() const { return pipeline_.get(); }
    // Null unless a sample count above 1 was asked for (or it could not be made).
    RenderPipeline* multisampledPipeline() const { return multisampledPipeline_.get(); }

private:
    RenderDevice* device_;
    RenderDescriptorRange textureRange_;
    std::unique_ptr<RenderDescriptorSet> samplerSet_;
    std::unique_ptr<RenderPipelineLayout> layout_;
    std::unique_ptr<RenderPipeline> pipeline_;
    std::unique_ptr<RenderPipeline> multisampledPipeline_;
};

} // namespace rhi
