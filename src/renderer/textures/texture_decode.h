// Turning texture-memory bytes into RGBA8 pixels: the inputs of the GPU decode program (the built-in
// set's TextureDecode) and the CPU decoder, which is the reference the program is tested against and
// what the cache runs when it is given no program.
//
// TMEM holds texels in the console's byte order (the first byte is the high byte of a 16-bit texel, the
// high nibble the first 4-bit texel). Rows start `lineStride` bytes apart from `tmemAddress`; odd rows
// hold each 64-bit word with its 32-bit halves swapped. 32-bit colour keeps red and green in the lower
// half of TMEM and blue and alpha at the same offset in the upper half. Any non-zero `tlut` reads texels
// as palette indices (entries in the upper half, one 16-bit entry every 8 bytes): 0x8000 as 5-5-5-1
// colour, 0xC000 as intensity-alpha, other values as opaque black. Texels wrap inside the lower half
// (palette, 32-bit colour or YUV) or the whole TMEM. A 16-bit YUV texel decodes as (U, Y, V), opaque: its
// pair's chroma from the lower half (U, then V), its own luma from the upper one; the pixel shader turns it
// into colour. Sizes a format has no texels of decode as opaque black.
#pragma once

#include <cstdint>
#include <memory>

#include "renderer/display_list/tile_descriptor.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "rhi/render_interface.h"

namespace RO64 {

// The decode program's eight push constants, in order.
struct TextureDecodeConstants {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t tmemAddress = 0; // bytes
    uint32_t lineStride = 0;  // bytes
    uint32_t tlut = 0;
    uint32_t palette = 0;

    static TextureDecodeConstants of(uint32_t width, uint32_t height, uint32_t tlut,
                                     const TileDescriptor& tile);
};
static_assert(sizeof(TextureDecodeConstants) == BuiltinShaderSet::kTextureDecodeConstantBytes);

// The decode program: reads the R8_UINT one-dimensional TMEM texture at binding 1, writes the RGBA8
// storage image at binding 2, one group per 8 x 8 texels. Not owned by the cache.
struct TextureDecodeProgram {
    const rhi::RenderPipelineLayout* layout = nullptr;
    const rhi::RenderPipeline* pipeline = nullptr;

    static TextureDecodeProgram of(const BuiltinShaderSet& shaders) {
        return {shaders.textureDecode.layout.get(), shaders.textureDecode.pipeline.get()};
    }
    bool available() const { return layout != nullptr && pipeline != nullptr; }
};

// One descriptor set of the decode program: the TMEM texture, then the output image.
class TextureDecodeDescriptorSet {
public:
    static constexpr uint32_t kTmemRange = 0;
    static constexpr uint32_t kOutputRange = 1;

    static const rhi::RenderDescriptorSetDesc& description();
    explicit TextureDecodeDescriptorSet(rhi::RenderDevice* device);

    std::unique_ptr<rhi::RenderDescriptorSet> set;
};

// Decodes `width` x `height` texels of the 4096 TMEM bytes into tightly packed RGBA8 `pixels`.
// A `tmem` shorter than 4096 bytes reads zeros past its end.
void decodeTextureMemory(const uint8_t* tmem, uint32_t tmemSize, const TextureDecodeConstants& constants,
                         uint8_t* pixels);

} // namespace RO64
