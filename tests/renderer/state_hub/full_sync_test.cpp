// Full sync's finalisation of a recorded workload: render flags and face-index starts per call, the
// per-call arrays, and the validation of tiles that sample a framebuffer copy or raw texture memory.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "renderer/state_hub/full_sync.h"

namespace RO64::test {
namespace {

// The cycle type sits at bit 20 of the high other-mode word, otherMode[1].
constexpr uint32_t kOneCycle = 0u << 20;
constexpr uint32_t kFill = 3u << 20;

// A workload of one pair whose projections are given as (type, calls) and whose calls are all `call`.
Workload workloadOf(std::initializer_list<std::pair<ProjectionType, uint32_t>> projections,
                    const DrawCall& call) {
    Workload w;
    w.begin(1);
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    for (const auto& [type, calls] : projections) {
        w.addProjection(0, type);
        // Calls join the projection added just before them, so the order of the list is the order
        // of w.drawCalls.
        for (uint32_t i = 0; i < calls; i++) {
            w.addDrawCall(call);
        }
    }
    return w;
}

// Triangles and rectangles keep separate running starts, and a call gets 0 in the field of the
// kind it is not. Two triangles take 6 indices. Triangle starts begin at the 30 indices already
// recorded: 30, 36, then 42 for the perspective call, which counts as triangles. Rectangle starts
// begin at 40 bytes / 4 = 10 indices: 10, 16, 22.
TEST(FinalizeDrawCalls, FaceIndexStartsRunPerKindOfProjection) {
    DrawCall call;
    call.triangleCount = 2;
    call.otherMode[1] = kFill;
    Workload w = workloadOf({{ProjectionType::Triangles, 2},
                             {ProjectionType::Rectangle, 1},
                             {ProjectionType::Perspective, 1},
                             {ProjectionType::Rectangle, 2}},
                            call);
    w.triangleFaceIndexCount = 30;
    w.rectIndexBytes = 40;
    finalizeDrawCalls(w, FinalizeSettings());
    const uint32_t triangles[] = {30, 36, 0, 42, 0, 0};
    const uint32_t rectangles[] = {0, 0, 10, 0, 16, 22};
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(w.drawCalls[i].triangleFaceIndexStart, triangles[i]) << i;
        EXPECT_EQ(w.drawCalls[i].rectFaceIndexStart, rectangles[i]) << i;
    }
    // Both arrays hold one entry per call, whatever its projection, so a call's index also finds
    // its parameters.
    EXPECT_EQ(w.renderParams.size(), 6u);
    EXPECT_EQ(w.rdpParams.size(), 6u);
}

// One row of the render-flag table. A flag named in neither mask is not checked, so a row states
// just the flags it is about.
struct FlagCase {
    const char* name;
    ProjectionType projection;
    DrawCall call;
    FinalizeSettings settings;
    uint32_t set;   // flags that must be set
    uint32_t clear; // flags that must be clear
};

// The two masks tell which geometry-mode bits mean culling and smooth shading for this call. A
// geometryMode of 0x1200 therefore asks for both: 0x1000 lies inside the cull mask 0x3000, and
// 0x200 is the smooth bit. The default of 0 asks for neither.
DrawCall callWith(uint32_t high, uint32_t geometryMode = 0, uint8_t noN = 0, uint32_t extendedFlags = 0) {
    DrawCall c;
    c.otherMode[1] = high;
    c.geometryMode = geometryMode;
    c.cullBothMask = 0x3000;
    c.shadingSmoothMask = 0x200;
    c.noN = noN;
    c.extendedFlags = extendedFlags;
    c.triangleCount = 1;
    return c;
}

// A step of 1024 is one texel per pixel, so 512 is half a texel per pixel, and a negative step
// runs the other way.
DrawCall rectangleStepping(int16_t dsdx, int16_t dtdy) {
    DrawCall c = callWith(kOneCycle);
    c.rectDsdx = dsdx;
    c.rectDtdy = dtdy;
    return c;
}

// In upscale2D the cases use 0 to leave rectangles native, 1 to upscale only scaled ones and 2 to
// upscale all of them. A call can still opt in by its own flag.
FinalizeSettings settingsWith(bool threePoint, uint32_t upscale2D, bool hdr = false, uint32_t msaaLog2 = 0) {
    FinalizeSettings s;
    s.threePointFiltering = threePoint;
    s.upscale2D = upscale2D;
    s.hdr = hdr;
    s.msaaLog2 = msaaLog2;
    return s;
}

FinalizeSettings scalingLOD(bool on) {
    FinalizeSettings s;
    s.scaleLOD = on;
    return s;
}

class RenderFlags : public ::testing::TestWithParam<FlagCase> {};

// The flags are checked on the call first; then its renderParams entry must equal the finished
// description, so finalisation has to fill the flags before it copies. The high other-mode word
// must arrive in omH unchanged.
TEST_P(RenderFlags, FollowTheCallAndTheSettings) {
    const FlagCase& c = GetParam();
    Workload w = workloadOf({{c.projection, 1}}, c.call);
    finalizeDrawCalls(w, c.settings);
    const uint32_t flags = w.drawCalls[0].shaderDescription.flags;
    EXPECT_EQ(flags & c.set, c.set) << std::hex << flags;
    EXPECT_EQ(flags & c.clear, 0u) << std::hex << flags;
    EXPECT_EQ(w.renderParams[0], w.drawCalls[0].shaderDescription);
    EXPECT_EQ(w.renderParams[0].omH, c.call.otherMode[1]);
}

using namespace RenderFlag;
// A rectangle drops culling even with geometry mode 0x1200, and sets NoNearClip though its noN is
// 0. The last argument of callWith holds per-call opt-ins: 1 upscales a rectangle, 2 follows the
// call's texture filter, 4 forces linear filtering and 8 scales the LOD. In the last row msaaLog2
// is 2, binary 10, so the upper bit of the sample-count field must be set and its lowest bit
// clear. The lambda turns each row's name into the test's name, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderFlags,
    ::testing::Values(
        FlagCase{"plainTriangle", ProjectionType::Triangles, callWith(kOneCycle), settingsWith(true, 0),
                 Upscale, RectangleProjection | NoNearClip | Culling | SmoothShading | LinearFiltering},
        FlagCase{"culledSmoothNoNearClip", ProjectionType::Perspective, callWith(kOneCycle, 0x1200, 1),
                 settingsWith(true, 0), NoNearClip | Culling | SmoothShading, RectangleProjection},
        FlagCase{"rectangle", ProjectionType::Rectangle, callWith(kOneCycle, 0x1200), settingsWith(true, 0),
                 RectangleProjection | NoNearClip | SmoothShading, Culling | Upscale},
        FlagCase{"rectangleUpscaledByAll", ProjectionType::Rectangle, callWith(kOneCycle),
                 settingsWith(true, 2), Upscale, 0},
        FlagCase{"rectangleUpscaledByItsOwnFlag", ProjectionType::Rectangle, callWith(kOneCycle, 0, 0, 1),
                 settingsWith(true, 0), Upscale, 0},
        // Scaled-only upscaling: a rectangle stepping one texel per pixel (flipped or not) keeps its
        // native look; a scaled one, and a fill (no steps), is upscaled.
        FlagCase{"scaledOnlyKeepsUnscaledRectangle", ProjectionType::Rectangle, rectangleStepping(1024, 1024),
                 settingsWith(true, 1), 0, Upscale},
        FlagCase{"scaledOnlyKeepsFlippedUnscaledRectangle", ProjectionType::Rectangle,
                 rectangleStepping(-1024, 1024), settingsWith(true, 1), 0, Upscale},
        FlagCase{"scaledOnlyUpscalesScaledRectangle", ProjectionType::Rectangle, rectangleStepping(512, 1024),
                 settingsWith(true, 1), Upscale, 0},
        FlagCase{"scaledOnlyUpscalesFill", ProjectionType::Rectangle, rectangleStepping(0, 0),
                 settingsWith(true, 1), Upscale, 0},
        FlagCase{"originalKeepsScaledRectangle", ProjectionType::Rectangle, rectangleStepping(512, 1024),
                 settingsWith(true, 0), 0, Upscale},
        // The LOD scales when the call uses LOD and either the enhancement or the call's opt-in asks.
        FlagCase{"lodScaledByTheEnhancement", ProjectionType::Triangles,
                 callWith(kOneCycle | OtherModeH::TextureLodBit), scalingLOD(true), ScaleLOD, 0},
        FlagCase{"lodScaledByTheCallsOptIn", ProjectionType::Triangles,
                 callWith(kOneCycle | OtherModeH::TextureLodBit, 0, 0, 8), scalingLOD(false), ScaleLOD, 0},
        FlagCase{"lodUnscaledUnlessAsked", ProjectionType::Triangles,
                 callWith(kOneCycle | OtherModeH::TextureLodBit), scalingLOD(false), 0, ScaleLOD},
        FlagCase{"noLodNothingToScale", ProjectionType::Triangles, callWith(kOneCycle), scalingLOD(true), 0,
                 ScaleLOD},
        FlagCase{"linearWithoutThreePoint", ProjectionType::Triangles, callWith(kOneCycle),
                 settingsWith(false, 0), LinearFiltering, 0},
        FlagCase{"linearByExtendedFilter", ProjectionType::Triangles, callWith(kOneCycle, 0, 0, 4),
                 settingsWith(true, 0), LinearFiltering, 0},
        FlagCase{"linearByTextureFilterWhenAsked", ProjectionType::Triangles,
                 callWith(kOneCycle | 2u << 12, 0, 0, 2), settingsWith(true, 0), LinearFiltering, 0},
        FlagCase{"hdrAndSamples", ProjectionType::Triangles, callWith(kOneCycle),
                 settingsWith(true, 0, true, 2), HDR | (2u << SampleCountShift), 1u << SampleCountShift}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

// Tiles of a textured call: uniform level-of-detail tiles share the first tile's sampling bits, differing
// ones are dynamic, and without level of detail the second tile gives its own bits.
TEST(FinalizeDrawCalls, TileBitsFollowTheTilesOfTheCall) {
    // The first tile has cms 2 in each case. With LOD and a second cms of 1 the tiles differ, so
    // the call is dynamic and its Tile0 cms field stays 0. With a second cms of 2 both fields hold
    // 2. Without LOD the difference is allowed, and the fields hold 2 and 1.
    const struct {
        bool lod;
        uint32_t secondCms;
        uint32_t set;
        uint32_t clear;
    } cases[] = {
        {true, 1, DynamicTiles, 3u << Tile0CmsShift},
        {true, 2, 2u << Tile0CmsShift | 2u << Tile1CmsShift, DynamicTiles},
        {false, 1, 2u << Tile0CmsShift | 1u << Tile1CmsShift, DynamicTiles},
    };
    for (const auto& c : cases) {
        DrawCall call = callWith(kOneCycle | (c.lod ? OtherModeH::TextureLodBit : 0u));
        call.tileIndex = 0;
        call.tileCount = 2;
        Workload w = workloadOf({{ProjectionType::Triangles, 1}}, call);
        // The call's tileIndex and tileCount select the same range in both arrays, so they must be
        // sized together.
        w.rdpTiles.resize(2);
        w.drawCallTiles.resize(2);
        w.rdpTiles[0].cms = 2;
        w.rdpTiles[1].cms = c.secondCms;
        // Only the second tile is raw, yet RawTMEM is expected on the call: one such tile is
        // enough.
        w.drawCallTiles[1].rawTMEM = 1;
        finalizeDrawCalls(w, FinalizeSettings());
        const uint32_t flags = w.drawCalls[0].shaderDescription.flags;
        EXPECT_EQ(flags & c.set, c.set) << std::hex << flags;
        EXPECT_EQ(flags & c.clear, 0u) << std::hex << flags;
        EXPECT_NE(flags & RawTMEM, 0u);
        EXPECT_EQ(w.gpuTiles.size(), 2u);
    }
}

TEST(FinalizeDrawCalls, ATileReadingAFramebufferWithoutACopyNeedsTheFramebufferSynchronised) {
    DrawCall call = callWith(kOneCycle);
    call.tileCount = 1;
    // With 0 the tile reads the framebuffer itself and its pair must be synchronised; with 1 the
    // copy already holds the pixels and the pair is left alone.
    for (const uint8_t fromTileCopy : {uint8_t(0), uint8_t(1)}) {
        Workload w = workloadOf({{ProjectionType::Triangles, 1}}, call);
        w.rdpTiles.resize(1);
        w.drawCallTiles.resize(1);
        w.drawCallTiles[0].readsFramebuffer = 1;
        w.drawCallTiles[0].fromTileCopy = fromTileCopy;
        finalizeDrawCalls(w, FinalizeSettings());
        EXPECT_EQ(w.framebufferPairs[0].needsSync, fromTileCopy == 0);
    }
}

TEST(FinalizeDrawCalls, DeveloperModeNamesBlendersWithoutAFastPath) {
    // Two-cycle, cycle 0 reads memory with B = 2 (one): no fast path, no emulation.
    DrawCall call = callWith(1u << 20);
    call.otherMode[0] = (1u << 30) | (2u << 18);
    // Both calls have the same blender, and each gets its own message, told apart by callIndex;
    // repeats are not merged.
    Workload w = workloadOf({{ProjectionType::Triangles, 2}}, call);
    FinalizeSettings s;
    s.developerMode = true;
    finalizeDrawCalls(w, s);
    ASSERT_EQ(w.inspectorMessages.size(), 2u);
    EXPECT_EQ(w.inspectorMessages[1].kind, 2u);
    EXPECT_EQ(w.inspectorMessages[1].callIndex, 1u);
    EXPECT_EQ(
        w.inspectorMessages[0].text,
        "Unable to provide a fast rendering path for blender with non-standard behavior. The render mode "
        "might not be intentional.");
    // The same calls without developer mode must leave no message.
    Workload quiet = workloadOf({{ProjectionType::Triangles, 2}}, call);
    finalizeDrawCalls(quiet, FinalizeSettings());
    EXPECT_TRUE(quiet.inspectorMessages.empty());
}

// ---- Tile validation ------------------------------------------------------------------------------------

DrawCallTile tileSampling(int32_t left, int32_t right, uint16_t uls, uint16_t lrs, uint8_t cms,
                          uint8_t masks) {
    // Tile corners are stored in quarter texels, so 15 << 2 is texel 15, while the sampled area is
    // given in whole texels. The vertical side is fixed: rows 0 to 3 of a tile that ends at row 3,
    // clamped by cmt 2. That leaves the horizontal arguments to decide each case.
    DrawCallTile t;
    t.valid = 1;
    t.sampledArea = FixedPointRect(left, 0, right, 3);
    t.uls = uls;
    t.lrs = lrs;
    t.ult = 0;
    t.lrt = 3 << 2;
    t.cms = cms;
    t.masks = masks;
    t.cmt = 2;
    return t;
}

// The two limits differ in kind: a clamp ends at the tile's last texel, 15 for a tile from 0 to
// 15, while a mask gives its full size, 8 for a mask of 3 and 16 for a mask of 4. In the fifth row
// the tile starts at texel 8, so the samples 10 to 20 become 2 to 12. In the last row the left
// edge lies past the right one, which counts as an empty area.
TEST(TileValidation, ReachIsTheSampledSpanInsideTheTileClampOrMask) {
    const struct {
        DrawCallTile tile;
        int32_t smin, smax;
    } cases[] = {
        {tileSampling(2, 9, 0, 15 << 2, 0, 0), 2, 9},          // no mask: clamped to the tile, inside it
        {tileSampling(-4, 40, 0, 15 << 2, 2, 0), 0, 15},       // clamp: cut to the tile's own span
        {tileSampling(2, 40, 0, 15 << 2, 0, 3), 2, 8},         // wrap over a mask of 8 texels
        {tileSampling(-4, 5, 0, 15 << 2, 0, 3), -4, 8},        // reaching below the tile: the whole mask
        {tileSampling(10, 20, 8 << 2, 31 << 2, 2, 0), 2, 12},  // relative to the tile's upper-left texel
        {tileSampling(5, 2, 0, 15 << 2, 0, 4), INT32_MIN, 16}, // nothing sampled: unbounded, then masked
    };
    for (const auto& c : cases) {
        const TileReach r = measureTileReach(c.tile);
        EXPECT_EQ(r.smin, c.smin);
        EXPECT_EQ(r.smax, c.smax);
    }
}

// Both tiles reach texel 30 across and row 3 down. A copy of 32 by 4 covers that, so the first
// tile keeps it and is no longer raw. The second copy is only 16 wide, so fromTileCopy is cleared
// and the tile stays raw; the height is the same, so width alone decides.
TEST(TileValidation, ATileCopyTooSmallForTheReachFallsBackToTextureMemory) {
    Workload w;
    w.begin(1);
    DrawCallTile big = tileSampling(0, 30, 0, 31 << 2, 2, 0);
    big.fromTileCopy = 1;
    big.rawTMEM = 1;
    big.tileCopyWidth = 32;
    big.tileCopyHeight = 4;
    DrawCallTile small = big;
    small.tileCopyWidth = 16;
    w.drawCallTiles = {big, small};
    validateTiles(w, false);
    EXPECT_EQ(w.drawCallTiles[0].fromTileCopy, 1);
    EXPECT_EQ(w.drawCallTiles[0].rawTMEM, 0);
    EXPECT_EQ(w.drawCallTiles[1].fromTileCopy, 0);
    EXPECT_EQ(w.drawCallTiles[1].rawTMEM, 1);
}

// The reach of 15 by 3 replaces the sample size of 0xFFFF. After shrinking, the tile no longer
// needs raw texture memory, and since that is settled before reporting, developer mode adds no
// message.
TEST(TileValidation, AnUnboundedRawTileShrinksToItsReach) {
    Workload w;
    w.begin(1);
    DrawCallTile t = tileSampling(0, 15, 0, 15 << 2, 0, 0);
    t.rawTMEM = 1;
    t.sampleWidth = 0xFFFF;
    t.sampleHeight = 0xFFFF;
    t.siz = 2;
    t.line = 4;
    w.drawCallTiles = {t};
    validateTiles(w, true);
    EXPECT_EQ(w.drawCallTiles[0].sampleWidth, 15);
    EXPECT_EQ(w.drawCallTiles[0].sampleHeight, 3);
    EXPECT_EQ(w.drawCallTiles[0].rawTMEM, 0);
    EXPECT_TRUE(w.inspectorMessages.empty());
}

// The left edge at texel 10 lies past the right edge at 2 under clamp, which gives the first
// message; the tile also stays raw, which gives the second. The default tile in front gives none,
// but it shifts the reported number to #1.
TEST(TileValidation, DeveloperModeReportsReversedClampsAndRawTiles) {
    Workload w;
    w.begin(1);
    DrawCallTile reversed = tileSampling(0, 3, 10 << 2, 2 << 2, 2, 0);
    reversed.rawTMEM = 1;
    reversed.sampleWidth = 100;
    w.drawCallTiles = {DrawCallTile(), reversed};
    validateTiles(w, true);
    ASSERT_EQ(w.inspectorMessages.size(), 2u);
    EXPECT_EQ(
        w.inspectorMessages[0].text,
        "Texture tile #1: The tile uses horizontal clamp, but the left coordinate is a higher value than the "
        "right coordinate. Only one column of pixels can be used.");
    EXPECT_EQ(
        w.inspectorMessages[1].text,
        "Texture tile #1: The tile can sample more bytes than what TMEM can hold due to using a big mask or "
        "big clamp coordinates. Unable to provide a fast path for texture sampling.");
    EXPECT_EQ(w.inspectorMessages[1].kind, 1u);
    // For a tile message pairIndex carries the tile's place in drawCallTiles; this workload has no
    // framebuffer pair at all.
    EXPECT_EQ(w.inspectorMessages[1].pairIndex, 1u);
}

// Material words are raw 32-bit values, so a float is recovered by copying its bits; a cast would
// convert the integer's value instead.
float materialFloat(const DrawCallMaterial& m, uint32_t word) {
    float f;
    std::memcpy(&f, &m.words[word], 4);
    return f;
}

// Each call's material, in call order: the defaults, decal biases, and full self-light outside every
// light group for a call that neither compares nor writes depth.
TEST(ApplyMaterials, DefaultsDecalsAndDepthlessCalls) {
    struct Case {
        const char* name;
        uint32_t low; // other mode, low word
        float depthBias;
        float selfLight;
        uint32_t lightGroups;
    };
    // Bit 0x10 compares depth, 0x20 writes it, and 0xC00 marks a decal. Either depth bit alone is
    // enough to keep the defaults. The decal without depth shows which rule wins: it gets the 0.02
    // bias but neither the self-light nor the empty light mask of the last row.
    const Case cases[] = {
        {"depth compared", 0x10, 0.0f, 0.0f, 0xFFFFFFFFu},
        {"depth written", 0x20, 0.0f, 0.0f, 0xFFFFFFFFu},
        {"decal", 0xC10, 0.02f, 0.0f, 0xFFFFFFFFu},
        {"decal without depth", 0xC00, 0.02f, 0.0f, 0xFFFFFFFFu},
        {"no depth", 0x0, 0.0f, 1.0f, 0u},
    };
    Workload w;
    w.begin(1);
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    w.addProjection(0, ProjectionType::Triangles);
    for (const Case& c : cases) {
        DrawCall call;
        call.triangleCount = 1;
        call.otherMode[0] = c.low;
        w.addDrawCall(call);
    }
    applyMaterials(w);
    // The loop below indexes materials by case, so a wrong count has to stop the test here.
    ASSERT_EQ(w.materials.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        const DrawCallMaterial& m = w.materials[i];
        // The workload's array must match the material kept on the call itself, as both are filled
        // by applyMaterials.
        EXPECT_EQ(m, w.drawCalls[i].material) << c.name;
        EXPECT_EQ(materialFloat(m, MaterialWord::DepthOrderBias), c.depthBias) << c.name;
        EXPECT_EQ(materialFloat(m, MaterialWord::DepthDecalBias), c.depthBias) << c.name;
        // One component stands for the whole colour here, the third of SelfLight, and further down
        // the second of SpecularColor.
        EXPECT_EQ(materialFloat(m, MaterialWord::SelfLight + 2), c.selfLight) << c.name;
        // The light mask is compared as an integer: all ones read as a float would be NaN, which
        // never equals itself.
        EXPECT_EQ(m.words[MaterialWord::LightGroupMaskBits], c.lightGroups) << c.name;
        // These four values do not depend on the depth mode, so they are the same for each case.
        EXPECT_EQ(materialFloat(m, MaterialWord::SpecularExponent), 5.0f) << c.name;
        EXPECT_EQ(materialFloat(m, MaterialWord::SpecularColor + 1), 0.5f) << c.name;
        EXPECT_EQ(materialFloat(m, MaterialWord::UVDetailScale), 1.0f) << c.name;
        EXPECT_EQ(materialFloat(m, MaterialWord::ShadowRayBias), 1.0f) << c.name;
    }
}

} // namespace
} // namespace RO64::test
