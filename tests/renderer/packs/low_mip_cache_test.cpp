// The low mip cache reader: record layout and alignment, repeated paths, and files that lie about
// their sizes.
#include <gtest/gtest.h>

#include <functional>

#include "renderer/packs/low_mip_cache.h"
#include "renderer/packs/pack_test_support.h"

namespace RO64::test {
namespace {

// Each test builds a cache in memory with LowMipCacheWriter, leaves it whole or damages it, and
// passes the bytes through parse to parseLowMipCache. The writer notes where it puts each level,
// so offsets found by the reader can be compared with a second source. parse also checks on each
// call that an error text is set exactly when reading fails.
constexpr uint32_t kDxgiRgba8 = 28;
constexpr uint32_t kDxgiBc1 = 71;

bool parse(const std::vector<uint8_t>& bytes, std::vector<LowMipCacheRecord>& records,
           const std::unordered_set<std::string>& known = {}) {
    std::string error;
    bool ok = parseLowMipCache(bytes.data(), bytes.size(), known, records, error);
    EXPECT_EQ(ok, error.empty()) << error;
    return ok;
}

TEST(LowMipCacheTest, RecordsAndLevelsAlignTo512ByteOffsets) {
    // The first record has 28 + 8 * 3 + 9 = 61 bytes before its levels, so level 0 runs from 512
    // to 1536. Its last level ends at 2304, and the second header follows there without padding.
    // Those 28 + 8 * 2 + 5 = 49 bytes end at 2353, which puts the next level at 2560.
    LowMipCacheWriter file;
    // RGBA8 8x4: level 0 needs 4 rows of pitch 256 = 1024 bytes; it ends on a multiple of 512.
    file.record("tex\\a.dds", 8, 4, kDxgiRgba8, {{1024, 256}, {512, 256}, {256, 256}})
        .record("b.dds", 64, 64, kDxgiBc1, {{4096, 256}, {2048, 256}});
    std::vector<LowMipCacheRecord> records;
    ASSERT_TRUE(parse(file.bytes, records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].path, "tex/a.dds");
    EXPECT_EQ(records[0].format, rhi::RenderFormat::R8G8B8A8_UNORM);
    ASSERT_EQ(records[0].levels.size(), 3u);
    EXPECT_EQ(records[0].levels[0].offset, 512u) << "28 + 8N + P rounded up to 512";
    EXPECT_EQ(records[0].levels[1].offset, 1536u) << "no padding after a level ending on 512";
    // The sum of the level sizes, 1024 + 512 + 256, without header or padding.
    EXPECT_EQ(records[0].memorySize, 1792u);
    EXPECT_EQ(records[1].format, rhi::RenderFormat::BC1_UNORM);
    EXPECT_EQ(records[1].levels[0].offset, file.levelOffsets[3]);
    EXPECT_EQ(records[1].levels[1].offset, file.levelOffsets[4]);
    EXPECT_EQ(records[1].levels[1].width, 32u);
}

TEST(LowMipCacheTest, RepeatedAndKnownPathsAreSkipped) {
    LowMipCacheWriter file;
    file.record("a.dds", 4, 4, kDxgiRgba8, {{1024, 256}})
        .record("b.dds", 4, 4, kDxgiRgba8, {{1024, 256}})
        .record("a.dds", 4, 4, kDxgiRgba8, {{1024, 256}});
    std::vector<LowMipCacheRecord> records;
    // Skipping a known or repeated path is not an error, so the parse still succeeds.
    ASSERT_TRUE(parse(file.bytes, records, {"b.dds"}));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].path, "a.dds");
    EXPECT_EQ(records[0].levels[0].offset, file.levelOffsets[0]) << "the first record of a path is kept";
}

TEST(LowMipCacheTest, BadRecordsFailTheWholeFile) {
    auto good = [] {
        LowMipCacheWriter file;
        file.record("a.dds", 4, 4, kDxgiRgba8, {{1024, 256}})
            .record("b.dds", 4, 4, kDxgiRgba8, {{1024, 256}});
        return file;
    };
    // The first record's 41 bytes before its level round up to 512, and the level takes 1024, so
    // the second record starts at 1536.
    const size_t secondRecord = good().levelOffsets[0] + 1024;
    struct Case {
        const char* name;
        std::function<void(LowMipCacheWriter&)> damage;
    };
    // After the magic come little-endian 32-bit fields: version at 4, width at 8, height at 12,
    // format at 16, level count at 20, path length at 24, level sizes from 28. Setting byte 23
    // makes the count 0x40000001; at 8 bytes per level, a 32-bit product would wrap to 8 and look
    // valid.
    const Case cases[] = {
        {"version 4 after good records",
         [](LowMipCacheWriter& f) {
             f.record("c", 4, 4, kDxgiRgba8, {{1024, 256}}, 4);
         }},
        {"bad magic", [&](LowMipCacheWriter& f) { f.bytes[secondRecord] = 'X'; }},
        {"header cut short", [&](LowMipCacheWriter& f) { f.bytes.resize(secondRecord + 20); }},
        {"level cut short", [](LowMipCacheWriter& f) { f.bytes.pop_back(); }},
        {"path past the end", [&](LowMipCacheWriter& f) { f.bytes[secondRecord + 27] = 0x7f; }},
        {"level count past the end", [&](LowMipCacheWriter& f) { f.bytes[secondRecord + 23] = 0x40; }},
        {"zero width", [&](LowMipCacheWriter& f) { f.bytes[secondRecord + 8] = 0; }},
        {"unknown format", [&](LowMipCacheWriter& f) { f.bytes[secondRecord + 16] = 200; }},
        {"more levels than the chain",
         [](LowMipCacheWriter& f) {
             // A 2x2 texture has two levels, 2x2 and 1x1, so a third is one too many.
             f.record("c", 2, 2, kDxgiRgba8, {{512, 256}, {256, 256}, {256, 256}});
         }},
        {"rows need more than the level holds",
         [](LowMipCacheWriter& f) {
             // Four rows at pitch 256 need 1024 bytes.
             f.record("c", 4, 4, kDxgiRgba8, {{768, 256}});
         }},
        {"pitch shorter than a row",
         [](LowMipCacheWriter& f) {
             // A row takes 128 * 4 = 512 bytes. The level is large enough for its single row, so
             // the pitch of 256 is the only thing wrong.
             f.record("c", 128, 1, kDxgiRgba8, {{512, 256}});
         }},
        {"level size past the end", [&](LowMipCacheWriter& f) { f.bytes[secondRecord + 31] = 0x7f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LowMipCacheWriter file = good();
        c.damage(file);
        std::vector<LowMipCacheRecord> records;
        EXPECT_FALSE(parse(file.bytes, records));
        // The good records ahead of the bad one must be dropped too, so a caller never gets half a
        // file.
        EXPECT_TRUE(records.empty());
    }
}

} // namespace
} // namespace RO64::test
