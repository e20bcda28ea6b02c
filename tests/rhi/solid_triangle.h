// The solid triangle of the pixel tests: a pipeline that fills the lower-left half of the target (y grows
// downwards in clip space on Vulkan) in the colour pushed as four floats, with its vertex buffer.
#pragma once

#include "rhi/render_interface.h"

#include <cstdint>
#include <memory>

namespace rhi::test {

struct SolidTriangle {
    std::unique_ptr<RenderShader> vs, fs;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderPipeline> pipeline;
    std::unique_ptr<RenderBuffer> vertices;
    RenderInputSlot slot{0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};

    // Sets the pipeline, its layout, the colour and the vertex buffer; the caller draws three vertices.
    void bind(RenderCommandList& l, const float (&color)[4]) const;
};

// For an R8G8B8A8 target with `samples` samples, writing the channels of `writeMask`; with `fixed`, the
// pipeline's own viewport and scissor are those of the description.
SolidTriangle makeSolidTriangle(RenderDevice& device, uint8_t writeMask = 0xF, uint32_t samples = 1,
                                const RenderGraphicsPipelineDesc* fixed = nullptr);

// The description of a solid triangle's pipeline with no depth target, for pipelines beside its own (the
// triangle lies at depth 0).
RenderGraphicsPipelineDesc solidTriangleDesc(const SolidTriangle& triangle, uint8_t writeMask = 0xF,
                                             uint32_t samples = 1);

// A buffer of the upload heap holding `size` bytes of `data`.
std::unique_ptr<RenderBuffer> uploadTo(RenderDevice& device, const void* data, uint64_t size,
                                       RenderBufferFlags flags = RenderBufferFlags::NONE);

} // namespace rhi::test
