// Fixed values of the interface's codes and the Vulkan backend's translation tables.
#include "rhi/render_formats.h"
#include "rhi/render_records.h"
#include "rhi/vulkan/vulkan_translate.h"

#include <gtest/gtest.h>

namespace rhi {
namespace {

// Each row pins an enumerator to a literal number, so inserting or moving a format anywhere before
// a listed row shifts that row's value and fails here. The rows are samples spread over the range,
// not the whole list. The highest one, BC7_UNORM_SRGB at 74, is also why the tests below use
// RenderFormat(75) as a value just past the formats they know.
TEST(RenderFormats, ValuesAreFixedByPosition) {
    struct Case {
        RenderFormat format;
        uint32_t value;
    };
    const Case cases[] = {
        {RenderFormat::UNKNOWN, 0},
        {RenderFormat::R32G32B32A32_FLOAT, 2},
        {RenderFormat::R16G16B16A16_UNORM, 11},
        {RenderFormat::R32G32_FLOAT, 16},
        {RenderFormat::R8G8B8A8_UNORM, 20},
        {RenderFormat::B8G8R8A8_UNORM, 24},
        {RenderFormat::D32_FLOAT, 32},
        {RenderFormat::D32_FLOAT_S8_UINT, 33},
        {RenderFormat::R32_FLOAT, 34},
        {RenderFormat::R32_UINT, 35},
        {RenderFormat::D16_UNORM, 44},
        {RenderFormat::R16_UINT, 46},
        {RenderFormat::R8_UINT, 51},
        {RenderFormat::R8_SINT, 53},
        {RenderFormat::BC1_TYPELESS, 54},
        {RenderFormat::BC6H_UF16, 70},
        {RenderFormat::BC7_UNORM_SRGB, 74},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uint32_t(c.format), c.value);
    }
    // One late value from each of several other enumerations: a change of order before it moves
    // it. The vendor code is the exception, being the PCI vendor id rather than a position.
    EXPECT_EQ(uint32_t(RenderTextureLayout::PRESENT), 10u);
    EXPECT_EQ(uint32_t(RenderBlend::INV_SRC1_ALPHA), 17u);
    EXPECT_EQ(uint32_t(RenderLogicOperation::OR_INVERTED), 16u);
    EXPECT_EQ(uint32_t(RenderDescriptorRangeType::ACCELERATION_STRUCTURE), 11u);
    EXPECT_EQ(uint32_t(RenderDeviceVendor::NVIDIA), 0x10DEu);
}

// The size is in bytes per texel for plain formats and per 4x4 block for the BC formats, where BC1
// and BC4 take 8 bytes and the other listed ones 16. UNKNOWN and a value past the table give 1,
// not 0, so dividing by the result stays defined. D32_FLOAT_S8_UINT counts as 8: stencil beside a
// 4-byte depth doubles the size instead of adding one byte.
TEST(RenderFormats, SizePerTexelOrBlock) {
    struct Case {
        RenderFormat format;
        uint32_t size;
    };
    const Case cases[] = {
        {RenderFormat::UNKNOWN, 1},
        {RenderFormat(75), 1},
        {RenderFormat::R32G32B32A32_UINT, 16},
        {RenderFormat::R32G32B32_SINT, 12},
        {RenderFormat::R16G16B16A16_SINT, 8},
        {RenderFormat::R32G32_TYPELESS, 8},
        {RenderFormat::D32_FLOAT_S8_UINT, 8},
        {RenderFormat::D32_FLOAT, 4},
        {RenderFormat::R32_SINT, 4},
        {RenderFormat::B8G8R8A8_UNORM, 4},
        {RenderFormat::R8G8_SINT, 2},
        {RenderFormat::D16_UNORM, 2},
        {RenderFormat::R8_UNORM, 1},
        {RenderFormat::BC1_UNORM_SRGB, 8},
        {RenderFormat::BC4_SNORM, 8},
        {RenderFormat::BC2_TYPELESS, 16},
        {RenderFormat::BC5_TYPELESS, 16},
        {RenderFormat::BC6H_TYPELESS, 16},
        {RenderFormat::BC7_TYPELESS, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenderFormatSize(c.format), c.size) << "format " << uint32_t(c.format);
    }
}

// Typeless formats have no Vulkan counterpart, so each listed one must settle on a concrete type:
// float for 32-bit and 16-bit channels, UNORM for 8-bit channels and for BC1 and BC5, unsigned
// float for BC6H. Values outside the table are tried both just past its end (75) and far beyond it
// (1000), and both must give VK_FORMAT_UNDEFINED instead of reading out of bounds.
TEST(VulkanTranslation, FormatTable) {
    struct Case {
        RenderFormat format;
        VkFormat vk;
    };
    const Case cases[] = {
        {RenderFormat::UNKNOWN, VK_FORMAT_UNDEFINED},
        {RenderFormat(75), VK_FORMAT_UNDEFINED},
        {RenderFormat(1000), VK_FORMAT_UNDEFINED},
        {RenderFormat::R32G32B32A32_TYPELESS, VK_FORMAT_R32G32B32A32_SFLOAT},
        {RenderFormat::R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_UNORM},
        {RenderFormat::R32G32_UINT, VK_FORMAT_R32G32_UINT}, // missing from the original table
        {RenderFormat::R32G32_SINT, VK_FORMAT_R32G32_SINT},
        {RenderFormat::R8G8B8A8_TYPELESS, VK_FORMAT_R8G8B8A8_UNORM},
        {RenderFormat::B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
        {RenderFormat::R16G16_TYPELESS, VK_FORMAT_R16G16_SFLOAT},
        {RenderFormat::R32_TYPELESS, VK_FORMAT_R32_SFLOAT},
        {RenderFormat::D32_FLOAT, VK_FORMAT_D32_SFLOAT},
        {RenderFormat::D32_FLOAT_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT},
        {RenderFormat::R32_FLOAT, VK_FORMAT_R32_SFLOAT},
        {RenderFormat::R8G8_TYPELESS, VK_FORMAT_R8G8_UNORM},
        {RenderFormat::R16_TYPELESS, VK_FORMAT_R16_SFLOAT},
        {RenderFormat::D16_UNORM, VK_FORMAT_D16_UNORM},
        {RenderFormat::R8_TYPELESS, VK_FORMAT_R8_UNORM},
        {RenderFormat::R8_SINT, VK_FORMAT_R8_SINT},
        {RenderFormat::BC1_TYPELESS, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {RenderFormat::BC1_UNORM_SRGB, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
        {RenderFormat::BC3_UNORM_SRGB, VK_FORMAT_BC3_SRGB_BLOCK},
        {RenderFormat::BC4_SNORM, VK_FORMAT_BC4_SNORM_BLOCK},
        {RenderFormat::BC5_TYPELESS, VK_FORMAT_BC5_UNORM_BLOCK},
        {RenderFormat::BC6H_TYPELESS, VK_FORMAT_BC6H_UFLOAT_BLOCK},
        {RenderFormat::BC6H_SF16, VK_FORMAT_BC6H_SFLOAT_BLOCK},
        {RenderFormat::BC7_UNORM_SRGB, VK_FORMAT_BC7_SRGB_BLOCK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toVk(c.format), c.vk) << "format " << uint32_t(c.format);
    }
}

// Out-of-range input is answered in two ways. Layouts and swizzles fall back to a legal neutral
// value, UNDEFINED and IDENTITY. Descriptor types and comparison functions return
// VulkanInvalidEnum, because zero is a real choice in those Vulkan enumerations (SAMPLER and
// NEVER) and would hide the mistake.
TEST(VulkanTranslation, LayoutsDescriptorsAndStateEnumerations) {
    // Core Vulkan has no image layouts reserved for resolves; vkCmdResolveImage accepts the
    // transfer layouts, so source and destination map to those.
    EXPECT_EQ(toVk(RenderTextureLayout::RESOLVE_SOURCE), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(toVk(RenderTextureLayout::RESOLVE_DEST), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // 11 is one past PRESENT, which is pinned at 10 above.
    EXPECT_EQ(toVk(RenderTextureLayout(11)), VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(toVk(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER), VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    // VulkanInvalidEnum is compared as a number, hence the cast, because it is not an enumerator
    // of the Vulkan type.
    EXPECT_EQ(uint32_t(toVk(RenderDescriptorRangeType::UNKNOWN)), VulkanInvalidEnum);
    EXPECT_EQ(toVk(RenderComparisonFunction::ALWAYS), VK_COMPARE_OP_ALWAYS);
    EXPECT_EQ(uint32_t(toVk(RenderComparisonFunction(9))), VulkanInvalidEnum);
    EXPECT_EQ(toVk(RenderBlend::BLEND_FACTOR), VK_BLEND_FACTOR_CONSTANT_COLOR);
    EXPECT_EQ(toVk(RenderLogicOperation::NOOP), VK_LOGIC_OP_NO_OP);
    EXPECT_EQ(toVk(RenderTextureAddressMode::MIRROR_ONCE), VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE);
    EXPECT_EQ(toVk(RenderSwizzle(7)), VK_COMPONENT_SWIZZLE_IDENTITY);
    EXPECT_EQ(toVk(RenderSwizzle::A), VK_COMPONENT_SWIZZLE_A);
    // Restart is decided from the topology alone. With it on, an index with all bits set ends the
    // current strip and starts a new one.
    EXPECT_TRUE(primitiveRestartFor(RenderPrimitiveTopology::TRIANGLE_STRIP));
    EXPECT_FALSE(primitiveRestartFor(RenderPrimitiveTopology::TRIANGLE_FAN));
    // INTERSECTION contributes nothing to push-constant stages.
    EXPECT_EQ(toVk(RenderShaderStageFlags::INTERSECTION | RenderShaderStageFlags::PIXEL),
              VK_SHADER_STAGE_FRAGMENT_BIT);
}

// STORAGE and FORMATTED interact: FORMATTED alone gives only the uniform texel bit, and the
// storage texel bit appears once STORAGE is set as well. The `address` argument does not create a
// usage by itself: it adds its bit to CONSTANT, while NONE and UNORDERED_ACCESS stay at 0 even
// when it is true.
TEST(VulkanTranslation, BufferUsageFromFlags) {
    using F = RenderBufferFlags;
    struct Case {
        F flags;
        bool address;
        VkBufferUsageFlags usage;
    };
    const Case cases[] = {
        {F::NONE, true, 0},
        {F::STORAGE, false, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT},
        {F::FORMATTED, false, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT},
        {F::STORAGE | F::FORMATTED, false,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
             VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT},
        {F::CONSTANT, false, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT},
        {F::CONSTANT, true, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT},
        {F::UNORDERED_ACCESS, true, 0},
        {F::ACCELERATION_STRUCTURE_SCRATCH, false, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bufferUsageFor(c.flags, c.address), c.usage) << "flags " << uint32_t(c.flags);
    }
}

// For a requested view, the layer count picks between the plain and the array type: 6 layers make
// one cube, 12 make an array of two. A texture's own view never guesses a cube from the count, so
// a 2D texture with 6 layers is viewed as a 2D array.
TEST(VulkanTranslation, ViewTypesAndAspects) {
    EXPECT_EQ(textureViewType(RenderTextureViewDimension::TEXTURE_CUBE, 6), VK_IMAGE_VIEW_TYPE_CUBE);
    EXPECT_EQ(textureViewType(RenderTextureViewDimension::TEXTURE_CUBE, 12), VK_IMAGE_VIEW_TYPE_CUBE_ARRAY);
    EXPECT_EQ(textureViewType(RenderTextureViewDimension::TEXTURE_2D, 2), VK_IMAGE_VIEW_TYPE_2D_ARRAY);
    EXPECT_EQ(textureOwnViewType(RenderTextureDimension::TEXTURE_2D, 6), VK_IMAGE_VIEW_TYPE_2D_ARRAY);
    EXPECT_EQ(textureOwnViewType(RenderTextureDimension::TEXTURE_1D, 1), VK_IMAGE_VIEW_TYPE_1D);
    // The DEPTH_TARGET flag decides between depth and colour, and the format only adds stencil.
    // That is why D32_FLOAT created as a render target, in the last check, has the colour aspect.
    EXPECT_EQ(textureAspect(RenderTextureFlags::DEPTH_TARGET, RenderFormat::D32_FLOAT_S8_UINT),
              VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
    EXPECT_EQ(textureAspect(RenderTextureFlags::DEPTH_TARGET, RenderFormat::D16_UNORM),
              VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
    EXPECT_EQ(textureAspect(RenderTextureFlags::RENDER_TARGET, RenderFormat::D32_FLOAT),
              VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
}

// The masks are written as literal bits so that the test does not repeat the backend's own
// constants. 0x78E leaves bit 0x40 clear, and the second argument is what adds it to the graphics
// stages. NONE must stay 0 even with both arguments true, so the optional bits cannot appear
// without a stage that was asked for.
TEST(VulkanTranslation, BarrierStageMasks) {
    using S = RenderBarrierStages;
    EXPECT_EQ(barrierStageMask(S::NONE, true, true), 0u);
    EXPECT_EQ(barrierStageMask(S::GRAPHICS, false, false), 0x78Eu);
    EXPECT_EQ(barrierStageMask(S::GRAPHICS, true, false), 0x78Eu | 0x40u);
    EXPECT_EQ(barrierStageMask(S::COMPUTE, false, true), 0x800u | 0x200000u | 0x2000000u);
    EXPECT_EQ(barrierStageMask(S::COPY, false, false), 0x1000u | 0x4000u);
}

TEST(RenderRecords, DefaultsOfDescriptions) {
    // A const object without an initialiser makes the type supply the defaults itself; nothing is
    // filled in here.
    const RenderTextureViewDesc view;
    // All bits set is the value Vulkan uses for "all remaining" mip levels and array layers, so a
    // default view is not cut down to one level or layer.
    EXPECT_EQ(view.mipLevels, 0xFFFFFFFFu);
    EXPECT_EQ(view.arraySize, 0xFFFFFFFFu);
    const RenderGraphicsPipelineDesc pipeline;
    EXPECT_EQ(pipeline.primitiveTopology, RenderPrimitiveTopology::TRIANGLE_LIST);
    EXPECT_EQ(pipeline.logicOp, RenderLogicOperation::NOOP);
    // Looking at entry 7 shows that the default reaches past the first blend entry. The mask 0xF
    // enables all four channels; a zero default would make a pipeline draw nothing to that target.
    EXPECT_EQ(pipeline.renderTargetBlend[7].renderTargetWriteMask, 0xF);
    EXPECT_EQ(pipeline.stencilFrontFace.compareFunction, RenderComparisonFunction::ALWAYS);
    EXPECT_EQ(pipeline.multisampling.sampleCount, 1u);
    const RenderDeviceDescription description;
    EXPECT_EQ(description.name, "Unknown");
}

} // namespace
} // namespace rhi
