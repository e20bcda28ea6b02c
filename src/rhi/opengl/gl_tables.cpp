/*
 * Maps renderer enums to GL constants through switches, a lookup table and a little enum
 * arithmetic, keeping no state. Unlisted codes don't raise errors: the texel format lookup answers
 * with zeros, which glTexelSize relies on, and the other lookups fall back to a usable GL value. A
 * new enum value therefore needs its own case here, or it silently takes the fallback.
 */
#include "rhi/opengl/gl_tables.h"

#include <GL/glcorearb.h>

namespace rhi {

// Typeless formats share the row of a float or normalised sibling, so storage made from them has
// that concrete type. Integer formats need the _INTEGER transfer formats, since GL rejects uploads
// that mix integer and non-integer. The trailing flags are integer, depth and stencil, in that
// order.
GLFormatInfo toGLFormat(RenderFormat format) {
    using F = RenderFormat;
    switch (format) {
    case F::R32G32B32A32_TYPELESS:
    case F::R32G32B32A32_FLOAT:
        return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case F::R32G32B32A32_UINT:
        return {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, true};
    case F::R32G32B32A32_SINT:
        return {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, true};
    case F::R32G32B32_TYPELESS:
    case F::R32G32B32_FLOAT:
        return {GL_RGB32F, GL_RGB, GL_FLOAT};
    case F::R32G32B32_UINT:
        return {GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, true};
    case F::R32G32B32_SINT:
        return {GL_RGB32I, GL_RGB_INTEGER, GL_INT, true};
    case F::R16G16B16A16_TYPELESS:
    case F::R16G16B16A16_FLOAT:
        return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case F::R16G16B16A16_UNORM:
        return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT};
    case F::R16G16B16A16_UINT:
        return {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, true};
    case F::R16G16B16A16_SNORM:
        return {GL_RGBA16_SNORM, GL_RGBA, GL_SHORT};
    case F::R16G16B16A16_SINT:
        return {GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, true};
    case F::R32G32_TYPELESS:
    case F::R32G32_FLOAT:
        return {GL_RG32F, GL_RG, GL_FLOAT};
    case F::R32G32_UINT:
        return {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, true};
    case F::R32G32_SINT:
        return {GL_RG32I, GL_RG_INTEGER, GL_INT, true};
    case F::R8G8B8A8_TYPELESS:
    case F::R8G8B8A8_UNORM:
    // Bytes are taken in memory order with no swizzle here, so the first byte, blue, lands in GL's
    // red channel.
    case F::B8G8R8A8_UNORM:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case F::R8G8B8A8_UINT:
        return {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, true};
    case F::R8G8B8A8_SNORM:
        return {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE};
    case F::R8G8B8A8_SINT:
        return {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, true};
    case F::R16G16_TYPELESS:
    case F::R16G16_FLOAT:
        return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case F::R16G16_UNORM:
        return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT};
    case F::R16G16_UINT:
        return {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, true};
    case F::R16G16_SNORM:
        return {GL_RG16_SNORM, GL_RG, GL_SHORT};
    case F::R16G16_SINT:
        return {GL_RG16I, GL_RG_INTEGER, GL_SHORT, true};
    case F::R32_TYPELESS:
    case F::R32_FLOAT:
        return {GL_R32F, GL_RED, GL_FLOAT};
    case F::D32_FLOAT:
        return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false, true};
    case F::D32_FLOAT_S8_UINT:
        // Depth and stencil travel together in one 64-bit texel: a float, then a word whose low 8
        // bits hold the stencil.
        return {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, false, true, true};
    case F::R32_UINT:
        return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, true};
    case F::R32_SINT:
        return {GL_R32I, GL_RED_INTEGER, GL_INT, true};
    case F::R8G8_TYPELESS:
    case F::R8G8_UNORM:
        return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case F::R8G8_UINT:
        return {GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE, true};
    case F::R8G8_SNORM:
        return {GL_RG8_SNORM, GL_RG, GL_BYTE};
    case F::R8G8_SINT:
        return {GL_RG8I, GL_RG_INTEGER, GL_BYTE, true};
    case F::R16_TYPELESS:
    case F::R16_FLOAT:
        return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case F::D16_UNORM:
        return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, true};
    case F::R16_UNORM:
        return {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
    case F::R16_UINT:
        return {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, true};
    case F::R16_SNORM:
        return {GL_R16_SNORM, GL_RED, GL_SHORT};
    case F::R16_SINT:
        return {GL_R16I, GL_RED_INTEGER, GL_SHORT, true};
    case F::R8_TYPELESS:
    case F::R8_UNORM:
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case F::R8_UINT:
        return {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, true};
    case F::R8_SNORM:
        return {GL_R8_SNORM, GL_RED, GL_BYTE};
    case F::R8_SINT:
        return {GL_R8I, GL_RED_INTEGER, GL_BYTE, true};
    default:
        // An internalFormat of 0 is the mark of an unsupported format.
        return {};
    }
}

// The values are component count, component type, normalized and integer. Normalized turns a byte
// of 255 into 1.0 in the shader, while integer marks attributes that reach it as whole numbers. A
// format can have a texel row above and still be missing here.
GLAttributeFormat toGLAttributeFormat(RenderFormat format) {
    using F = RenderFormat;
    switch (format) {
    case F::R32G32B32A32_UINT:
        return {4, GL_UNSIGNED_INT, false, true};
    case F::R32G32B32_FLOAT:
        return {3, GL_FLOAT};
    case F::R16G16B16A16_FLOAT:
        return {4, GL_HALF_FLOAT};
    case F::R32G32_FLOAT:
        return {2, GL_FLOAT};
    case F::R32G32_UINT:
        return {2, GL_UNSIGNED_INT, false, true};
    case F::R8G8B8A8_UNORM:
    case F::B8G8R8A8_UNORM:
        return {4, GL_UNSIGNED_BYTE, true};
    case F::R8G8B8A8_UINT:
        return {4, GL_UNSIGNED_BYTE, false, true};
    case F::R16G16_FLOAT:
        return {2, GL_HALF_FLOAT};
    case F::R32_FLOAT:
        return {1, GL_FLOAT};
    case F::R32_UINT:
        return {1, GL_UNSIGNED_INT, false, true};
    case F::R32_SINT:
        return {1, GL_INT, false, true};
    default:
        // Four-float vectors have no case of their own and come through here, as does every
        // unlisted format.
        return {4, GL_FLOAT};
    }
}

// Relies on the four mipmapped filters having consecutive values from 0x2700: linear minification
// adds 1 and linear mip blending adds 2, so both together give 0x2703, GL_LINEAR_MIPMAP_LINEAR.
// The result always uses mipmaps, so a texture needs a complete chain within its level range to be
// sampled.
uint32_t toGLMinFilter(RenderFilter minFilter, RenderMipmapMode mipmapMode) {
    uint32_t v = GL_NEAREST_MIPMAP_NEAREST;
    if (minFilter == RenderFilter::LINEAR)
        v += 1;
    if (mipmapMode == RenderMipmapMode::LINEAR)
        v += 2;
    return v;
}

// Magnification has no mipmapped variants in GL, so the mip mode plays no part.
uint32_t toGLMagFilter(RenderFilter magFilter) {
    return magFilter == RenderFilter::LINEAR ? GL_LINEAR : GL_NEAREST;
}

uint32_t toGLWrap(RenderTextureAddressMode mode) {
    switch (mode) {
    case RenderTextureAddressMode::MIRROR:
        return GL_MIRRORED_REPEAT;
    case RenderTextureAddressMode::CLAMP:
        return GL_CLAMP_TO_EDGE;
    case RenderTextureAddressMode::BORDER:
        // Samples outside the texture take the sampler's border colour, the kind of value
        // toGLBorderColor produces.
        return GL_CLAMP_TO_BORDER;
    case RenderTextureAddressMode::MIRROR_ONCE:
        return GL_MIRROR_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

uint32_t toGLComparison(RenderComparisonFunction function) {
    switch (function) {
    case RenderComparisonFunction::NEVER:
        return GL_NEVER;
    case RenderComparisonFunction::LESS:
        return GL_LESS;
    case RenderComparisonFunction::EQUAL:
        return GL_EQUAL;
    case RenderComparisonFunction::LESS_EQUAL:
        return GL_LEQUAL;
    case RenderComparisonFunction::GREATER:
        return GL_GREATER;
    case RenderComparisonFunction::NOT_EQUAL:
        return GL_NOTEQUAL;
    case RenderComparisonFunction::GREATER_EQUAL:
        return GL_GEQUAL;
    default:
        // ALWAYS and any unknown code pass every comparison.
        return GL_ALWAYS;
    }
}

// White gives 1, 1, 1, 1 and transparent black 0, 0, 0, 0; any other value gives opaque black, 0,
// 0, 0, 1.
void toGLBorderColor(RenderBorderColor color, float out[4]) {
    const float v = color == RenderBorderColor::OPAQUE_WHITE ? 1.0f : 0.0f;
    out[0] = out[1] = out[2] = v;
    out[3] = color == RenderBorderColor::TRANSPARENT_BLACK ? 0.0f : 1.0f;
}

// The order of the entries is the mapping: entry v - 1 belongs to enum value v, so entries must
// not be reordered or inserted without the enum. The SRC1 factors read the fragment shader's
// second colour output.
uint32_t toGLBlendFactor(RenderBlend blend) {
    static constexpr uint32_t table[] = {
        GL_ZERO,
        GL_ONE,
        GL_SRC_COLOR,
        GL_ONE_MINUS_SRC_COLOR,
        GL_SRC_ALPHA,
        GL_ONE_MINUS_SRC_ALPHA,
        GL_DST_ALPHA,
        GL_ONE_MINUS_DST_ALPHA,
        GL_DST_COLOR,
        GL_ONE_MINUS_DST_COLOR,
        GL_SRC_ALPHA_SATURATE,
        GL_CONSTANT_COLOR,
        GL_ONE_MINUS_CONSTANT_COLOR,
        GL_SRC1_COLOR,
        GL_ONE_MINUS_SRC1_COLOR,
        GL_SRC1_ALPHA,
        GL_ONE_MINUS_SRC1_ALPHA,
    };
    const uint32_t v = uint32_t(blend);
    // Value 5 picks table[4], GL_SRC_ALPHA. 0 and anything above 17 would index outside the table
    // and become GL_ONE instead.
    return v >= 1 && v <= 17 ? table[v - 1] : GL_ONE;
}

uint32_t toGLBlendOperation(RenderBlendOperation operation) {
    switch (operation) {
    case RenderBlendOperation::SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case RenderBlendOperation::REV_SUBTRACT:
        // Computes destination minus source, where GL_FUNC_SUBTRACT computes source minus
        // destination.
        return GL_FUNC_REVERSE_SUBTRACT;
    case RenderBlendOperation::MIN:
        // GL ignores the blend factors for MIN and MAX.
        return GL_MIN;
    case RenderBlendOperation::MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

uint32_t toGLPrimitiveMode(RenderPrimitiveTopology topology) {
    // Switches on the raw number, so these cases depend on the enum's numeric values; 4 and
    // unknown codes give separate triangles.
    switch (uint32_t(topology)) {
    case 1:
        return GL_POINTS;
    case 2:
        return GL_LINES;
    case 3:
        return GL_LINE_STRIP;
    case 5:
        return GL_TRIANGLE_STRIP;
    case 6:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

uint32_t glTexelSize(RenderFormat format) {
    // The table is asked first, so a format that has a size but no GL storage here still reports
    // 0.
    if (toGLFormat(format).internalFormat == 0)
        return 0;
    return RenderFormatSize(format);
}

} // namespace rhi
