// Pure translation tables from interface codes to GL values: texel formats, vertex attribute formats,
// sampler state, blending, comparison and primitive modes. No GL calls; usable on any thread.
#pragma once

#include "rhi/render_records.h"

#include <cstdint>

namespace rhi {

// GL description of a texel format; all zero for formats GL cannot store here (block-compressed ones too).
struct GLFormatInfo {
    uint32_t internalFormat = 0;
    uint32_t format = 0;
    uint32_t type = 0;
    bool integer = false;
    bool depth = false;
    bool stencil = false;
};

GLFormatInfo toGLFormat(RenderFormat format);

// Vertex attribute format of an input element.
struct GLAttributeFormat {
    int32_t size = 4;
    uint32_t type = 0;
    bool normalized = false;
    bool integer = false;
};
GLAttributeFormat toGLAttributeFormat(RenderFormat format);

uint32_t toGLMinFilter(RenderFilter minFilter, RenderMipmapMode mipmapMode);
uint32_t toGLMagFilter(RenderFilter magFilter);
uint32_t toGLWrap(RenderTextureAddressMode mode);
uint32_t toGLComparison(RenderComparisonFunction function);
// Border colour as four floats.
void toGLBorderColor(RenderBorderColor color, float out[4]);
uint32_t toGLBlendFactor(RenderBlend blend);
uint32_t toGLBlendOperation(RenderBlendOperation operation);
uint32_t toGLPrimitiveMode(RenderPrimitiveTopology topology);
// Bytes per texel of a GL-storable format (0 when the table lacks it).
uint32_t glTexelSize(RenderFormat format);

} // namespace rhi
