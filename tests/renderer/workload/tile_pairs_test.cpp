// Scrolling tiles between two frames: which tiles pair, and the scroll offset each pair keeps or takes —
// wrap periods, a mask of 0, clamped axes, a scroll of exactly one period, jumps past half a period —;
// which tiles of two frames' draws are candidates, and the tiles of a frame between the two.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "renderer/workload/interpolation/dropped_indices.h"
#include "renderer/workload/interpolation/tile_pairs.h"
#include "renderer/workload/interpolation/world_pairs.h"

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

// A frame of draws, each a rectangle (two triangles) under the frame's default world matrix, with tiles of
// its own. The matrix's group tracks tiles as `track` says: TILE 1 unless told.
struct TiledFrame {
    DrawData dd;
    std::vector<DrawCall> calls;
    std::vector<RDPTile> tiles;
    std::vector<DrawCallTile> textures;

    TiledFrame() {
        dd.reset();
        track(1);
    }
    void track(uint8_t tile) { dd.transformGroups[0].settings[kGroupTile] = tile; }
    // `texture`: the hash of every tile's texture.
    void draw(std::vector<RDPTile> own, uint32_t triangles = 2, uint64_t texture = 0) {
        DrawCall call;
        call.triangleCount = triangles;
        call.minTransformIndex = call.maxTransformIndex = 0;
        call.tileIndex = uint32_t(tiles.size());
        call.tileCount = uint32_t(own.size());
        tiles.insert(tiles.end(), own.begin(), own.end());
        DrawCallTile t;
        t.textureHash = texture;
        textures.insert(textures.end(), own.size(), t);
        calls.push_back(call);
    }
};

WorkloadPairTables pairTiles(const TiledFrame& now, const TiledFrame& before,
                             const WorkloadPairTables* carried = nullptr) {
    WorkloadPairTables pairs;
    pair_frame_states(now.dd, before.dd, carried, pairs,
                      FrameDraws{&now.calls, &before.calls, &now.tiles, &before.tiles, 0, 0, nullptr, nullptr,
                                 &now.textures, &before.textures});
    return pairs;
}

// The k-th tile of a draw is a candidate for the k-th tile of every draw of the same signature and tile
// count in the other frame, when the draws' groups track tiles (TILE 2: by texture too); nothing else
// pairs.
TEST(FrameTiles, TilesPairThroughTheirDraws) {
    struct Case {
        const char* name;
        TiledFrame before, now;
        std::vector<uint8_t> valid; // per current tile
        bool deltas;
    };
    std::vector<Case> cases;
    {
        Case c{"each tile of a draw with its partner's", {}, {}, {1, 1}, true};
        c.before.draw({tileAt(10, 0), tileAt(0, 0)});
        c.now.draw({tileAt(12, 0), tileAt(0, 0)});
        cases.push_back(c);
    }
    {
        Case c{"draws of other tile counts do not pair", {}, {}, {0, 0}, false};
        c.before.draw({tileAt(10, 0)});
        c.now.draw({tileAt(12, 0), tileAt(0, 0)});
        cases.push_back(c);
    }
    {
        Case c{"draws of other kinds do not pair", {}, {}, {0}, false};
        c.before.draw({tileAt(10, 0)}, 4);
        c.now.draw({tileAt(12, 0)});
        cases.push_back(c);
    }
    {
        // The first previous draw's tile comes first in ascending order.
        Case c{"a signature with more draws in one frame still pairs", {}, {}, {1}, true};
        c.before.draw({tileAt(10, 0)});
        c.before.draw({tileAt(20, 0)});
        c.now.draw({tileAt(12, 0)});
        cases.push_back(c);
    }
    {
        Case c{"TILE 0 leaves a scrolling tile unpaired", {}, {}, {0}, false};
        c.before.track(0);
        c.now.track(0);
        c.before.draw({tileAt(10, 0)});
        c.now.draw({tileAt(12, 0)});
        cases.push_back(c);
    }
    {
        Case c{"TILE 2 pairs tiles of the same texture", {}, {}, {1}, true};
        c.before.track(2);
        c.now.track(2);
        c.before.draw({tileAt(10, 0)}, 2, 0xAB);
        c.now.draw({tileAt(12, 0)}, 2, 0xAB);
        cases.push_back(c);
    }
    {
        Case c{"TILE 2 keeps tiles of other textures apart", {}, {}, {0}, false};
        c.before.track(2);
        c.now.track(2);
        c.before.draw({tileAt(10, 0)}, 2, 0xAB);
        c.now.draw({tileAt(12, 0)}, 2, 0xCD);
        cases.push_back(c);
    }
    {
        Case c{"a hashed tile pairs with an unhashed one", {}, {}, {1}, true};
        c.before.draw({tileAt(10, 0)}, 2, 0xAB);
        c.now.track(2);
        c.now.draw({tileAt(12, 0)}, 2, 0xCD);
        cases.push_back(c);
    }
    {
        Case c{"draws pair in their order", {}, {}, {1, 1}, true};
        c.before.draw({tileAt(10, 0)});
        c.before.draw({tileAt(40, 0)});
        c.now.draw({tileAt(11, 0)});
        c.now.draw({tileAt(42, 0)});
        cases.push_back(c);
    }
    {
        Case c{"a tile range past the frame's tiles pairs nothing", {}, {}, {0}, false};
        c.before.draw({tileAt(10, 0)});
        c.now.draw({tileAt(12, 0)});
        c.now.calls[0].tileIndex = 1;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        const uint64_t dropped = dropped_index_count(DroppedIndex::tileRange);
        const WorkloadPairTables pairs = pairTiles(c.now, c.before);
        // A range past the tiles is said (once a process) and counted.
        const bool outside = c.now.calls[0].tileIndex + c.now.calls[0].tileCount > c.now.tiles.size();
        EXPECT_EQ(dropped_index_count(DroppedIndex::tileRange) - dropped, outside ? 1u : 0u) << c.name;
        ASSERT_EQ(pairs.tileStates.size(), c.now.tiles.size()) << c.name;
        for (size_t i = 0; i < c.valid.size(); i++) {
            EXPECT_EQ(pairs.tileStates[i].valid, c.valid[i]) << c.name << ", tile " << i;
        }
        EXPECT_EQ(pairs.tileDeltas, c.deltas) << c.name;
    }
    // The second pair takes its offset from the second draws.
    const Case& inOrder = *std::find_if(cases.begin(), cases.end(), [](const Case& c) {
        return std::string(c.name) == "draws pair in their order";
    });
    const WorkloadPairTables ordered = pairTiles(inOrder.now, inOrder.before);
    EXPECT_EQ(ordered.tileStates[0].scrollOffset[0], 1.0f);
    EXPECT_EQ(ordered.tileStates[1].scrollOffset[0], 2.0f);
}

// A frame between two lies the scroll offset times (1 - weight) back from the current tiles, the weights
// 0 and 1 exactly at the two frames; the offset carried through a wrap of the scroll counter keeps the
// frames between moving on.
TEST(FrameTiles, FramesBetweenMoveTheTilesPartOfTheWay) {
    TiledFrame first, second, third;
    first.draw({tileAt(30, 4)});
    second.draw({tileAt(32, 4)});
    third.draw({tileAt(2, 4)}); // the counter wrapped: 34 is 2 modulo 32
    const WorkloadPairTables a = pairTiles(second, first);
    std::vector<RDPTile> between;
    const struct {
        float weight, uls;
    } weights[] = {{0.0f, 30.0f}, {0.25f, 30.5f}, {0.5f, 31.0f}, {1.0f, 32.0f}};
    for (const auto& w : weights) {
        interpolateTiles(second.tiles, a.tileStates, w.weight, between);
        ASSERT_EQ(between.size(), 1u);
        EXPECT_EQ(between[0].uls, w.uls) << w.weight;
        EXPECT_EQ(between[0].lrs, w.uls + 31) << w.weight;
        EXPECT_EQ(between[0].ult, 4.0f) << w.weight;
        EXPECT_EQ(between[0].stride, second.tiles[0].stride);
    }
    WorkloadPairTables b = pairTiles(third, second, &a);
    EXPECT_TRUE(b.tileDeltas);
    interpolateTiles(third.tiles, b.tileStates, 0.5f, between);
    EXPECT_EQ(between[0].uls, 1.0f);
    // Without pairs the tiles are the current ones.
    b.tileStates.assign(1, TileScrollState{});
    interpolateTiles(third.tiles, b.tileStates, 0.5f, between);
    EXPECT_EQ(between[0].uls, 2.0f);
}

} // namespace
} // namespace RO64
