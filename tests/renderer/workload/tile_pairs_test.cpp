// Scrolling tiles between two frames: which tiles pair, and the scroll offset each pair keeps or takes —
// wrap periods, a mask of 0, clamped axes, a scroll of exactly one period, jumps past half a period.
#include <gtest/gtest.h>

#include <limits>

#include "renderer/workload/interpolation/tile_pairs.h"

namespace RO64 {
namespace {

RDPTile tileAt(float s, float t, uint32_t masks = 8, uint32_t cms = 0) {
    RDPTile tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.stride = 64;
    tile.masks = masks;
    tile.maskt = 8;
    tile.cms = cms;
    tile.shifts = tile.shiftt = 1;
    tile.uls = s;
    tile.ult = t;
    tile.lrs = s + 31;
    tile.lrt = t + 31;
    return tile;
}

struct ScrollCase {
    const char* name;
    RDPTile before, now;
    float carried;  // the carried s offset (both s lanes)
    float expected; // the new s offset
    bool deltas;
};

TEST(TilePairs, TheOffsetFollowsScrollsUnderHalfAPeriodAndKeepsWhatIsSteady) {
    const ScrollCase cases[] = {
        {"steady scroll keeps the carried offset", tileAt(10, 0), tileAt(12, 0), 2, 2, true},
        {"a new scroll becomes the offset", tileAt(10, 0), tileAt(13, 0), 0, 3, true},
        {"a jump of half a period or more keeps the old offset", tileAt(10, 0), tileAt(26, 0), 3, 3, true},
        {"exactly one period a frame is steady", tileAt(10, 0), tileAt(42, 0), 0, 0, true},
        {"mask 0 never takes an s offset", tileAt(10, 0, 0), tileAt(13, 0, 0), 1, 1, true},
        {"a clamped axis is never steady", tileAt(10, 0, 8, 1), tileAt(12, 0, 8, 1), 2, 2, true},
        {"a clamped axis follows a new change", tileAt(10, 0, 8, 1), tileAt(15, 0, 8, 1), 2, 5, true},
        {"no change leaves the flag alone", tileAt(10, 0), tileAt(10, 0), 0, 0, false},
        {"backwards", tileAt(10, 0), tileAt(7, 0), 0, -3, true},
    };
    for (const ScrollCase& c : cases) {
        TileScrollState e, carried;
        carried.scrollOffset = {c.carried, 0, c.carried, 0};
        bool taken = false, deltas = false;
        ASSERT_TRUE(pair_tile(e, &carried, c.now, c.before, taken, deltas)) << c.name;
        EXPECT_FLOAT_EQ(e.scrollOffset.x, c.expected) << c.name;
        EXPECT_FLOAT_EQ(e.scrollOffset.z, c.expected) << c.name;
        EXPECT_FLOAT_EQ(e.scrollOffset.y, 0) << c.name;
        EXPECT_FLOAT_EQ(e.scrollOrigin.x, c.now.uls - c.carried) << c.name;
        EXPECT_EQ(deltas, c.deltas) << c.name;
        EXPECT_TRUE(taken && e.valid) << c.name;
    }
}

TEST(TilePairs, OnlyTilesOfTheSameKindPairAndEachOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    RDPTile other = tileAt(10, 0);
    other.address = 512;
    other.palette = 3;
    RDPTile wider = tileAt(10, 0);
    wider.stride = 128;
    RDPTile nanShift = tileAt(10, 0);
    nanShift.shifts = nan;
    const struct {
        const char* name;
        RDPTile before, now;
        bool pairs;
    } cases[] = {
        {"address and palette differ", tileAt(10, 0), other, true},
        {"stride differs", tileAt(10, 0), wider, false},
        {"a NaN shift in both", nanShift, nanShift, false},
    };
    for (const auto& c : cases) {
        TileScrollState e;
        bool taken = false, deltas = false;
        EXPECT_EQ(pair_tile(e, nullptr, c.now, c.before, taken, deltas), c.pairs) << c.name;
        EXPECT_EQ(taken, c.pairs) << c.name;
    }
    // Two current tiles on one previous tile: the first takes it.
    TileScrollState first, second;
    bool taken = false, deltas = false;
    EXPECT_TRUE(pair_tile(first, nullptr, tileAt(12, 0), tileAt(10, 0), taken, deltas));
    EXPECT_FALSE(pair_tile(second, nullptr, tileAt(12, 0), tileAt(10, 0), taken, deltas));
    EXPECT_EQ(second.valid, 0);
    // A tile already paired this frame is not paired again.
    bool otherTaken = false;
    EXPECT_FALSE(pair_tile(first, nullptr, tileAt(20, 0), tileAt(10, 0), otherTaken, deltas));
    EXPECT_FALSE(otherTaken);
}

} // namespace
} // namespace RO64
