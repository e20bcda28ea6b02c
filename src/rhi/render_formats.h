// Codes that cross the render-hardware interface: formats, kinds, flags and pipeline state.
//
// Every enumeration has fixed numeric values. Descriptions are filled field by field by the renderer and
// backends translate the values through tables indexed by them, so the numbers are part of the interface
// and must never be reordered. Flag sets are scoped enumerations with bitwise operators; a field holding
// one is 32 bits wide.
#pragma once

#include <cstdint>
#include <type_traits>

namespace rhi {

// Defines the bitwise operators for one flag enumeration. It expands to whole function
// definitions, so it is used at namespace scope, after the enumeration and without a semicolon.
// The complement also sets bits that have no name: the complement of 0x1 is 0xFFFFFFFE. That suits
// a mask for clearing a flag with &=, but it is not a set of known flags.
#define RHI_FLAG_OPERATORS(E)                                                                                \
    constexpr E operator|(E a, E b) {                                                                        \
        return E(uint32_t(a) | uint32_t(b));                                                                 \
    }                                                                                                        \
    constexpr E operator&(E a, E b) {                                                                        \
        return E(uint32_t(a) & uint32_t(b));                                                                 \
    }                                                                                                        \
    constexpr E operator~(E a) {                                                                             \
        return E(~uint32_t(a));                                                                              \
    }                                                                                                        \
    constexpr E& operator|=(E& a, E b) {                                                                     \
        return a = a | b;                                                                                    \
    }                                                                                                        \
    constexpr E& operator&=(E& a, E b) {                                                                     \
        return a = a & b;                                                                                    \
    }

// True when any bit of `bits` is set in `flags`.
template <typename E> constexpr bool hasAny(E flags, E bits) {
    // Both arguments share one type, so flags of two different sets cannot be mixed. With `bits`
    // equal to NONE the result is false whatever `flags` holds.
    static_assert(std::is_enum_v<E>);
    return (uint32_t(flags) & uint32_t(bits)) != 0;
}

// The order carries meaning: formats of equal texel size stand together and the block-compressed
// ones come last. RenderFormatSize and RenderFormatIsBlockCompressed test numeric ranges, so a
// member inserted in the middle shifts every range behind it.
enum class RenderFormat : uint32_t {
    UNKNOWN,
    R32G32B32A32_TYPELESS,
    R32G32B32A32_FLOAT,
    R32G32B32A32_UINT,
    R32G32B32A32_SINT,
    R32G32B32_TYPELESS,
    R32G32B32_FLOAT,
    R32G32B32_UINT,
    R32G32B32_SINT,
    R16G16B16A16_TYPELESS,
    R16G16B16A16_FLOAT,
    R16G16B16A16_UNORM,
    R16G16B16A16_UINT,
    R16G16B16A16_SNORM,
    R16G16B16A16_SINT,
    R32G32_TYPELESS,
    R32G32_FLOAT,
    R32G32_UINT,
    R32G32_SINT,
    R8G8B8A8_TYPELESS,
    R8G8B8A8_UNORM,
    R8G8B8A8_UINT,
    R8G8B8A8_SNORM,
    R8G8B8A8_SINT,
    B8G8R8A8_UNORM,
    R16G16_TYPELESS,
    R16G16_FLOAT,
    R16G16_UNORM,
    R16G16_UINT,
    R16G16_SNORM,
    R16G16_SINT,
    R32_TYPELESS,
    // The depth formats sit among colour formats, at 32, 33 and 44, so no single range covers
    // them.
    D32_FLOAT,
    D32_FLOAT_S8_UINT,
    R32_FLOAT,
    R32_UINT,
    R32_SINT,
    R8G8_TYPELESS,
    R8G8_UNORM,
    R8G8_UINT,
    R8G8_SNORM,
    R8G8_SINT,
    R16_TYPELESS,
    R16_FLOAT,
    D16_UNORM,
    R16_UNORM,
    R16_UINT,
    R16_SNORM,
    R16_SINT,
    R8_TYPELESS,
    R8_UNORM,
    R8_UINT,
    R8_SNORM,
    R8_SINT,
    BC1_TYPELESS,
    BC1_UNORM,
    BC1_UNORM_SRGB,
    BC2_TYPELESS,
    BC2_UNORM,
    BC2_UNORM_SRGB,
    BC3_TYPELESS,
    BC3_UNORM,
    BC3_UNORM_SRGB,
    BC4_TYPELESS,
    BC4_UNORM,
    BC4_SNORM,
    BC5_TYPELESS,
    BC5_UNORM,
    BC5_SNORM,
    BC6H_TYPELESS,
    BC6H_UF16,
    BC6H_SF16,
    BC7_TYPELESS,
    BC7_UNORM,
    BC7_UNORM_SRGB,
};

// The last member, BC7_UNORM_SRGB, is 74. The count is written by hand and has to change together
// with the enumeration.
constexpr uint32_t RenderFormatCount = 75; // UNKNOWN plus the 74 members

// The typeless formats R32_TYPELESS and R16_TYPELESS answer false, even though their texels are as
// wide as those of a depth format.
constexpr bool RenderFormatIsDepth(RenderFormat f) {
    return f == RenderFormat::D32_FLOAT || f == RenderFormat::D32_FLOAT_S8_UINT ||
           f == RenderFormat::D16_UNORM;
}

// BC1 to BC7: stored in 4x4 texel blocks.
constexpr bool RenderFormatIsBlockCompressed(RenderFormat f) {
    // Covers 54 to 74, which holds only while the BC members stay contiguous, with these two at
    // the ends.
    return uint32_t(f) >= uint32_t(RenderFormat::BC1_TYPELESS) &&
           uint32_t(f) <= uint32_t(RenderFormat::BC7_UNORM_SRGB);
}

// Bytes per texel, or per 4x4 block of a block-compressed format; 1 for UNKNOWN and out-of-range values.
constexpr uint32_t RenderFormatSize(RenderFormat f) {
    // The tests below use the raw numbers of RenderFormat, and the first match wins, so their
    // order matters.
    const uint32_t v = uint32_t(f);
    if (v >= 1 && v <= 4)
        return 16;
    if (v <= 8 && v >= 5)
        return 12;
    if (v >= 9 && v <= 18)
        return 8;
    // D32_FLOAT_S8_UINT is 33 and lies inside the 4-byte range 19 to 36, so it must be tested
    // first. After that range it would answer 4 instead of 8.
    if (v == uint32_t(RenderFormat::D32_FLOAT_S8_UINT))
        return 8;
    if (v >= 19 && v <= 36)
        return 4;
    if (v >= 37 && v <= 48)
        return 2;
    if (v >= 49 && v <= 53)
        return 1;
    if (v >= 54 && v <= 56)
        return 8; // BC1
    // BC4 lies inside the wider range 57 to 74 tested next, so it has to be picked out first.
    // BC4_UNORM is 64 and gives 8, while BC5_UNORM is 67 and falls through to 16.
    if (v >= 63 && v <= 65)
        return 8; // BC4
    if (v >= 57 && v <= 74)
        return 16; // BC2, BC3, BC5, BC6H, BC7
    return 1;
}

enum class RenderShaderFormat : uint32_t { UNKNOWN, DXIL, SPIRV };

enum class RenderDeviceType : uint32_t { UNKNOWN, INTEGRATED, DISCRETE, VIRTUAL, CPU };

// The values are PCI vendor identifiers, not a running index, so they cannot index a table
// directly.
enum class RenderDeviceVendor : uint32_t { UNKNOWN = 0, AMD = 0x1002, NVIDIA = 0x10DE, INTEL = 0x8086 };

enum class RenderCommandListType : uint32_t { UNKNOWN, DIRECT, COMPUTE, COPY };

enum class RenderHeapType : uint32_t { UNKNOWN, DEFAULT, UPLOAD, READBACK, GPU_UPLOAD };

enum class RenderBufferAccess : uint32_t { NONE = 0, READ = 0x1, WRITE = 0x2 };
RHI_FLAG_OPERATORS(RenderBufferAccess)

enum class RenderBarrierStages : uint32_t { NONE = 0, GRAPHICS = 0x1, COMPUTE = 0x2, COPY = 0x4 };
RHI_FLAG_OPERATORS(RenderBarrierStages)

enum class RenderTextureDimension : uint32_t { UNKNOWN, TEXTURE_1D, TEXTURE_2D, TEXTURE_3D };

// Has no UNKNOWN member: a zeroed value means OPTIMAL.
enum class RenderTextureTiling : uint32_t { OPTIMAL, LINEAR };

// The first four values match RenderTextureDimension. A cube exists only as a view dimension; on
// the texture side it is expressed by RenderTextureFlags::CUBE.
enum class RenderTextureViewDimension : uint32_t {
    UNKNOWN,
    TEXTURE_1D,
    TEXTURE_2D,
    TEXTURE_3D,
    TEXTURE_CUBE
};

// IDENTITY is 0, so a zeroed component mapping leaves each channel in place.
enum class RenderSwizzle : uint8_t { IDENTITY, ZERO, ONE, R, G, B, A };

// Tells which union member of RenderTextureCopyLocation is in use: `subresource` goes with a
// texture, `placedFootprint` with a buffer.
enum class RenderTextureCopyType : uint32_t { UNKNOWN, SUBRESOURCE, PLACED_FOOTPRINT };

// Zero is MIN here, not an unknown mode, so a zeroed value does not mean averaging.
enum class RenderResolveMode : uint32_t { MIN, MAX, AVERAGE };

enum class RenderAccelerationStructureType : uint32_t { UNKNOWN, TOP_LEVEL, BOTTOM_LEVEL };

enum class RenderBufferFlags : uint32_t {
    NONE = 0,
    VERTEX = 0x1,
    INDEX = 0x2,
    STORAGE = 0x4,
    CONSTANT = 0x8,
    FORMATTED = 0x10,
    ACCELERATION_STRUCTURE = 0x20,
    ACCELERATION_STRUCTURE_INPUT = 0x40,
    ACCELERATION_STRUCTURE_SCRATCH = 0x80,
    SHADER_BINDING_TABLE = 0x100,
    UNORDERED_ACCESS = 0x200,
};
RHI_FLAG_OPERATORS(RenderBufferFlags)

enum class RenderTextureFlags : uint32_t {
    // Names shared with RenderBufferFlags can have other bits: UNORDERED_ACCESS is 0x8 here and
    // 0x200 there. Never carry raw numbers from one set to the other.
    NONE = 0,
    RENDER_TARGET = 0x1,
    DEPTH_TARGET = 0x2,
    STORAGE = 0x4,
    UNORDERED_ACCESS = 0x8,
    CUBE = 0x10,
};
RHI_FLAG_OPERATORS(RenderTextureFlags)

enum class RenderFilter : uint32_t { UNKNOWN, NEAREST, LINEAR };

enum class RenderMipmapMode : uint32_t { UNKNOWN, NEAREST, LINEAR };

enum class RenderTextureAddressMode : uint32_t { UNKNOWN, WRAP, MIRROR, CLAMP, BORDER, MIRROR_ONCE };

enum class RenderBorderColor : uint32_t { UNKNOWN, TRANSPARENT_BLACK, OPAQUE_BLACK, OPAQUE_WHITE };

// Each known value is one more than its Vulkan counterpart: LESS is 2 here and 1 there.
enum class RenderComparisonFunction : uint32_t {
    UNKNOWN,
    NEVER,
    LESS,
    EQUAL,
    LESS_EQUAL,
    GREATER,
    NOT_EQUAL,
    GREATER_EQUAL,
    ALWAYS,
};

enum class RenderTextureLayout : uint32_t {
    UNKNOWN,
    GENERAL,
    SHADER_READ,
    COLOR_WRITE,
    DEPTH_WRITE,
    DEPTH_READ,
    COPY_SOURCE,
    COPY_DEST,
    RESOLVE_SOURCE,
    RESOLVE_DEST,
    PRESENT,
};

enum class RenderDescriptorRangeType : uint32_t {
    UNKNOWN,
    CONSTANT_BUFFER,
    FORMATTED_BUFFER,
    READ_WRITE_FORMATTED_BUFFER,
    TEXTURE,
    READ_WRITE_TEXTURE,
    SAMPLER,
    STRUCTURED_BUFFER,
    READ_WRITE_STRUCTURED_BUFFER,
    BYTE_ADDRESS_BUFFER,
    READ_WRITE_BYTE_ADDRESS_BUFFER,
    ACCELERATION_STRUCTURE,
    // The pixel shader's read of colour attachment 0 at its own pixel (`colorTargetRead` devices); set
    // with the attachment's texture in the general layout.
    INPUT_ATTACHMENT,
};

enum class RenderShaderStageFlags : uint32_t {
    NONE = 0,
    VERTEX = 0x1,
    GEOMETRY = 0x2,
    PIXEL = 0x4,
    COMPUTE = 0x8,
    RAYGEN = 0x10,
    ANY_HIT = 0x20,
    CLOSEST_HIT = 0x40,
    MISS = 0x80,
    INTERSECTION = 0x100,
    CALLABLE = 0x200,
};
RHI_FLAG_OPERATORS(RenderShaderStageFlags)

enum class RenderShaderVisibility : uint32_t { UNKNOWN, ALL, VERTEX, GEOMETRY, PIXEL };

enum class RenderRootDescriptorType : uint32_t {
    UNKNOWN,
    CONSTANT_BUFFER,
    SHADER_RESOURCE,
    UNORDERED_ACCESS
};

enum class RenderPrimitiveTopology : uint32_t {
    UNKNOWN,
    POINT_LIST,
    LINE_LIST,
    LINE_STRIP,
    TRIANGLE_LIST,
    TRIANGLE_STRIP,
    TRIANGLE_FAN,
};

// NONE is 1; a zeroed value is UNKNOWN, which is not the same as culling nothing.
enum class RenderCullMode : uint32_t { UNKNOWN, NONE, FRONT, BACK };

enum class RenderFrontFace : uint32_t { UNKNOWN, CLOCKWISE, COUNTER_CLOCKWISE };

// SUBTRACT is source minus destination and REV_SUBTRACT the reverse. MIN and MAX ignore the blend
// factors.
enum class RenderBlendOperation : uint32_t { UNKNOWN, ADD, SUBTRACT, REV_SUBTRACT, MIN, MAX };

// CLAMP and WRAP differ only at the ends of the range: incrementing an 8-bit stencil value of 255
// keeps 255 with clamping and gives 0 with wrapping.
enum class RenderStencilOp : uint32_t {
    UNKNOWN,
    KEEP,
    ZERO,
    REPLACE,
    INCREMENT_AND_CLAMP,
    DECREMENT_AND_CLAMP,
    INVERT,
    INCREMENT_AND_WRAP,
    DECREMENT_AND_WRAP,
};

enum class RenderInputSlotClassification : uint32_t { UNKNOWN, PER_VERTEX_DATA, PER_INSTANCE_DATA };

// SRC1 factors read the pixel shader's second colour output. SRC_ALPHA_SAT scales colour by the
// smaller of source alpha and one minus destination alpha: 0.75 and 0.5 give 0.5. For alpha the
// factor is 1.
enum class RenderBlend : uint32_t {
    UNKNOWN,
    ZERO,
    ONE,
    SRC_COLOR,
    INV_SRC_COLOR,
    SRC_ALPHA,
    INV_SRC_ALPHA,
    DEST_ALPHA,
    INV_DEST_ALPHA,
    DEST_COLOR,
    INV_DEST_COLOR,
    SRC_ALPHA_SAT,
    BLEND_FACTOR,
    INV_BLEND_FACTOR,
    SRC1_COLOR,
    INV_SRC1_COLOR,
    SRC1_ALPHA,
    INV_SRC1_ALPHA,
};

// The order differs from that of Vulkan and OpenGL, so translation needs a table, not an offset.
// REVERSE forms invert the destination and INVERTED forms the source; NOOP keeps the destination.
enum class RenderLogicOperation : uint32_t {
    UNKNOWN,
    CLEAR,
    SET,
    COPY,
    COPY_INVERTED,
    NOOP,
    INVERT,
    AND,
    NAND,
    OR,
    NOR,
    XOR,
    EQUIV,
    AND_REVERSE,
    AND_INVERTED,
    OR_REVERSE,
    OR_INVERTED,
};

enum class RenderPipelineType : uint32_t { UNKNOWN = 0, COMPUTE = 1, GRAPHICS = 2, RAYTRACING = 3 };

enum class RenderRaytracingPipelineLibrarySymbolType : uint32_t {
    UNKNOWN,
    RAYGEN,
    MISS,
    CLOSEST_HIT,
    ANY_HIT,
    INTERSECTION,
    CALLABLE,
};

} // namespace rhi
