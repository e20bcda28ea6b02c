/*
 * Decodes an image in texture memory to four bytes per texel on the CPU, and supplies the
 * descriptor set for the shader decode. The constants built from a tile drive everything: the
 * outer loop visits each texel, the texel decoder chooses a layout from format, size and palette
 * mode, and the address helper finds each byte, allowing for swapped odd rows and the split
 * halves. Reads wrap around texture memory, and combinations without a layout come out opaque
 * black.
 */
#include "renderer/textures/texture_decode.h"

#include <algorithm>

namespace RO64 {

namespace {

// Palette modes compared with c.tlut: entries are read as 5-5-5-1 colour or as 8-bit intensity
// with 8-bit alpha. Any other nonzero mode gives black.
constexpr uint32_t kTlutRgba16 = 0x8000;
constexpr uint32_t kTlutIa16 = 0xC000;
constexpr uint8_t kBlack[4] = {0, 0, 0, 255};

struct TmemReader {
    const uint8_t* tmem;
    uint32_t size;

    uint8_t byte(uint32_t address) const {
        // Wrapping by mask relies on kTmemSize being a power of two. After it, addresses beyond
        // the supplied buffer read as 0.
        address &= kTmemSize - 1;
        return address < size ? tmem[address] : 0;
    }
};

uint8_t expand5(uint32_t v) {
    // Repeating the top bits in the low ones reaches the full range: 31 becomes 255 and 16 becomes
    // 132.
    return uint8_t((v << 3) | (v >> 2));
}

void set(uint8_t* out, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    out[0] = uint8_t(r);
    out[1] = uint8_t(g);
    out[2] = uint8_t(b);
    out[3] = uint8_t(a);
}

void rgba5551(uint32_t v, uint8_t* out) {
    set(out, expand5((v >> 11) & 31), expand5((v >> 6) & 31), expand5((v >> 1) & 31), (v & 1) ? 255 : 0);
}

void ia88(uint32_t v, uint8_t* out) {
    set(out, v >> 8, v >> 8, v >> 8, v & 255);
}

// TMEM address of byte `b` of the image, in the lower half or (for 32-bit colour) the upper one. Odd
// rows swap the 32-bit halves of each 64-bit word, counted from the row's start.
uint32_t tmemAddress(const TextureDecodeConstants& c, uint32_t b, uint32_t y, uint32_t mask, bool upper) {
    uint32_t a = c.tmemAddress + b;
    if (y & 1) {
        // A zero stride repeats row 0 rather than divide by zero.
        const uint32_t r = c.lineStride != 0 ? b / c.lineStride * c.lineStride : 0;
        // With a stride of 8, byte 10 of row 1 has r = 8 and is read from offset 14, while byte 14
        // is read from offset 10.
        a = c.tmemAddress + r + (((b - r) / 4) ^ 1) * 4 + (b & 3);
    }
    // The mask is applied before the half is selected, so an image that runs past the lower half
    // wraps inside its own half.
    return ((a & mask) | (upper ? kTmemHalf : 0)) & (kTmemSize - 1);
}

void decodeTexel(const TmemReader& tmem, const TextureDecodeConstants& c, uint32_t x, uint32_t y,
                 uint8_t* out) {
    const bool rgba32 = c.fmt == 0 && c.siz == 3;
    const bool yuv = c.fmt == 1 && c.siz == 2;
    const bool tlutOn = c.tlut > 0;
    // Split layouts and palettes use the upper half for other data, so image addresses must stay
    // within one half.
    const uint32_t mask = (rgba32 || yuv || tlutOn) ? kTmemHalf - 1 : kTmemSize - 1;
    // Byte offset of the texel: x / 2, x, 2x or 4x for sizes 0 to 3. Split 32-bit colour advances
    // only 2x, as each half holds two of its four bytes.
    const uint32_t t = y * c.lineStride + ((x << (rgba32 ? 2 : (c.siz & 31))) >> 1);
    const auto lower = [&](uint32_t b) { return uint32_t(tmem.byte(tmemAddress(c, b, y, mask, false))); };
    const uint32_t b0 = lower(t);
    const uint32_t b1 = lower(t + 1);
    // Even texels take the high four bits of the byte, odd ones the low four.
    const uint32_t n = (b0 >> ((x & 1) ? 0 : 4)) & 15;
    if (tlutOn) {
        // Palette entries lie 8 bytes apart and only the first two bytes are read. A 4-bit palette
        // spans 16 entries, or 128 bytes: palette 2 with index 5 reads at 256 + 40 = 296 into the
        // upper half.
        const uint32_t e = c.siz == 0 ? kTmemHalf + (c.palette << 7) + (n << 3) : kTmemHalf + (b0 << 3);
        const uint32_t word = uint32_t(tmem.byte(e)) << 8 | tmem.byte(e + 1);
        if (c.tlut == kTlutRgba16) {
            rgba5551(word, out);
        } else if (c.tlut == kTlutIa16) {
            ia88(word, out);
        } else {
            std::copy_n(kBlack, 4, out);
        }
        // With a palette on, the format is never consulted.
        return;
    }
    const auto upper = [&](uint32_t b) { return uint32_t(tmem.byte(tmemAddress(c, b, y, mask, true))); };
    if (yuv) {
        // The chroma pair (U, V) of two texels lies in the lower half, each texel's luma in the upper one.
        // The texel is (U, Y, V), opaque: the pixel shader converts it to colour as the console's texture
        // filter does when it is set to convert.
        const uint32_t row = y * c.lineStride;
        // Offsets restart from the row because each half holds one byte per texel here, not the
        // two that t assumes. Texels 4 and 5 share U at byte 4 and V at byte 5.
        return set(out, lower(row + (x & ~1u)), upper(row + x), lower(row + (x | 1u)), 255);
    }
    const uint32_t b2 = rgba32 ? upper(t) : lower(t + 2);
    const uint32_t b3 = rgba32 ? upper(t + 1) : lower(t + 3);
    const bool colorIndexOrIntensity = c.fmt == 2 || c.fmt == 4;
    switch (c.siz) {
    case 3:
        if (c.fmt == 0) {
            return set(out, b0, b1, b2, b3);
        }
        if (colorIndexOrIntensity || c.fmt == 3) {
            return (x & 1) ? set(out, b0, b1, b0, b1) : set(out, b2, b3, b2, b3);
        }
        break;
    case 2:
        if (c.fmt == 0) {
            return rgba5551(b0 << 8 | b1, out);
        }
        if (c.fmt == 3) {
            return ia88(b0 << 8 | b1, out);
        }
        if (colorIndexOrIntensity) {
            return set(out, b0, b1, b0, b1);
        }
        break;
    case 1:
        if (c.fmt == 3) {
            // Multiplying by 17 repeats the four bits: 8 becomes 136 and 15 becomes 255.
            return set(out, (b0 >> 4) * 17, (b0 >> 4) * 17, (b0 >> 4) * 17, (b0 & 15) * 17);
        }
        if (c.fmt == 0 || colorIndexOrIntensity) {
            return set(out, b0, b0, b0, b0);
        }
        break;
    case 0:
        if (c.fmt == 0 || c.fmt == 4) {
            return set(out, n * 17, n * 17, n * 17, n * 17);
        }
        if (c.fmt == 3) {
            // Three intensity bits are repeated to fill eight, and the lowest bit is alpha. For n
            // = 11, i is 10 and v is 160 | 20 | 2 = 182, opaque.
            const uint32_t i = n & 14;
            const uint32_t v = (i << 4) | (i << 1) | (i >> 2);
            return set(out, v, v, v, (n & 1) ? 255 : 0);
        }
        if (c.fmt == 2) {
            // Without a palette the index itself becomes the value: palette 2 with n = 5 gives 37.
            // The cap matters only for palette numbers above 15.
            const uint32_t v = std::min<uint32_t>((c.palette << 4) | n, 255);
            return set(out, v, v, v, v);
        }
        break;
    default:
        break;
    }
    std::copy_n(kBlack, 4, out); // the combinations the console has no texels for
}

} // namespace

TextureDecodeConstants TextureDecodeConstants::of(uint32_t width, uint32_t height, uint32_t tlut,
                                                  const TileDescriptor& tile) {
    // The tile counts its address and line in 64-bit words; the decoder works in bytes, hence the
    // factor 8.
    return {width, height,      tile.fmt, tile.siz, uint32_t(tile.tmem) * 8, uint32_t(tile.line) * 8,
            tlut,  tile.palette};
}

const rhi::RenderDescriptorSetDesc& TextureDecodeDescriptorSet::description() {
    return BuiltinShaderSet::textureDecodeSetDesc();
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(rhi::RenderDevice* device)
    : set(device->createDescriptorSet(description())) {}

// `pixels` must hold width * height * 4 bytes, as rows are packed without padding. A zero width or
// height writes nothing.
void decodeTextureMemory(const uint8_t* tmem, uint32_t tmemSize, const TextureDecodeConstants& c,
                         uint8_t* pixels) {
    const TmemReader reader{tmem, tmemSize};
    for (uint32_t y = 0; y < c.height; y++) {
        for (uint32_t x = 0; x < c.width; x++) {
            // Widened to 64 bits before multiplying, so the offset of a large image does not wrap.
            decodeTexel(reader, c, x, y, pixels + (uint64_t(y) * c.width + x) * 4);
        }
    }
}

} // namespace RO64
