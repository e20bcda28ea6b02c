// Texture-memory loads: recording, the layouts the replay writes, and the console-memory hash.
#include <gtest/gtest.h>

#include "console_fixture.h"

namespace RO64 {
namespace {

using test::Console;

constexpr uint32_t kImage = 0x50000;

// Console byte i of the image is (i * 7 + 1) & 0xFF.
uint8_t imageByte(uint32_t i) {
    // Since 7 is odd, any 256 consecutive bytes all differ, so a byte that lands at a wrong offset
    // within such a span shows up as a wrong value. The cast does the & 0xFF.
    return uint8_t(i * 7 + 1);
}

// Each test gets a fresh console and calls the RDP directly, without a display list: describe the
// image, describe the tile, load, then replay. A load call only records an operation; TMEM is
// checked after the replay has written it.
class TMEM : public testing::Test {
protected:
    void SetUp() override {
        for (uint32_t i = 0; i < 0x8000; i++) {
            console.byte(kImage + i, imageByte(i));
        }
    }
    RDP& rdp() { return console.hub.rdp(); }
    // Runs the last recorded load into TMEM.
    void replay() { rdp().replayLoad(console.hub.workload().loadOperations.back()); }

    Console console;
};

// Tiles whose texels take both halves of TMEM: each four source bytes (a 32-bit colour R G B A, a YUV
// texel pair U Y V Y) leave two bytes in the lower half and two at the same offset in the upper one, and
// odd rows swap their words.
TEST_F(TMEM, SplitTilesKeepTwoBytesOfEachFourInEachHalfAndSwapOddRows) {
    struct Case {
        const char* name;
        uint8_t fmt, siz;
        uint16_t line;            // TMEM words per half-row
        uint32_t low[2], high[2]; // which of the four bytes go to each half
    };
    const Case cases[] = {
        {"rgba32: red and green low, blue and alpha high", G_IM_FMT_RGBA, G_IM_SIZ_32b, 2, {0, 1}, {2, 3}},
        {"yuv: the chroma pair low, the luma high", G_IM_FMT_YUV, G_IM_SIZ_16b, 1, {0, 2}, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that bytes left by the previous case can't satisfy the checks.
        std::memset(rdp().tmem, 0, sizeof(rdp().tmem));
        rdp().setTextureImage(c.fmt, c.siz, 8, kImage);
        rdp().setTile(0, c.fmt, c.siz, c.line, 0, 0, 0, 0, 0, 0, 0, 0);
        // Tile coordinates are in quarter texels and inclusive, so this loads 8 texels by 2 rows.
        rdp().loadTile(0, 0, 0, 7 << 2, 1 << 2);
        replay();
        const uint32_t rowBytes = uint32_t(c.line) * 8, groups = rowBytes / 2;
        for (uint32_t row = 0; row < 2; row++) {
            const uint32_t swap = row * 4;
            for (uint32_t group = 0; group < groups; group++) {
                const uint32_t src = (row * groups + group) * 4;
                const uint32_t d = row * rowBytes + group * 2;
                for (uint32_t k = 0; k < 2; k++) {
                    EXPECT_EQ(rdp().tmem[(d + k) ^ swap], imageByte(src + c.low[k])) << row << " " << group;
                    // For rgba32, row 1, group 0: src is 32 and d is 16, so red (byte 32) lands at
                    // 20 and blue (byte 34) at 0x814. The swap is applied before the upper half is
                    // selected.
                    EXPECT_EQ(rdp().tmem[((d + k) ^ swap) | 0x800], imageByte(src + c.high[k]));
                }
            }
        }
    }
}

TEST_F(TMEM, BlockLoadsToggleTheRowSwapByDxt) {
    struct Case {
        uint16_t dxt;
        bool secondWordSwapped;
    };
    // Dxt counts rows with 11 fraction bits and is added per 64-bit word. At 0x800 the second word
    // already belongs to row 1, so byte 8 lands at 12; at 0 every word stays in row 0.
    for (const Case c : {Case{0x800, true}, Case{0, false}}) {
        std::memset(rdp().tmem, 0, sizeof(rdp().tmem));
        rdp().setTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 64, kImage);
        rdp().setTile(0, G_IM_FMT_RGBA, G_IM_SIZ_16b, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp().loadBlock(0, 0, 0, 7, c.dxt); // eight 16-bit texels: two words
        replay();
        const uint32_t swap = c.secondWordSwapped ? 4 : 0;
        for (uint32_t k = 0; k < 8; k++) {
            EXPECT_EQ(rdp().tmem[k], imageByte(k));
            EXPECT_EQ(rdp().tmem[(8 + k) ^ swap], imageByte(8 + k)) << c.dxt;
        }
    }
}

TEST_F(TMEM, RefusedLoadsRecordNothing) {
    struct Case {
        const char* name;
        LoadType type;
        uint16_t uls, lrs;
    };
    const Case cases[] = {
        {"tile with uls past lrs", LoadType::Tile, 8, 4},
        {"block with lrs 2048", LoadType::Block, 0, 2048},
        {"block with uls past lrs", LoadType::Block, 9, 8},
    };
    for (const Case& c : cases) {
        const size_t before = console.hub.workload().loadOperations.size();
        if (c.type == LoadType::Tile) {
            rdp().loadTile(0, c.uls, 0, c.lrs, 0);
        } else {
            rdp().loadBlock(0, c.uls, 0, c.lrs, 0);
        }
        EXPECT_EQ(console.hub.workload().loadOperations.size(), before) << c.name;
        // The cases store 8, 0 and 9 in turn, so a value left by the previous case can't match.
        EXPECT_EQ(rdp().tiles[0].uls, c.uls) << c.name; // the coordinates are still stored
    }
}

TEST_F(TMEM, RowsBeyondTMEMKeepOnlyTheLastOnes) {
    // 16-bit, 128 texels wide, line 32 words, 40 rows: the first 24 rows fall away.
    rdp().setTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 128, kImage);
    rdp().setTile(0, G_IM_FMT_RGBA, G_IM_SIZ_16b, 32, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(0, 0, 0, 127 << 2, 39 << 2);
    replay();
    for (uint32_t r = 0; r < 16; r++) {
        const uint32_t sourceRow = 24 + r;
        // The destination wraps at 4096 bytes, or 16 rows of 256. Source row 24 lands at 0x800 and
        // row 32 at 0.
        const uint32_t d = ((24 + r) * 256) & 0xFFF;
        const uint32_t swap = (r & 1) * 4;
        EXPECT_EQ(rdp().tmem[(d + 0) ^ swap], imageByte(sourceRow * 256 + 0)) << r;
        EXPECT_EQ(rdp().tmem[(d + 255) ^ swap], imageByte(sourceRow * 256 + 255)) << r;
    }
}

TEST_F(TMEM, TLUTEntriesAreRepeatedFourTimes) {
    rdp().setTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 16, kImage);
    // TMEM address 256 is in 64-bit words, which is byte 0x800, the start of the upper half.
    rdp().setTile(7, G_IM_FMT_RGBA, G_IM_SIZ_4b, 0, 256, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTLUT(7, 0, 0, 15 << 2, 0);
    replay();
    for (uint32_t e = 0; e < 16; e++) {
        for (uint32_t k = 0; k < 4; k++) {
            EXPECT_EQ(rdp().tmem[0x800 + e * 8 + 2 * k], imageByte(2 * e)) << e;
            EXPECT_EQ(rdp().tmem[0x800 + e * 8 + 2 * k + 1], imageByte(2 * e + 1)) << e;
        }
    }
    // Sixteen entries of 8 bytes end at 0x880. A seventeenth would put imageByte(32), which is
    // 225, here.
    EXPECT_EQ(rdp().tmem[0x880], 0);
}

TEST_F(TMEM, SourcesOutsideConsoleMemoryCopyNothing) {
    // Only 64 bytes remain before the end of memory, and each of the three loads asks for more.
    rdp().setTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 4095, Console::kSize - 64);
    for (uint32_t t = 0; t < 3; t++) {
        rdp().setTile(0, G_IM_FMT_RGBA, t == 2 ? G_IM_SIZ_4b : G_IM_SIZ_16b, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        if (t == 0) {
            rdp().loadTile(0, 0, 0, 63 << 2, 3 << 2);
        } else if (t == 1) {
            rdp().loadBlock(0, 0, 0, 2047, 0);
        } else {
            rdp().loadTLUT(0, 0, 0, 255 << 2, 0);
        }
        replay();
    }
    // At least one count per load; how many a single load adds is left open.
    EXPECT_GE(console.hub.outOfRangeAccesses(), 3u);
}

TEST_F(TMEM, DeveloperModeWarnsAboutPixelSizeMismatches) {
    for (bool developer : {false, true}) {
        // The mode is fixed at construction, so each round needs its own console instead of the
        // fixture's.
        Console c(GBIF3DEX2, developer);
        c.hub.rdp().setTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 16, kImage);
        c.hub.rdp().setTile(0, G_IM_FMT_CI, G_IM_SIZ_4b, 1, 0, 0, 0, 0, 0, 0, 0, 0);
        c.hub.rdp().loadTile(0, 0, 0, 4, 4);
        const auto& warnings = c.hub.workload().warnings;
        ASSERT_EQ(warnings.size(), developer ? 1u : 0u);
        if (developer) {
            EXPECT_EQ(warnings[0].message,
                      "Load Operation #0: RDP::loadTile called with texture image siz 2 and tile "
                      "descriptor #0 with siz 0. Pixel size mismatch might not work correctly.");
        }
    }
}

TEST_F(TMEM, ConsoleMemoryHashCoversBytesAndParameters) {
    rdp().setTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 32, kImage);
    rdp().setTile(0, G_IM_FMT_RGBA, G_IM_SIZ_16b, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    uint64_t hash = 0;
    // False means the texture cache doesn't know the hash; the hash is filled in all the same.
    EXPECT_FALSE(rdp().hashTileRDRAM(0, 0, 0, 15 << 2, 3 << 2, 2, 0, 1, 2, hash));
    // Independently: 3 rows of 64 bytes plus one row of 32 bytes, then siz, fmt and the two words.
    std::vector<uint8_t> bytes(console.bytes() + kImage, console.bytes() + kImage + 64 * 3 + 32);
    for (uint8_t b : {uint8_t(2), uint8_t(0), uint8_t(1), uint8_t(0), uint8_t(2), uint8_t(0)}) {
        bytes.push_back(b);
    }
    EXPECT_EQ(hash, XXH3_64bits(bytes.data(), bytes.size()));
    uint64_t other = 0;
    // Only the last parameter differs, over identical memory, so the parameters must be part of
    // the hash.
    rdp().hashTileRDRAM(0, 0, 0, 15 << 2, 3 << 2, 2, 0, 1, 3, other);
    EXPECT_NE(other, hash);
    console.hub.textureCacheHas = [hash](uint64_t h) { return h == hash; };
    EXPECT_TRUE(rdp().hashTileRDRAM(0, 0, 0, 15 << 2, 3 << 2, 2, 0, 1, 2, hash));
}

} // namespace
} // namespace RO64
