// Texture-memory hashing: for each case the bytes the hash must cover are listed as runs, written to
// a file and hashed by xxhsum -H3; the streamed hash must equal it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "renderer/packs/pack_test_support.h"
#include "renderer/textures/texture_hash.h"

namespace RO64::test {
namespace {

struct Run {
    uint32_t offset, length;
};

struct HashCase {
    const char* name;
    TileDescriptor tile;
    uint32_t width, height, tlut, version;
    std::vector<Run> runs;
    std::function<void(std::vector<uint8_t>&)> fill; // texels; the rest of TMEM holds a pattern
};

TileDescriptor tile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
    TileDescriptor t;
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmem;
    t.palette = palette;
    return t;
}

std::vector<uint8_t> patternedTmem() {
    std::vector<uint8_t> tmem(kTmemSize); // exactly 4096 bytes: a read past the end is caught
    for (uint32_t i = 0; i < kTmemSize; i++) {
        tmem[i] = uint8_t(i * 131 + 7 + (i >> 8));
    }
    return tmem;
}

uint64_t xxhsum(const std::string& bytes) {
    ScratchFolder scratch;
    writeFile(scratch / "runs.bin", bytes);
    std::string line = output("xxhsum -H3 " + quoted(scratch / "runs.bin"));
    size_t equals = line.rfind("= ");
    EXPECT_NE(equals, std::string::npos) << line;
    return std::strtoull(line.c_str() + equals + 2, nullptr, 16);
}

std::string expectedBytes(const std::vector<uint8_t>& tmem, const HashCase& c) {
    std::string bytes;
    for (const Run& run : c.runs) {
        bytes.append(reinterpret_cast<const char*>(tmem.data()) + run.offset, run.length);
    }
    auto put = [&](const void* value, size_t size) { bytes.append(static_cast<const char*>(value), size); };
    uint16_t width = uint16_t(c.width), height = uint16_t(c.height);
    put(&width, 2);
    put(&height, 2);
    put(&c.tlut, 4);
    put(&c.tile.line, 2);
    put(&c.tile.siz, 1);
    put(&c.tile.fmt, 1);
    return bytes;
}

// Texels of a 4-bit texture that use every index, or only 0 and 3.
void allNibbles(std::vector<uint8_t>& tmem) {
    for (uint32_t i = 0; i < 16; i++) {
        tmem[i] = uint8_t(((2 * i) & 15) << 4 | ((2 * i + 1) & 15));
    }
}
void nibbles0And3(std::vector<uint8_t>& tmem) {
    const uint8_t texels[] = {0x03, 0x30, 0x00, 0x33};
    for (uint32_t i = 0; i < 16; i++) {
        tmem[i] = texels[i % 4];
    }
}
void allBytes(std::vector<uint8_t>& tmem) {
    for (uint32_t i = 0; i < 1024; i++) {
        tmem[i] = uint8_t(i);
    }
}

// 8-bit texels using every index but 200 except in their very last byte, which must still count.
void lateIndex(std::vector<uint8_t>& tmem) {
    for (uint32_t i = 0; i < 2048; i++) {
        tmem[i] = uint8_t(i % 200);
    }
    tmem[2047] = 255;
}
// 4-bit texels whose nibbles cover 0 to 14 early and 15 only in the last byte.
void lateNibble(std::vector<uint8_t>& tmem) {
    for (uint32_t i = 0; i < 1024; i++) {
        tmem[i] = uint8_t((i % 15) << 4 | (i * 7 % 15));
    }
    tmem[1023] = 0xf0;
}

// 16 rows of 64 texels 128 bytes apart using indices 0 to 199; the bytes between rows hold 255.
void stridedIndices(std::vector<uint8_t>& tmem) {
    for (uint32_t i = 0; i < 2048; i++) {
        tmem[i] = i % 128 < 64 ? uint8_t((i / 128 * 64 + i % 128) % 200) : 255;
    }
}
std::vector<Run> stridedRuns() {
    std::vector<Run> runs;
    for (uint32_t row = 0; row < 16; row++) {
        runs.push_back({row * 128, 64});
    }
    runs.insert(runs.end(), {{2048, 1536}, {3584, 8 * (200 - 192)}});
    return runs;
}

// Two rows of 60 8-bit texels 64 bytes apart, all index 1 but for index 7 in the 4 bytes that end
// the odd row (its halves swapped, they lie past its 60th byte), which are looked at apart from the
// rest of the row. The 4 bytes after the even row and the odd row's unhashed 4 hold index 200, which
// must not count.
void indexInSplitEnd(std::vector<uint8_t>& tmem) {
    std::fill(tmem.begin(), tmem.begin() + 128, 1);
    std::fill(tmem.begin() + 60, tmem.begin() + 64, 200);
    std::fill(tmem.begin() + 120, tmem.begin() + 124, 200);
    tmem[125] = 7;
}

// 8-bit texels in runs of 5, indices 0 to 199 twice over: a few new indices in each 32 texels.
void indexRunsOf5(std::vector<uint8_t>& tmem) {
    for (uint32_t i = 0; i < 2048; i++) {
        tmem[i] = uint8_t(i / 5 % 200);
    }
}

// Runs of palette entries 0-199 and 255 in an 8-bit palette.
std::vector<Run> lateIndexRuns() {
    return {{0, 2048}, {2048, 512}, {2560, 512}, {3072, 512}, {3584, 8 * (200 - 192)}, {2048 + 255 * 8, 8}};
}

// 100 rows of 64 bytes, 128 apart: more bytes than one pass over texture memory.
std::vector<Run> wrappingRows() {
    std::vector<Run> runs;
    for (uint32_t row = 0; row < 100; row++) {
        runs.push_back({(row * 128) % kTmemSize, 64});
    }
    return runs;
}

const HashCase kCases[] = {
    {"4-bit palette, all indices, v5",
     tile(2, 0, 1, 0, 2),
     16,
     2,
     0x8000,
     5,
     {{0, 16}, {2304, 128}},
     allNibbles},
    {"4-bit palette, all indices, v4",
     tile(2, 0, 1, 0, 2),
     16,
     2,
     0x8000,
     4,
     {{0, 16}, {2304, 128}},
     allNibbles},
    {"4-bit palette, indices 0 and 3, v5",
     tile(2, 0, 1, 0, 2),
     16,
     2,
     0x8000,
     5,
     {{0, 16}, {2304, 8}, {2328, 8}},
     nibbles0And3},
    {"4-bit palette, indices 0 and 3, v4",
     tile(2, 0, 1, 0, 2),
     16,
     2,
     0x8000,
     4,
     {{0, 16}, {2304, 128}},
     nibbles0And3},
    {"8-bit palette, all indices, v5",
     tile(2, 1, 32, 0),
     256,
     4,
     0x8000,
     5,
     {{0, 1024}, {2048, 512}, {2560, 512}, {3072, 512}, {3584, 512}},
     allBytes},
    {"8-bit palette, all indices, v4",
     tile(2, 1, 32, 0),
     256,
     4,
     0x8000,
     4,
     {{0, 1024}, {2048, 2048}},
     allBytes},
    {"palette texels wrap at 2048 from v3",
     tile(2, 1, 128, 192),
     1024,
     1,
     1,
     3,
     {{1536, 512}, {0, 512}, {2048, 2048}}},
    {"palette texels run on past 2048 in v2",
     tile(2, 1, 128, 192),
     1024,
     1,
     1,
     2,
     {{1536, 1024}, {2048, 2048}}},
    {"no palette: texels wrap at 4096", tile(0, 2, 512, 448), 512, 1, 0, 5, {{3584, 512}, {0, 512}}},
    {"rgba32: lower half rows, then the upper half",
     tile(0, 3, 4, 0),
     8,
     3,
     0,
     5,
     {{0, 16}, {32, 16}, {64, 16}, {2048, 16}, {2080, 16}, {2112, 16}}},
    {"rgba32 never wraps above 2048", tile(0, 3, 64, 224), 128, 1, 0, 5, {{1792, 256}, {3840, 256}}},
    {"odd row of 6 bytes, v4", tile(4, 1, 2, 0), 6, 2, 0, 4, {{0, 6}, {16, 2}, {20, 4}}},
    {"odd row of 3 bytes, v5", tile(4, 1, 2, 0), 3, 2, 0, 5, {{0, 3}, {20, 3}}},
    {"odd row of 6 bytes, v3 keeps file order", tile(4, 1, 2, 0), 6, 2, 0, 3, {{0, 6}, {16, 6}}},
    {"rows one run with gaps in v1", tile(4, 1, 2, 0), 6, 2, 0, 1, {{0, 22}}},
    {"rows past one pass over texture memory", tile(4, 1, 16, 0), 64, 100, 0, 5, wrappingRows()},
    {"height 0 hashes no texels", tile(4, 1, 2, 0), 6, 0, 0, 5, {}},
    {"8-bit palette, an index first used by the last texel", tile(2, 1, 8, 0), 64, 32, 0x8000, 5,
     lateIndexRuns(), lateIndex},
    {"4-bit palette, a nibble first used by the last texel",
     tile(2, 0, 8, 0, 3),
     128,
     16,
     0x8000,
     5,
     {{0, 1024}, {2048 + 3 * 128, 128}},
     lateNibble},
    {"texels and the palette after them as one stretch of TMEM",
     tile(2, 1, 8, 0),
     64,
     32,
     0x8000,
     4,
     {{0, 2048}, {2048, 2048}}},
    {"short rows ending at the end of TMEM",
     tile(4, 1, 2, 507),
     5,
     3,
     0,
     3,
     {{4056, 5}, {4072, 5}, {4088, 5}}},
    {"rows ending at the end of TMEM, odd ones split",
     tile(4, 1, 2, 507),
     5,
     3,
     0,
     5,
     {{4056, 5}, {4072, 1}, {4076, 4}, {4088, 5}}},
    {"8-bit palette rows: bytes between rows use no index", tile(2, 1, 16, 0), 64, 16, 0x8000, 5,
     stridedRuns(), stridedIndices},
    {"8-bit palette, texels in runs of one index",
     tile(2, 1, 8, 0),
     64,
     32,
     0x8000,
     5,
     {{0, 2048}, {2048, 1536}, {3584, 8 * (200 - 192)}},
     indexRunsOf5},
    {"8-bit palette, an index only in the split end of an odd row",
     tile(2, 1, 8, 0),
     60,
     2,
     0x8000,
     5,
     {{0, 60}, {64, 56}, {124, 4}, {2048 + 8, 8}, {2048 + 7 * 8, 8}},
     indexInSplitEnd},
    {"palette 15 ends at the end of TMEM", tile(2, 0, 1, 0, 15), 16, 1, 1, 4, {{0, 8}, {3968, 128}}},
    {"a palette number past TMEM reads nothing", tile(2, 0, 1, 0, 31), 16, 1, 1, 4, {{0, 8}}},
};

TEST(TextureHashTest, HashCoversExactlyTheListedRuns) {
    for (const HashCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> tmem = patternedTmem();
        if (c.fill) {
            c.fill(tmem);
        }
        EXPECT_EQ(hashTextureMemory(tmem.data(), c.tile, c.width, c.height, c.tlut, c.version),
                  xxhsum(expectedBytes(tmem, c)));
    }
}

TEST(TextureHashTest, VersionsAndParametersThatMustOrMustNotMatter) {
    std::vector<uint8_t> tmem = patternedTmem();
    nibbles0And3(tmem);
    const TileDescriptor ci4 = tile(2, 0, 1, 0, 2);
    uint64_t v5 = hashTextureMemory(tmem.data(), ci4, 16, 2, 1, 5);
    uint64_t v4 = hashTextureMemory(tmem.data(), ci4, 16, 2, 1, 4);
    tmem[2304 + 5 * 8] ^= 0xff; // palette entry 5: no texel uses it
    EXPECT_EQ(hashTextureMemory(tmem.data(), ci4, 16, 2, 1, 5), v5);
    EXPECT_NE(hashTextureMemory(tmem.data(), ci4, 16, 2, 1, 4), v4);

    for (const HashCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hashTextureMemory(tmem.data(), c.tile, c.width, c.height, c.tlut, 0),
                  hashTextureMemory(tmem.data(), c.tile, c.width, c.height, c.tlut, 1));
        TileDescriptor otherLine = c.tile;
        otherLine.line++;
        EXPECT_NE(hashTextureMemory(tmem.data(), c.tile, c.width, c.height, c.tlut, c.version),
                  hashTextureMemory(tmem.data(), otherLine, c.width, c.height, c.tlut, c.version));
    }
    // rowBytes equal to the stride: one run under versions 1 and 2 alike.
    const TileDescriptor packed = tile(4, 1, 1, 0);
    EXPECT_EQ(hashTextureMemory(tmem.data(), packed, 8, 4, 0, 1),
              hashTextureMemory(tmem.data(), packed, 8, 4, 0, 2));
}

} // namespace
} // namespace RO64::test
