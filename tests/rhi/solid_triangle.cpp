/*
 * Builds the shaders, layout, pipeline and vertex buffer of a one-colour triangle and binds them
 * to a command list. Shaders and layout are created first because the pipeline description reads
 * them out of the struct. That description keeps raw pointers into the struct, its input slot
 * included, so it is usable only while the struct lives and stays at the same address.
 */
#include "solid_triangle.h"

#include "shaders/solid_frag.h"
#include "shaders/triangle_vert.h"

#include <cstring>

namespace rhi::test {

void SolidTriangle::bind(RenderCommandList& l, const float (&color)[4]) const {
    l.setPipeline(pipeline.get());
    l.setGraphicsPipelineLayout(layout.get());
    l.setGraphicsPushConstants(0, color);
    // 24 bytes are three vertices of two 4-byte floats; the slot gives the stride of 8.
    const RenderVertexBufferView view{vertices->at(0), 24};
    l.setVertexBuffers(0, &view, 1, &slot);
}

RenderGraphicsPipelineDesc solidTriangleDesc(const SolidTriangle& t, uint8_t writeMask, uint32_t samples) {
    // Static because the returned description points at it; an ordinary local would dangle once
    // the function returns.
    static const RenderInputElement element = [] {
        RenderInputElement e;
        e.format = RenderFormat::R32G32_FLOAT;
        return e;
    }();
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = t.layout.get();
    desc.vertexShader = t.vs.get();
    desc.pixelShader = t.fs.get();
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetBlend[0].renderTargetWriteMask = writeMask;
    desc.renderTargetCount = 1;
    desc.multisampling.sampleCount = samples;
    desc.inputSlots = &t.slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = &element;
    desc.inputElementsCount = 1;
    return desc;
}

SolidTriangle makeSolidTriangle(RenderDevice& device, uint8_t writeMask, uint32_t samples,
                                const RenderGraphicsPipelineDesc* fixed) {
    SolidTriangle t;
    t.vs =
        device.createShader(spv_triangle_vert, sizeof(spv_triangle_vert), "main", RenderShaderFormat::SPIRV);
    t.fs = device.createShader(spv_solid_frag, sizeof(spv_solid_frag), "main", RenderShaderFormat::SPIRV);
    // 16 bytes hold the four colour floats that bind() pushes at offset 0, visible to the pixel
    // stage alone.
    const RenderPushConstantRange range{0, 0, 0, 16, RenderShaderStageFlags::PIXEL};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &range;
    layoutDesc.pushConstantRangesCount = 1;
    t.layout = device.createPipelineLayout(layoutDesc);
    RenderGraphicsPipelineDesc desc = solidTriangleDesc(t, writeMask, samples);
    // Only the viewport and scissor fields are taken over; everything else in `fixed` is ignored.
    if (fixed != nullptr) {
        desc.fixedViewportEnabled = fixed->fixedViewportEnabled;
        desc.fixedViewport = fixed->fixedViewport;
        desc.fixedScissor = fixed->fixedScissor;
    }
    t.pipeline = device.createGraphicsPipeline(desc);
    // Three x, y pairs: (-1, -1), (-1, 1) and (1, 1).
    const float vertices[] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    t.vertices = uploadTo(device, vertices, sizeof(vertices), RenderBufferFlags::VERTEX);
    return t;
}

std::unique_ptr<RenderBuffer> uploadTo(RenderDevice& device, const void* data, uint64_t size,
                                       RenderBufferFlags flags) {
    auto buffer = device.createBuffer(RenderBufferDesc::Make(size, RenderHeapType::UPLOAD, flags));
    // The upload heap is writable by the CPU, so the data needs no staging copy or command list.
    std::memcpy(buffer->map(), data, size);
    buffer->unmap();
    return buffer;
}

} // namespace rhi::test
