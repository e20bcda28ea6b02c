/*
 * Translates the renderer's enums and flag sets into Vulkan values, and holds small calculations
 * for views, barriers, timestamps and present ids. The functions keep no state, and each result
 * depends only on the arguments. Enums go through tables indexed by their numeric value or through
 * a fixed offset, so the order of the entries is part of the contract. Flag sets are tested bit by
 * bit and gathered into a mask. Values outside a table become VulkanInvalidEnum or a neutral
 * Vulkan value, depending on the type.
 */
#include "rhi/vulkan/vulkan_translate.h"

#include <bit>
#include <cmath>

namespace rhi {

namespace {

// The bound N comes from the table itself, so adding an entry widens the accepted range. A
// negative enum value becomes a large unsigned number and is caught by the same test.
template <typename V, typename E, size_t N> V lookup(const V (&table)[N], E value) {
    const uint32_t v = uint32_t(value);
    return v < N ? table[v] : V(VulkanInvalidEnum);
}

// The position is the numeric value of RenderFormat, so an entry added or moved there needs the
// same change here. Too few entries would still compile: the rest would be zero, which is
// VK_FORMAT_UNDEFINED. Several neighbours share one Vulkan format, so the mapping cannot be
// reversed.
constexpr VkFormat FormatTable[RenderFormatCount] = {
    VK_FORMAT_UNDEFINED,
    // R32G32B32A32
    VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32B32A32_UINT,
    VK_FORMAT_R32G32B32A32_SINT,
    // R32G32B32
    VK_FORMAT_R32G32B32_SFLOAT,
    VK_FORMAT_R32G32B32_SFLOAT,
    VK_FORMAT_R32G32B32_UINT,
    VK_FORMAT_R32G32B32_SINT,
    // R16G16B16A16
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16G16B16A16_UNORM,
    VK_FORMAT_R16G16B16A16_UINT,
    VK_FORMAT_R16G16B16A16_SNORM,
    VK_FORMAT_R16G16B16A16_SINT,
    // R32G32
    VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R32G32_UINT,
    VK_FORMAT_R32G32_SINT,
    // R8G8B8A8
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_R8G8B8A8_UINT,
    VK_FORMAT_R8G8B8A8_SNORM,
    VK_FORMAT_R8G8B8A8_SINT,
    // B8G8R8A8
    VK_FORMAT_B8G8R8A8_UNORM,
    // R16G16
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R16G16_UNORM,
    VK_FORMAT_R16G16_UINT,
    VK_FORMAT_R16G16_SNORM,
    VK_FORMAT_R16G16_SINT,
    // R32 and depth
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_D32_SFLOAT,
    VK_FORMAT_D32_SFLOAT_S8_UINT,
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R32_UINT,
    VK_FORMAT_R32_SINT,
    // R8G8
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R8G8_UINT,
    VK_FORMAT_R8G8_SNORM,
    VK_FORMAT_R8G8_SINT,
    // R16 and depth
    VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_D16_UNORM,
    VK_FORMAT_R16_UNORM,
    VK_FORMAT_R16_UINT,
    VK_FORMAT_R16_SNORM,
    VK_FORMAT_R16_SINT,
    // R8
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8_UINT,
    VK_FORMAT_R8_SNORM,
    VK_FORMAT_R8_SINT,
    // BC1 to BC7
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK,
    VK_FORMAT_BC1_RGBA_SRGB_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK,
    VK_FORMAT_BC2_SRGB_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK,
    VK_FORMAT_BC3_SRGB_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK,
    VK_FORMAT_BC4_SNORM_BLOCK,
    VK_FORMAT_BC5_UNORM_BLOCK,
    VK_FORMAT_BC5_UNORM_BLOCK,
    VK_FORMAT_BC5_SNORM_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK,
    VK_FORMAT_BC6H_SFLOAT_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK,
    VK_FORMAT_BC7_SRGB_BLOCK,
};
static_assert(sizeof(FormatTable) / sizeof(FormatTable[0]) == RenderFormatCount);

} // namespace

// Out-of-range values give VK_FORMAT_UNDEFINED instead of VulkanInvalidEnum, the same result as
// entry 0.
VkFormat toVk(RenderFormat format) {
    const uint32_t v = uint32_t(format);
    return v < RenderFormatCount ? FormatTable[v] : VK_FORMAT_UNDEFINED;
}

// Positions 6 and 8 share the transfer source layout, and 7 and 9 the transfer destination layout.
// Out-of-range values give UNDEFINED, which Vulkan accepts as an old layout, allowing the contents
// to be discarded, but not as the new layout of a barrier.
VkImageLayout toVk(RenderTextureLayout layout) {
    static constexpr VkImageLayout table[] = {
        VK_IMAGE_LAYOUT_UNDEFINED,
        VK_IMAGE_LAYOUT_GENERAL,
        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
        VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
        VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
        VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
    };
    const uint32_t v = uint32_t(layout);
    return v < std::size(table) ? table[v] : VK_IMAGE_LAYOUT_UNDEFINED;
}

// Positions 7 to 10 all become STORAGE_BUFFER, because Vulkan has a single descriptor type for
// those four range types. Position 0 is invalid.
VkDescriptorType toVk(RenderDescriptorRangeType type) {
    static constexpr VkDescriptorType table[] = {
        VkDescriptorType(VulkanInvalidEnum),
        VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
        VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER,
        VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER,
        VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
        VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
        VK_DESCRIPTOR_TYPE_SAMPLER,
        VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
        VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
        VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
        VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
        VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR,
        VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT,
    };
    return lookup(table, type);
}

// Each listed bit is tested separately, so any combination works and bits outside the table are
// dropped. VERTEX with PIXEL gives 0x1 | 0x10 = 0x11, and an empty set gives 0.
VkShaderStageFlags toVk(RenderShaderStageFlags stages) {
    struct Pair {
        RenderShaderStageFlags bit;
        VkShaderStageFlags vk;
    };
    static constexpr Pair pairs[] = {
        {RenderShaderStageFlags::VERTEX, VK_SHADER_STAGE_VERTEX_BIT},
        {RenderShaderStageFlags::GEOMETRY, VK_SHADER_STAGE_GEOMETRY_BIT},
        {RenderShaderStageFlags::PIXEL, VK_SHADER_STAGE_FRAGMENT_BIT},
        {RenderShaderStageFlags::COMPUTE, VK_SHADER_STAGE_COMPUTE_BIT},
        {RenderShaderStageFlags::RAYGEN, VK_SHADER_STAGE_RAYGEN_BIT_KHR},
        {RenderShaderStageFlags::ANY_HIT, VK_SHADER_STAGE_ANY_HIT_BIT_KHR},
        {RenderShaderStageFlags::CLOSEST_HIT, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR},
        {RenderShaderStageFlags::MISS, VK_SHADER_STAGE_MISS_BIT_KHR},
        {RenderShaderStageFlags::CALLABLE, VK_SHADER_STAGE_CALLABLE_BIT_KHR},
    };
    VkShaderStageFlags result = 0;
    for (const Pair& p : pairs) {
        if (hasAny(stages, p.bit)) {
            result |= p.vk;
        }
    }
    return result;
}

// The values 1 to 8 follow Vulkan's order shifted by one, so 1 becomes VK_COMPARE_OP_NEVER (0) and
// 8 becomes VK_COMPARE_OP_ALWAYS (7). Reordering the source enum would silently change the
// comparisons.
VkCompareOp toVk(RenderComparisonFunction function) {
    const uint32_t v = uint32_t(function);
    return (v >= 1 && v <= 8) ? VkCompareOp(v - 1) : VkCompareOp(VulkanInvalidEnum);
}

// Uses the same shift as the comparison functions: 1 becomes VK_STENCIL_OP_KEEP (0) and 8 becomes
// VK_STENCIL_OP_DECREMENT_AND_WRAP (7).
VkStencilOp toVk(RenderStencilOp op) {
    const uint32_t v = uint32_t(op);
    return (v >= 1 && v <= 8) ? VkStencilOp(v - 1) : VkStencilOp(VulkanInvalidEnum);
}

// A table is needed because the two orders differ: value 5 is SRC_ALPHA, which is 6 in Vulkan,
// while subtracting one would give DST_COLOR. The SRC1 factors at the end need the device's
// dual-source blending feature.
VkBlendFactor toVk(RenderBlend blend) {
    static constexpr VkBlendFactor table[] = {
        VkBlendFactor(VulkanInvalidEnum),
        VK_BLEND_FACTOR_ZERO,
        VK_BLEND_FACTOR_ONE,
        VK_BLEND_FACTOR_SRC_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        VK_BLEND_FACTOR_DST_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
        VK_BLEND_FACTOR_DST_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA_SATURATE,
        VK_BLEND_FACTOR_CONSTANT_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR,
        VK_BLEND_FACTOR_SRC1_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR,
        VK_BLEND_FACTOR_SRC1_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA,
    };
    return lookup(table, blend);
}

VkBlendOp toVk(RenderBlendOperation op) {
    static constexpr VkBlendOp table[] = {
        VkBlendOp(VulkanInvalidEnum), VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT,
        VK_BLEND_OP_REVERSE_SUBTRACT, VK_BLEND_OP_MIN, VK_BLEND_OP_MAX,
    };
    return lookup(table, op);
}

// The order differs from Vulkan's here too: value 2 gives VK_LOGIC_OP_SET, which is 15 there.
VkLogicOp toVk(RenderLogicOperation op) {
    static constexpr VkLogicOp table[] = {
        VkLogicOp(VulkanInvalidEnum),
        VK_LOGIC_OP_CLEAR,
        VK_LOGIC_OP_SET,
        VK_LOGIC_OP_COPY,
        VK_LOGIC_OP_COPY_INVERTED,
        VK_LOGIC_OP_NO_OP,
        VK_LOGIC_OP_INVERT,
        VK_LOGIC_OP_AND,
        VK_LOGIC_OP_NAND,
        VK_LOGIC_OP_OR,
        VK_LOGIC_OP_NOR,
        VK_LOGIC_OP_XOR,
        VK_LOGIC_OP_EQUIVALENT,
        VK_LOGIC_OP_AND_REVERSE,
        VK_LOGIC_OP_AND_INVERTED,
        VK_LOGIC_OP_OR_REVERSE,
        VK_LOGIC_OP_OR_INVERTED,
    };
    return lookup(table, op);
}

// VK_CULL_MODE_NONE is 0, so a result of 0 is a valid choice and must not be read as a failed
// lookup.
VkCullModeFlags toVk(RenderCullMode mode) {
    static constexpr VkCullModeFlags table[] = {VulkanInvalidEnum, VK_CULL_MODE_NONE, VK_CULL_MODE_FRONT_BIT,
                                                VK_CULL_MODE_BACK_BIT};
    return lookup(table, mode);
}

VkPrimitiveTopology toVk(RenderPrimitiveTopology topology) {
    static constexpr VkPrimitiveTopology table[] = {
        VkPrimitiveTopology(VulkanInvalidEnum), VK_PRIMITIVE_TOPOLOGY_POINT_LIST,
        VK_PRIMITIVE_TOPOLOGY_LINE_LIST,        VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,    VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,
    };
    return lookup(table, topology);
}

// Restart is enabled for the two strip topologies alone. Vulkan does not allow it for list
// topologies without an extra feature, and fans are left without it as well.
bool primitiveRestartFor(RenderPrimitiveTopology topology) {
    return topology == RenderPrimitiveTopology::LINE_STRIP ||
           topology == RenderPrimitiveTopology::TRIANGLE_STRIP;
}

VkVertexInputRate toVk(RenderInputSlotClassification classification) {
    static constexpr VkVertexInputRate table[] = {VkVertexInputRate(VulkanInvalidEnum),
                                                  VK_VERTEX_INPUT_RATE_VERTEX, VK_VERTEX_INPUT_RATE_INSTANCE};
    return lookup(table, classification);
}

VkFilter toVk(RenderFilter filter) {
    static constexpr VkFilter table[] = {VkFilter(VulkanInvalidEnum), VK_FILTER_NEAREST, VK_FILTER_LINEAR};
    return lookup(table, filter);
}

VkSamplerMipmapMode toVk(RenderMipmapMode mode) {
    static constexpr VkSamplerMipmapMode table[] = {VkSamplerMipmapMode(VulkanInvalidEnum),
                                                    VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                                    VK_SAMPLER_MIPMAP_MODE_LINEAR};
    return lookup(table, mode);
}

// The last entry, MIRROR_CLAMP_TO_EDGE, is usable only on a device where that sampler feature or
// extension is enabled.
VkSamplerAddressMode toVk(RenderTextureAddressMode mode) {
    static constexpr VkSamplerAddressMode table[] = {
        VkSamplerAddressMode(VulkanInvalidEnum), VK_SAMPLER_ADDRESS_MODE_REPEAT,
        VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE,
    };
    return lookup(table, mode);
}

// The three colours are Vulkan's float variants; its integer border colours are not reachable from
// here.
VkBorderColor toVk(RenderBorderColor color) {
    static constexpr VkBorderColor table[] = {
        VkBorderColor(VulkanInvalidEnum), VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK,
        VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE};
    return lookup(table, color);
}

// The values 1 to 6 equal Vulkan's own, from ZERO (1) to A (6), so they pass through unchanged.
// Anything else means identity, which leaves the component as it is.
VkComponentSwizzle toVk(RenderSwizzle swizzle) {
    const uint32_t v = uint32_t(swizzle);
    return (v >= 1 && v <= 6) ? VkComponentSwizzle(v) : VK_COMPONENT_SWIZZLE_IDENTITY;
}

// Gathers usage bits from independent flags, so one buffer can serve several roles. The result
// holds no transfer usage, and an empty flag set gives 0.
VkBufferUsageFlags bufferUsageFor(RenderBufferFlags flags, bool bufferDeviceAddress) {
    using F = RenderBufferFlags;
    VkBufferUsageFlags usage = 0;
    if (hasAny(flags, F::VERTEX))
        usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (hasAny(flags, F::INDEX))
        usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (hasAny(flags, F::STORAGE))
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (hasAny(flags, F::CONSTANT))
        usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (hasAny(flags, F::FORMATTED))
        usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
    // A writable typed view needs both flags: FORMATTED alone permits only the uniform texel
    // buffer, and STORAGE alone only the untyped storage buffer.
    if (hasAny(flags, F::STORAGE) && hasAny(flags, F::FORMATTED))
        usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    if (hasAny(flags, F::ACCELERATION_STRUCTURE))
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
    if (hasAny(flags, F::ACCELERATION_STRUCTURE_INPUT))
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    // Vulkan has no separate usage for scratch memory; it requires storage buffer usage for it.
    if (hasAny(flags, F::ACCELERATION_STRUCTURE_SCRATCH))
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (hasAny(flags, F::SHADER_BINDING_TABLE))
        usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
    // The mask tests RenderBufferFlags by raw bit value, so renumbering those flags requires
    // changing it too. The usage bit is valid only with the buffer device address feature enabled,
    // hence the extra parameter.
    if (bufferDeviceAddress && (uint32_t(flags) & 0x1E8) != 0)
        usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    return usage;
}

// Copying in both directions and sampling are allowed for all textures made with this usage, even
// with no flags set. Swap chain images do not use it; their usage is set in
// VulkanSwapChain::resize.
VkImageUsageFlags imageUsageFor(RenderTextureFlags flags) {
    VkImageUsageFlags usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (hasAny(flags, RenderTextureFlags::RENDER_TARGET))
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (hasAny(flags, RenderTextureFlags::DEPTH_TARGET))
        usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (hasAny(flags, RenderTextureFlags::STORAGE))
        usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    return usage;
}

// The layer count decides between plain and array views: a 2D view of 1 layer is plain and one of
// 2 is an array. For cubes, 6 layers make one cube and 12 make a cube array. The count is not
// checked for being a multiple of 6, which Vulkan requires of cube views.
VkImageViewType textureViewType(RenderTextureViewDimension dimension, uint32_t layerCount) {
    switch (dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        return layerCount >= 2 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
    case RenderTextureViewDimension::TEXTURE_2D:
        return layerCount >= 2 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    case RenderTextureViewDimension::TEXTURE_3D:
        return VK_IMAGE_VIEW_TYPE_3D;
    case RenderTextureViewDimension::TEXTURE_CUBE:
        return layerCount < 7 ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    default:
        return VkImageViewType(VulkanInvalidEnum);
    }
}

// Chooses the type from the texture's own shape, so it never gives a cube: a 2D texture with 6
// layers becomes a 2D array, and cube access needs a separate view through textureViewType.
VkImageViewType textureOwnViewType(RenderTextureDimension dimension, uint32_t arraySize) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_3D:
        return VK_IMAGE_VIEW_TYPE_3D;
    case RenderTextureDimension::TEXTURE_2D:
        return arraySize >= 2 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    case RenderTextureDimension::TEXTURE_1D:
        return arraySize >= 2 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
    default:
        return VkImageViewType(VulkanInvalidEnum);
    }
}

// The DEPTH_TARGET flag is tested before the format. A combined depth and stencil target gets both
// aspects, which suits barriers and attachments; a view bound for sampling must name just one of
// them.
VkImageAspectFlags textureAspect(RenderTextureFlags flags, RenderFormat format) {
    if (!hasAny(flags, RenderTextureFlags::DEPTH_TARGET)) {
        return VK_IMAGE_ASPECT_COLOR_BIT;
    }
    if (format == RenderFormat::D32_FLOAT_S8_UINT) {
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    return VK_IMAGE_ASPECT_DEPTH_BIT;
}

// Builds the stage mask for one side of a barrier, adding optional stages only where the device
// has them, since Vulkan forbids stage bits of features that are not enabled. An empty stage set
// gives 0, which the caller has to handle because a classic pipeline barrier does not accept an
// empty mask by default.
VkPipelineStageFlags barrierStageMask(RenderBarrierStages stages, bool geometryShader, bool raytracing) {
    VkPipelineStageFlags mask = 0;
    if (hasAny(stages, RenderBarrierStages::GRAPHICS)) {
        // The literal does not contain the geometry shader bit (0x40), which is why that stage is
        // added separately below.
        mask |= 0x78E;
        if (geometryShader)
            mask |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
    }
    if (hasAny(stages, RenderBarrierStages::COMPUTE)) {
        mask |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        // Ray tracing and acceleration structure builds have no barrier stage of their own in the
        // renderer, so they count as compute work.
        if (raytracing) {
            mask |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR |
                    VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
        }
    }
    if (hasAny(stages, RenderBarrierStages::COPY)) {
        // The host stage is included so that copy barriers also cover the CPU's reads and writes
        // of mapped buffers.
        mask |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    }
    return mask;
}

// Colour output is a valid stage only on a graphics family. Waiting there lets earlier stages such
// as vertex work start before the semaphore is signalled; other families hold back all their
// commands.
VkPipelineStageFlags semaphoreWaitStage(VkQueueFlags familyFlags) {
    return (familyFlags & VK_QUEUE_GRAPHICS_BIT) ? VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT
                                                 : VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
}

// Works in 16.16 fixed point to avoid the rounding of large tick counts in a double. A period of
// 2.5 gives a factor of 163840, so 1000 ticks give 163840000 >> 16 = 2500 ns; any fraction is cut
// off. The period must have passed timestampsUsable, since converting a negative or infinite value
// to an integer is undefined.
uint64_t timestampTicksToNanoseconds(uint64_t ticks, float timestampPeriod) {
    const uint64_t factor = uint64_t(double(timestampPeriod) * 65536.0);
    // At a period of 1.0 the product would overflow 64 bits from 2^48 ticks on, so it is formed in
    // 128 bits.
    const unsigned __int128 product = (unsigned __int128)ticks * factor;
    return uint64_t(product >> 16);
}

bool timestampsUsable(float timestampPeriod, uint32_t timestampValidBits) {
    // Zero valid bits is how Vulkan says that a queue family has no timestamps. A NaN period fails
    // the comparison with 0, and isfinite rejects infinity.
    return timestampValidBits != 0 && timestampPeriod > 0.0f && std::isfinite(timestampPeriod);
}

// Returns the newest present that must be finished for at most latency - 1 later ones to be
// pending. With 5 presents, a latency of 1 gives 5 and a latency of 3 gives 3.
uint64_t presentIdToWaitFor(uint64_t presentCount, uint32_t maxFrameLatency) {
    const uint64_t latency = maxFrameLatency == 0 ? 1 : maxFrameLatency;
    // Too few presents have been made to need a wait, and 0 tells VulkanSwapChain::wait to return.
    // The test also keeps the unsigned subtraction below from wrapping.
    if (presentCount < latency) {
        return 0;
    }
    return presentCount - (latency - 1);
}

} // namespace rhi
