// The test game's graphics scene, built by the same code the game runs, walked as the game's
// graphics task would be: its own microcode blob registered through the database's seam, then the
// display list. Every draw call is compared with values computed here from the scene's tables.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "renderer/app/texture_streaming.h"
#include "scene_math.h"

namespace RO64 {
namespace {

using test::Console;

constexpr uint32_t kScene = 0x80000;

using test::fixed1616;

// Screen position of scene vertex v through the scene's model-view, projection and viewport.
std::array<double, 3> expectedScreen(int v) {
    const int16_t* f = tg_scene_vertices[v];
    return test::sceneScreen(f[0], f[1], f[2]);
}

// The same scene in F3DEX2 and in F3DEX commands (the parameter says which).
class GameScene : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        tg_gfx_scene_build_family(console.memory.data() + kScene / 4, kScene, f3dex());
        // The game's registration: our blob's digests mean the scene's family.
        test::registerSceneBlob(console, kScene, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA,
                                f3dex() ? GBIF3DEX : GBIF3DEX2);
        // The graphics task: microcode text and data, then the list.
        console.hub.rsp().reset();
        console.interpreter.setupMicrocode(kScene + TG_SCENE_UCODE_TEXT * 4, kScene + TG_SCENE_UCODE_DATA * 4,
                                           true);
        ASSERT_NE(console.interpreter.currentGBI(), nullptr);
        console.run(kScene + TG_SCENE_LIST * 4);
        ASSERT_EQ(console.workloads.size(), 1u);
        workload = &console.workloads[0];
        workload->forEachDrawCall([&](const FramebufferPair&, const Projection& p, const DrawCall& c) {
            calls.push_back({p.type, c});
        });
    }

    static int f3dex() { return GetParam(); }

    struct Recorded {
        ProjectionType projection;
        DrawCall call;
    };
    Console console;
    const Workload* workload = nullptr;
    std::vector<Recorded> calls;
};

TEST_P(GameScene, RecordsOnePairAndFourCalls) {
    ASSERT_EQ(workload->framebufferPairs.size(), 1u);
    const FramebufferPair& pair = workload->framebufferPairs[0];
    EXPECT_EQ(pair.colorImage.address, TG_SCENE_COLOR_IMAGE);
    EXPECT_EQ(pair.colorImage.width, 320);
    EXPECT_EQ(pair.depthImageAddress, TG_SCENE_DEPTH_IMAGE);
    ASSERT_EQ(calls.size(), 4u);
    const ProjectionType expected[] = {ProjectionType::Rectangle, ProjectionType::Triangles,
                                       ProjectionType::Triangles, ProjectionType::Rectangle};
    for (size_t i = 0; i < calls.size(); i++) {
        EXPECT_EQ(calls[i].projection, expected[i]) << i;
        EXPECT_EQ(calls[i].call.callIndex, i);
    }
}

TEST_P(GameScene, FillRectangleCoversTheImage) {
    const DrawCall& fill = calls.at(0).call;
    EXPECT_EQ(fill.rect, FixedPointRect(0, 0, 319 * 4 + 3, 239 * 4 + 3));
    EXPECT_EQ(fill.fillColor, TG_SCENE_FILL_COLOR);
    EXPECT_EQ(fill.otherMode[1], 3u << 20);
    EXPECT_EQ(fill.triangleCount, 2u);
    EXPECT_EQ(fill.tileCount, 0u);
}

TEST_P(GameScene, TrianglesCarryTransformedVerticesAndState) {
    const DrawCall& quad = calls.at(1).call;
    const DrawCall& nested = calls.at(2).call;
    EXPECT_EQ(quad.triangleCount, 2u);
    EXPECT_EQ(nested.triangleCount, 1u);
    EXPECT_EQ(quad.colorCombiner[0], 0xFC000000u | TG_SCENE_COMBINE_SHADE_LOW);
    EXPECT_EQ(quad.colorCombiner[1], TG_SCENE_COMBINE_SHADE_HIGH);
    EXPECT_EQ(quad.otherMode[0], 0x30u);
    EXPECT_EQ(quad.geometryMode, tg_scene_geometry_mode(f3dex()));
    EXPECT_EQ(quad.textureOn, 1);
    EXPECT_EQ(quad.shadingSmoothMask, f3dex() ? 0x200u : 0x200000u);
    // The nested list's primitive colour reaches only its own call.
    EXPECT_EQ(quad.rdpParams.primColor, Float4());
    EXPECT_FLOAT_EQ(nested.rdpParams.primColor.x, 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(nested.rdpParams.primColor.w, 0x10 / 255.0f);

    const DrawData& dd = workload->drawData;
    EXPECT_EQ(dd.faceIndices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 2, 3}));
    for (int v = 0; v < 4; v++) {
        const auto screen = expectedScreen(v);
        EXPECT_NEAR(dd.screenPositions[v].x, screen[0], 1e-3) << v;
        EXPECT_NEAR(dd.screenPositions[v].y, screen[1], 1e-3) << v;
        EXPECT_NEAR(dd.screenPositions[v].z, screen[2], 1e-4) << v;
        const int16_t* f = tg_scene_vertices[v];
        EXPECT_EQ(dd.colors[v],
                  uint32_t(f[5]) | uint32_t(f[6]) << 8 | uint32_t(f[7]) << 16 | uint32_t(f[8]) << 24);
        const float scale = float(TG_SCENE_TEXTURE_SCALE) / 65536.0f;
        EXPECT_FLOAT_EQ(dd.texcoords[v].x, float(f[3]) / 32.0f * scale) << v;
        EXPECT_FLOAT_EQ(dd.texcoords[v].y, float(f[4]) / 32.0f * scale) << v;
    }
    // One world transform (the model-view) and one projection besides the defaults.
    ASSERT_EQ(dd.worldTransforms.size(), 2u);
    for (int i = 0; i < 16; i++) {
        EXPECT_FLOAT_EQ(dd.worldTransforms[1].m[i / 4][i % 4], float(fixed1616(tg_scene_modelview[i]))) << i;
        EXPECT_FLOAT_EQ(dd.viewProjectionMatrices[1].m[i / 4][i % 4],
                        float(fixed1616(tg_scene_projection[i])))
            << i;
    }
    EXPECT_EQ(dd.viewports[1].scale[0], tg_scene_viewport[0] / 4.0f);
    EXPECT_EQ(dd.viewports[1].translate[1], tg_scene_viewport[5] / 4.0f);
}

TEST_P(GameScene, TextureRectangleSamplesTheLoadedTile) {
    const DrawCall& rect = calls.at(3).call;
    EXPECT_EQ(rect.rect, FixedPointRect(400, 200, 464, 264));
    EXPECT_EQ(rect.rectDsdx, 0x200);
    EXPECT_EQ(rect.rectDtdy, 0x200);
    ASSERT_EQ(rect.tileCount, 1u);
    const DrawCallTile& tile = workload->drawCallTiles.at(rect.tileIndex);
    EXPECT_EQ(tile.line, 2);
    EXPECT_EQ(tile.masks, 3);
    EXPECT_EQ(tile.lrs, 7 << 2);
    EXPECT_EQ(tile.sampleWidth, 8);
    EXPECT_EQ(tile.sampledArea, FixedPointRect(0, 0, 8, 8)); // 16 pixels at half a texel each
    const RDPTile& gpu = workload->rdpTiles.at(rect.tileIndex);
    EXPECT_EQ(gpu.stride, 16u);
    EXPECT_EQ(gpu.masks, 8u);
    EXPECT_EQ(gpu.nativeSampler, 1u); // wrap, wrap
    // The block load that filled the tile's TMEM.
    ASSERT_EQ(rect.loadCount, 1u);
    const LoadOperation& load = workload->loadOperations.at(rect.loadIndex);
    EXPECT_EQ(load.type, LoadType::Block);
    EXPECT_EQ(load.textureImage.address, kScene + TG_SCENE_TEXTURE * 4);
    EXPECT_EQ(load.lrs, 63);
    EXPECT_EQ(load.lrt, 0x100);
    // Replayed, TMEM holds the texture's bytes in console order.
    console.hub.rdp().replayLoad(load);
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(console.hub.rdp().tmem[i], console.bytes()[(kScene + TG_SCENE_TEXTURE * 4 + i) ^ 3]) << i;
    }
}

// While texture residency is tracked, the finest level of detail a draw samples at reaches its tiles:
// the rectangle steps half a texel per pixel (level -1); the textured quad keeps a finite level for its
// call. Untracked, nothing is noted.
TEST_P(GameScene, TrackedLevelsOfDetailReachTheDrawsTiles) {
    constexpr float kNone = std::numeric_limits<float>::infinity();
    EXPECT_EQ(workload->drawCallTiles.at(calls.at(3).call.tileIndex).minLod, kNone);
    EXPECT_EQ(calls.at(1).call.minLod, kNone);

    setTextureStreamingAvailable(true);
    setTextureStreamingLevel(2);
    ASSERT_TRUE(isTextureResidencyTracked());
    console.workloads.clear();
    calls.clear();
    SetUp(); // the same walk, tracked
    setTextureStreamingLevel(0);
    setTextureStreamingAvailable(false);

    const DrawCall& rect = calls.at(3).call;
    EXPECT_FLOAT_EQ(workload->drawCallTiles.at(rect.tileIndex).minLod, -1.0f);
    const float quad = calls.at(1).call.minLod;
    EXPECT_TRUE(std::isfinite(quad)) << quad;
}

INSTANTIATE_TEST_SUITE_P(Families, GameScene, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param ? "F3DEX" : "F3DEX2";
                         });

} // namespace
} // namespace RO64
