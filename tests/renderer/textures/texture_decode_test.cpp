// The CPU texture decoder: one texel of every format, row order in TMEM, palettes and wrapping.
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
