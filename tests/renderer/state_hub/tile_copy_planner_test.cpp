// Planning which texture loads GPU copies serve: the decisions on a small hand-built workload (a pair
// draws a 16 x 8 RGBA16 framebuffer, the next loads it and samples it), and the column correction of
// rectangles that read a copy at a smaller pixel size. The pixels a copy gives are checked end to end
// by the display-list runner's tests.
#include <gtest/gtest.h>

#include "renderer/state_hub/tile_copy_planner.h"

namespace RO64::test {
namespace {

constexpr uint32_t kDrawn = 0x100000;   // drawn by pair 0: 16 x 8, 16-bit
constexpr uint32_t kTexture = 0x180000; // never drawn

LoadOperation loadOf(uint32_t address, uint16_t tmem, uint8_t loadSiz = 2) {
    LoadOperation op;
    op.type = LoadType::Tile;
    op.tile.fmt = 0;
    op.tile.siz = loadSiz;
    op.tile.line = 4; // 32 bytes: one row of the framebuffer
    op.tile.tmem = tmem;
    op.textureImage = ImageDescriptor{address, 0, loadSiz, uint16_t(32 >> (loadSiz - 1))};
    op.lrs = uint16_t(((32 >> (loadSiz - 1)) - 1) << 2);
    op.lrt = 7 << 2;
    return op;
}

// A tile sampling the whole loaded region at `tmem` as `fmt`/`siz` texels.
DrawCallTile tileOf(uint8_t fmt, uint8_t siz, uint16_t tmem = 0, uint32_t tlutMode = 0) {
    DrawCallTile t;
    t.valid = 1;
    t.fmt = fmt;
    t.siz = siz;
    t.line = 4;
    t.tmem = tmem;
    t.lineWidth = uint16_t(4 << (4 - siz));
    t.sampleWidth = t.lineWidth;
    t.sampleHeight = 8;
    t.tlutMode = tlutMode;
    t.textureHash = 0xABCD;
    return t;
}

struct Call {
    std::vector<LoadOperation> loads;
    std::vector<DrawCallTile> tiles;
};

// Pair 0 draws the framebuffer; pair 1 makes `calls`, in order.
struct Planned {
    Workload w;
    FramebufferManager manager;
    TileCopyPlanner planner{manager};

    Planned(const std::vector<Call>& calls, bool sampleTMEMDirectly = true) {
        w.begin(1);
        w.addFramebufferPair(kDrawn, 0, 2, 16, 0);
        w.addProjection(0, ProjectionType::Rectangle);
        DrawCall fill;
        fill.triangleCount = 2;
        w.addDrawCall(fill);
        w.addFramebufferPair(0x200000, 0, 2, 64, 0);
        w.addProjection(0, ProjectionType::Rectangle);
        for (const Call& c : calls) {
            DrawCall call;
            call.triangleCount = 2;
            call.loadIndex = uint32_t(w.loadOperations.size());
            call.loadCount = uint32_t(c.loads.size());
            w.loadOperations.insert(w.loadOperations.end(), c.loads.begin(), c.loads.end());
            call.tileIndex = uint32_t(w.drawCallTiles.size());
            call.tileCount = uint32_t(c.tiles.size());
            w.drawCallTiles.insert(w.drawCallTiles.end(), c.tiles.begin(), c.tiles.end());
            w.addDrawCall(call);
        }
        planner.begin(w);
        planner.trackPair(w, 0);
        Framebuffer& drawn = manager.get(kDrawn, 2, 16, 8);
        drawn.fmt = 0;
        planner.registerDrawn(&drawn, nullptr);
        planner.trackPair(w, 1);
        planner.finish(w, sampleTMEMDirectly, true);
    }

    uint32_t count(uint32_t pair, FramebufferOperationType type) const {
        uint32_t n = 0;
        for (const FramebufferOperation& op : planner.operations(pair)) {
            n += op.type == type ? 1 : 0;
        }
        return n;
    }
};

TEST(TileCopyPlanner, ALoadOfTheDrawnFramebufferIsServedByOneCopy) {
    Planned p({{{loadOf(kDrawn, 0)}, {tileOf(0, 2)}}});
    const DrawCallTile& tile = p.w.drawCallTiles[0];
    EXPECT_EQ(tile.fromTileCopy, 1);
    EXPECT_EQ(tile.tileCopyReinterpret, 0);
    EXPECT_EQ(tile.tileCopyWidth, 16);
    EXPECT_EQ(tile.tileCopyHeight, 8);
    ASSERT_EQ(p.count(1, FramebufferOperationType::TileCopy), 1u);
    EXPECT_EQ(tile.textureHash, p.planner.operations(1)[0].tileCopyId);
    EXPECT_FALSE(p.planner.loadNeedsMemory(0));
    EXPECT_EQ(p.planner.tilesFromCopies(), 1u);
}

TEST(TileCopyPlanner, ReadingTheCopyAtAnotherSizeSharesOneReinterpretation) {
    // Two calls read the 16-bit framebuffer as 8-bit intensity with the same parameters.
    Planned p({{{loadOf(kDrawn, 0, 1)}, {tileOf(4, 1)}}, {{}, {tileOf(4, 1)}}});
    const DrawCallTile& first = p.w.drawCallTiles[0];
    const DrawCallTile& second = p.w.drawCallTiles[1];
    EXPECT_EQ(first.fromTileCopy, 1);
    EXPECT_EQ(first.tileCopyReinterpret, 1);
    EXPECT_EQ(first.tileCopyWidth, 32) << "twice as many 8-bit texels as 16-bit pixels";
    EXPECT_EQ(p.count(1, FramebufferOperationType::TileCopy), 1u);
    EXPECT_EQ(p.count(1, FramebufferOperationType::TileReinterpretation), 1u);
    const FramebufferOperation& reinterpretation = p.planner.operations(1).back();
    EXPECT_EQ(first.textureHash, reinterpretation.destinationId);
    EXPECT_EQ(second.textureHash, reinterpretation.destinationId);
    EXPECT_EQ(reinterpretation.sourceSiz, 2);
    EXPECT_EQ(reinterpretation.destinationSiz, 1);
    EXPECT_EQ(reinterpretation.destinationFmt, 4);
}

struct MemoryCase {
    const char* name;
    std::vector<Call> calls;
    bool sampleTMEMDirectly;
    std::vector<bool> loadNeedsMemory;
    std::vector<uint8_t> fromTileCopy; // per tile
};

class TileCopyPlannerMemory : public ::testing::TestWithParam<MemoryCase> {};

// When texture memory stays the source: the tile's texture hash is the one it had, and the load that
// filled what it samples must come from current memory (so the drawing pair is read back first).
TEST_P(TileCopyPlannerMemory, KeepsLoadsThatTilesStillRead) {
    const MemoryCase& c = GetParam();
    Planned p(c.calls, c.sampleTMEMDirectly);
    for (uint32_t l = 0; l < c.loadNeedsMemory.size(); l++) {
        EXPECT_EQ(p.planner.loadNeedsMemory(l), c.loadNeedsMemory[l]) << "load " << l;
    }
    for (uint32_t t = 0; t < c.fromTileCopy.size(); t++) {
        const DrawCallTile& tile = p.w.drawCallTiles[t];
        EXPECT_EQ(tile.fromTileCopy, c.fromTileCopy[t]) << "tile " << t;
        if (!tile.fromTileCopy) {
            EXPECT_EQ(tile.textureHash, 0xABCDu) << "tile " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TileCopyPlannerMemory,
    ::testing::Values(
        MemoryCase{"palette", {{{loadOf(kDrawn, 0, 1)}, {tileOf(2, 1, 0, 0x8000)}}}, true, {true}, {0}},
        MemoryCase{"never_drawn", {{{loadOf(kTexture, 0)}, {tileOf(0, 2)}}}, true, {true}, {0}},
        // The call samples raw texture memory for its other tile, so for both.
        MemoryCase{"mixed_call",
                   {{{loadOf(kDrawn, 0), loadOf(kTexture, 64)}, {tileOf(0, 2, 0), tileOf(0, 2, 64)}}},
                   true,
                   {true, true},
                   {0, 0}},
        // With decoded textures the tiles go their own ways.
        MemoryCase{"mixed_call_decoded",
                   {{{loadOf(kDrawn, 0), loadOf(kTexture, 64)}, {tileOf(0, 2, 0), tileOf(0, 2, 64)}}},
                   false,
                   {false, true},
                   {1, 0}},
        // A later load overwrites the copied words: a memory tile there reads only the new load.
        MemoryCase{"overwritten",
                   {{{loadOf(kDrawn, 0)}, {tileOf(0, 2)}}, {{loadOf(kTexture, 0)}, {tileOf(0, 2)}}},
                   true,
                   {false, true},
                   {1, 0}},
        // A memory tile over other words leaves the copied load alone.
        MemoryCase{"elsewhere",
                   {{{loadOf(kDrawn, 0)}, {tileOf(0, 2)}}, {{loadOf(kTexture, 64)}, {tileOf(0, 2, 64)}}},
                   true,
                   {false, true},
                   {1, 0}}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

struct ULSCase {
    const char* name;
    uint8_t siz;
    int16_t dsdx; // s5.10
    uint16_t uls; // 10.2
    ULSCorrection expected;
};

class ULSCorrections : public ::testing::TestWithParam<ULSCase> {};

TEST_P(ULSCorrections, PickEveryStepthTexel) {
    const ULSCase& c = GetParam();
    DrawCallTile tile;
    tile.siz = c.siz;
    tile.tileCopySiz = 2;
    tile.uls = c.uls;
    const ULSCorrection got = computeULSCorrection(tile, c.dsdx, true);
    EXPECT_EQ(got.fixULS, c.expected.fixULS);
    EXPECT_EQ(got.offset, c.expected.offset);
    EXPECT_EQ(got.step, c.expected.step);
}

constexpr uint64_t kNone = ~uint64_t(0);

INSTANTIATE_TEST_SUITE_P(
    Cases, ULSCorrections,
    ::testing::Values(ULSCase{"step_2_far_from_the_edge", 1, 0x800, 5 << 2, {1, 1, uint64_t(-2)}},
                      ULSCase{"step_2_at_the_edge", 1, 0x800, 1 << 2, {0, 1, uint64_t(-2)}},
                      ULSCase{"step_4", 0, 0x1000, 6 << 2, {1, 2, uint64_t(-4)}},
                      ULSCase{"step_3_is_no_power_of_two", 1, 0xC00, 5 << 2, {1, 0, kNone}},
                      ULSCase{"step_1", 1, 0x400, 5 << 2, {1, 0, kNone}},
                      ULSCase{"fractional_step", 1, 0xA00, 5 << 2, {1, 0, kNone}},
                      ULSCase{"fractional_uls", 1, 0x800, (5 << 2) | 1, {1, 0, kNone}},
                      ULSCase{"same_pixel_size", 2, 0x800, 5 << 2, {1, 0, kNone}}),
    [](const ::testing::TestParamInfo<ULSCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace RO64::test
