// The CPU texture decoder (the reference of the GPU program): one texel of every format, row order in
// TMEM, palettes and wrapping, and the combinations the console has no texels for.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "renderer/textures/texture_decode.h"

namespace RO64::test {
namespace {

using Rgba = std::array<uint8_t, 4>;

struct Poke {
    uint32_t address;
    uint8_t value;
};

struct Case {
    const char* name;
    uint8_t fmt, siz;
    uint32_t tlut;
    uint8_t palette;
    uint16_t tmemWords, lineWords;
    uint32_t s, t; // texel looked at, in a 4 x 2 tile
    std::vector<Poke> pokes;
    Rgba expected;
};

TEST(TextureDecodeTest, OneTexelOfEachFormat) {
    const Case cases[] = {
        {"rgba16 red", 0, 2, 0, 0, 0, 1, 0, 0, {{0, 0xF8}, {1, 0x01}}, {255, 0, 0, 255}},
        {"rgba16 blue, alpha 0", 0, 2, 0, 0, 0, 1, 1, 0, {{2, 0x00}, {3, 0x3E}}, {0, 0, 255, 0}},
        // Odd rows read each 64-bit word with its halves swapped: texel 0 of row 1 is at 8 + 4.
        {"rgba16 odd row", 0, 2, 0, 0, 0, 1, 0, 1, {{12, 0x07}, {13, 0xC1}}, {0, 255, 0, 255}},
        {"rgba16 from tmem word 3", 0, 2, 0, 0, 3, 1, 0, 0, {{24, 0xFF}, {25, 0xFF}}, {255, 255, 255, 255}},
        // Red and green in the lower half, blue and alpha at the same offset in the upper half.
        {"rgba32",
         0,
         3,
         0,
         0,
         0,
         1,
         1,
         0,
         {{2, 0x12}, {3, 0x34}, {2050, 0x56}, {2051, 0x78}},
         {0x12, 0x34, 0x56, 0x78}},
        {"i4 high nibble first", 4, 0, 0, 0, 0, 1, 0, 0, {{0, 0xA5}}, {0xAA, 0xAA, 0xAA, 0xAA}},
        {"i4 low nibble second", 4, 0, 0, 0, 0, 1, 1, 0, {{0, 0xA5}}, {0x55, 0x55, 0x55, 0x55}},
        {"i8", 4, 1, 0, 0, 0, 1, 2, 0, {{2, 0x7F}}, {0x7F, 0x7F, 0x7F, 0x7F}},
        {"ia4: 3-bit intensity, 1-bit alpha", 3, 0, 0, 0, 0, 1, 0, 0, {{0, 0xB0}}, {0xB6, 0xB6, 0xB6, 255}},
        {"ia8", 3, 1, 0, 0, 0, 1, 3, 0, {{3, 0xC3}}, {0xCC, 0xCC, 0xCC, 0x33}},
        {"ia16", 3, 2, 0, 0, 0, 1, 0, 0, {{0, 0x80}, {1, 0x40}}, {0x80, 0x80, 0x80, 0x40}},
        // Palette entries sit 8 bytes apart from byte 2048; bit 14 reads them as intensity-alpha.
        {"ci8 rgba16 palette",
         2,
         1,
         0x8000,
         0,
         0,
         1,
         0,
         0,
         {{0, 3}, {2048 + 24, 0xF8}, {2048 + 25, 0x01}},
         {255, 0, 0, 255}},
        {"ci8 ia16 palette",
         2,
         1,
         0xC000,
         0,
         0,
         1,
         0,
         0,
         {{0, 3}, {2048 + 24, 0x20}, {2048 + 25, 0x90}},
         {0x20, 0x20, 0x20, 0x90}},
        {"ci4 palette 2",
         2,
         0,
         0x8000,
         2,
         0,
         1,
         1,
         0,
         {{0, 0x05}, {2048 + (32 + 5) * 8, 0x07}, {2048 + (32 + 5) * 8 + 1, 0xC1}},
         {0, 255, 0, 255}},
        // With a palette the texels wrap inside the lower half.
        {"ci8 wraps at 2048",
         2,
         1,
         0x8000,
         0,
         511,
         1,
         0,
         0,
         {{2040, 1}, {2048 + 8, 0xFF}, {2048 + 9, 0xFF}},
         {255, 255, 255, 255}},
        // A YUV texel is its pair's chroma (U, V) from the lower half and its own luma from the upper one.
        {"yuv16 odd column",
         1,
         2,
         0,
         0,
         0,
         1,
         1,
         0,
         {{0, 0x10}, {1, 0x92}, {2048, 0x51}, {2049, 0xD2}},
         {0x10, 0xD2, 0x92, 255}},
        {"yuv16 odd row",
         1,
         2,
         0,
         0,
         0,
         1,
         0,
         1,
         {{12, 0x35}, {13, 0xC1}, {2048 + 12, 0x51}},
         {0x35, 0x51, 0xC1, 255}},
        {"i16: both bytes twice", 4, 2, 0, 0, 0, 1, 0, 0, {{0, 0x12}, {1, 0x34}}, {0x12, 0x34, 0x12, 0x34}},
        // 32-bit texels of a non-colour format: the second pair of bytes on even columns, the first on odd.
        {"i32 even column", 4, 3, 0, 0, 0, 1, 0, 0, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {3, 4, 3, 4}},
        {"i32 odd column", 4, 3, 0, 0, 0, 1, 1, 0, {{4, 1}, {5, 2}, {6, 3}, {7, 4}}, {1, 2, 1, 2}},
        // Any palette mode reads the texel's first byte as the index, also for 16-bit texels.
        {"rgba16 through a palette",
         0,
         2,
         0x8000,
         0,
         0,
         1,
         0,
         0,
         {{0, 2}, {1, 9}, {2048 + 16, 0xF8}, {2048 + 17, 0x01}},
         {255, 0, 0, 255}},
        {"an unknown palette mode is opaque black",
         2,
         1,
         0x4000,
         0,
         0,
         1,
         0,
         0,
         {{0, 3}, {2048 + 24, 0xFF}, {2048 + 25, 0xFF}},
         {0, 0, 0, 255}},
        {"ci4 without a palette shows palette and index",
         2,
         0,
         0,
         3,
         0,
         1,
         1,
         0,
         {{0, 0x09}},
         {0x39, 0x39, 0x39, 0x39}},
        // A zero row stride repeats row 0 (odd rows still swap the words).
        {"odd row of stride 0", 0, 2, 0, 0, 0, 0, 0, 1, {{4, 0xF8}, {5, 0x01}}, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> tmem(kTmemSize, 0);
        for (const Poke& poke : c.pokes) {
            tmem[poke.address] = poke.value;
        }
        TileDescriptor tile;
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.tmem = c.tmemWords;
        tile.line = c.lineWords;
        tile.palette = c.palette;
        std::vector<uint8_t> pixels(4 * 2 * 4);
        decodeTextureMemory(tmem.data(), kTmemSize, TextureDecodeConstants::of(4, 2, c.tlut, tile),
                            pixels.data());
        const uint8_t* texel = &pixels[(c.t * 4 + c.s) * 4];
        EXPECT_EQ((Rgba{texel[0], texel[1], texel[2], texel[3]}), c.expected);
    }
}

TEST(TextureDecodeTest, ShortTmemReadsZeros) {
    const uint8_t bytes[2] = {0xFF, 0xFF};
    TileDescriptor tile;
    tile.siz = 2;
    tile.line = 1;
    std::vector<uint8_t> pixels(2 * 4);
    decodeTextureMemory(bytes, 2, TextureDecodeConstants::of(2, 1, 0, tile), pixels.data());
    EXPECT_EQ(pixels, (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));
}

} // namespace
} // namespace RO64::test
