#include "renderer/textures/texture_decode.h"

namespace RO64 {

namespace {

constexpr uint32_t kTlutOn = 0x8000;
constexpr uint32_t kTlutIntensityAlpha = 0x4000;

struct TmemReader {
    const uint8_t* tmem;
    uint32_t size;

    uint8_t byte(uint32_t address) const { return address < size ? tmem[address] : 0; }
    uint16_t half(uint32_t address) const { return uint16_t(byte(address) << 8 | byte(address + 1)); }
};

uint8_t expand5(uint32_t v) {
    return uint8_t((v << 3) | (v >> 2));
}

void rgba5551(uint16_t v, uint8_t* out) {
    out[0] = expand5((v >> 11) & 31);
    out[1] = expand5((v >> 6) & 31);
    out[2] = expand5((v >> 1) & 31);
    out[3] = (v & 1) ? 255 : 0;
}

void intensityAlpha(uint8_t i, uint8_t a, uint8_t* out) {
    out[0] = out[1] = out[2] = i;
    out[3] = a;
}

} // namespace

TextureDecodeConstants TextureDecodeConstants::of(uint32_t width, uint32_t height, uint32_t tlut,
                                                  const TileDescriptor& tile) {
    return {width, height,      tile.fmt, tile.siz, uint32_t(tile.tmem) * 8, uint32_t(tile.line) * 8,
            tlut,  tile.palette};
}

const rhi::RenderDescriptorSetDesc& TextureDecodeDescriptorSet::description() {
    using rhi::RenderDescriptorRangeType;
    static const rhi::RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::TEXTURE, 1, 1}, {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 2}};
    static const rhi::RenderDescriptorSetDesc desc{ranges, 2};
    return desc;
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(rhi::RenderDevice* device)
    : set(device->createDescriptorSet(description())) {}

void decodeTextureMemory(const uint8_t* tmem, uint32_t tmemSize, const TextureDecodeConstants& c,
                         uint8_t* pixels) {
    const TmemReader reader{tmem, tmemSize};
    const bool palette = (c.tlut & kTlutOn) != 0 && c.siz <= 1;
    const bool rgba32 = c.fmt == 0 && c.siz == 3;
    const uint32_t wrap = (palette || rgba32) ? kTmemHalf - 1 : kTmemSize - 1;
    for (uint32_t t = 0; t < c.height; t++) {
        const uint32_t rowBase = c.tmemAddress + t * c.lineStride;
        const uint32_t swap = (t & 1) ? 4 : 0;
        for (uint32_t s = 0; s < c.width; s++) {
            uint8_t* out = pixels + (uint64_t(t) * c.width + s) * 4;
            uint32_t value; // the raw texel
            switch (c.siz) {
            case 0: {
                uint8_t b = reader.byte(((rowBase + s / 2) ^ swap) & wrap);
                value = (s & 1) ? (b & 15) : (b >> 4);
                break;
            }
            case 1:
                value = reader.byte(((rowBase + s) ^ swap) & wrap);
                break;
            case 2:
                value = reader.half(((rowBase + s * 2) ^ swap) & wrap);
                break;
            default: {
                uint32_t address = ((rowBase + s * 2) ^ swap) & (kTmemHalf - 1);
                value = uint32_t(reader.half(address)) << 16 | reader.half(address + kTmemHalf);
                break;
            }
            }
            if (palette) {
                uint32_t index = c.siz == 0 ? (c.palette & 15) * 16 + value : value;
                uint16_t entry = reader.half(kTmemHalf + index * 8);
                if (c.tlut & kTlutIntensityAlpha) {
                    intensityAlpha(uint8_t(entry >> 8), uint8_t(entry), out);
                } else {
                    rgba5551(entry, out);
                }
                continue;
            }
            switch (c.fmt << 2 | c.siz) {
            case 0 << 2 | 2: // RGBA 16
            case 1 << 2 | 2: // YUV is shown as its raw 16-bit words
                rgba5551(uint16_t(value), out);
                break;
            case 0 << 2 | 3:
                out[0] = uint8_t(value >> 24);
                out[1] = uint8_t(value >> 16);
                out[2] = uint8_t(value >> 8);
                out[3] = uint8_t(value);
                break;
            case 3 << 2 | 0: { // IA 3+1
                uint32_t i3 = value >> 1;
                intensityAlpha(uint8_t(i3 << 5 | i3 << 2 | i3 >> 1), (value & 1) ? 255 : 0, out);
                break;
            }
            case 3 << 2 | 1: // IA 4+4
                intensityAlpha(uint8_t((value >> 4) * 0x11), uint8_t((value & 15) * 0x11), out);
                break;
            case 3 << 2 | 2:
            case 4 << 2 | 2: // IA 8+8
                intensityAlpha(uint8_t(value >> 8), uint8_t(value), out);
                break;
            default: // intensity, and colour indices without a palette
                if (c.siz == 0) {
                    uint8_t i = uint8_t(value * 0x11);
                    intensityAlpha(i, i, out);
                } else if (c.siz == 1) {
                    intensityAlpha(uint8_t(value), uint8_t(value), out);
                } else {
                    rgba5551(uint16_t(value), out);
                }
                break;
            }
        }
    }
}

} // namespace RO64
