// The test game's lit scene, built by the game's own code and walked as its graphics task: lights,
// fog, a palette texture loaded with LOADTLUT and LOADTILE, depth branches both ways, a branch
// without return and the renderer's own rectangle. Expected values come from the scene's tables.
#include <gtest/gtest.h>

#include "scene_math.h"
#include "testgame/gfx_scene_lit.h"

namespace RO64 {
namespace {

using test::Console;

constexpr uint32_t kBlock = 0x80000;

struct LitScene : testing::Test {
    void SetUp() override {
        tg_gfx_scene_lit_build(console.memory.data() + kBlock / 4, kBlock);
        test::registerSceneBlob(console, kBlock, TG_LIT_UCODE_TEXT, TG_LIT_UCODE_DATA, GBIF3DEX2);
        console.hub.rsp().reset();
        console.interpreter.setupMicrocode(kBlock + TG_LIT_UCODE_TEXT * 4, kBlock + TG_LIT_UCODE_DATA * 4,
                                           true);
        ASSERT_NE(console.interpreter.currentGBI(), nullptr);
        console.run(kBlock + TG_LIT_LIST * 4);
        ASSERT_EQ(console.workloads.size(), 1u);
        workload = &console.workloads[0];
        workload->forEachDrawCall([&](const FramebufferPair&, const Projection& p, const DrawCall& c) {
            projections.push_back(p.type);
            calls.push_back(c);
        });
    }

    Console console;
    const Workload* workload = nullptr;
    std::vector<ProjectionType> projections;
    std::vector<DrawCall> calls;
};

// The quad, the near list's triangle and our rectangle; the rectangle after the taken branch never
// arrives, and the colour set between the two branches reaches the near list.
TEST_F(LitScene, BranchesDecideWhichCallsArrive) {
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(projections, (std::vector<ProjectionType>{ProjectionType::Triangles, ProjectionType::Triangles,
                                                        ProjectionType::Rectangle}));
    EXPECT_EQ(calls[0].triangleCount, 2u);
    EXPECT_EQ(calls[1].triangleCount, 1u);
    EXPECT_EQ(calls[0].rdpParams.envColor, Float4());
    EXPECT_FLOAT_EQ(calls[1].rdpParams.envColor.x, 0x50 / 255.0f);
    EXPECT_FLOAT_EQ(calls[1].rdpParams.envColor.w, 0x8F / 255.0f);
    EXPECT_FLOAT_EQ(calls[1].rdpParams.primColor.y, 0x20 / 255.0f);
    EXPECT_EQ(calls[0].geometryMode, uint32_t(TG_LIT_GEOMETRY_MODE));
    EXPECT_EQ(calls[1].geometryMode, uint32_t(TG_LIT_GEOMETRY_MODE & ~TG_F3DEX2_LIGHTING));
    EXPECT_EQ(workload->drawData.faceIndices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 5, 6, 7}));
}

TEST_F(LitScene, OurRectangleIsAnchoredToTheRightEdge) {
    ASSERT_EQ(calls.size(), 3u);
    const int32_t width = 320 * 4;
    EXPECT_EQ(calls[2].rect,
              FixedPointRect(TG_LIT_EXT_LEFT + width, 0, TG_LIT_EXT_RIGHT + width, TG_LIT_EXT_BOTTOM));
    EXPECT_EQ(calls[2].rectLeftOrigin, TG_LIT_EXT_ORIGIN);
    EXPECT_EQ(calls[2].rectRightOrigin, TG_LIT_EXT_ORIGIN);
    EXPECT_EQ(console.interpreter.extendedOpcode, 0u);
}

TEST_F(LitScene, VerticesCarryNormalsLightsAndFog) {
    const DrawData& dd = workload->drawData;
    ASSERT_EQ(dd.vertexCount(), 8u);
    // One light set: the directional light, then the ambient one.
    ASSERT_EQ(dd.lightRecords.size(), 2u);
    for (int k = 0; k < 2; k++) {
        const LightRecord& r = dd.lightRecords[k];
        const uint8_t* c = tg_lit_light_color[k];
        EXPECT_EQ(r.color, (Float3{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f})) << k;
        EXPECT_EQ(r.colorCopy, r.color) << k;
        EXPECT_EQ(r.kc, 0u) << k;
    }
    EXPECT_EQ(dd.lightRecords[0].position,
              (Float3{float(tg_lit_light_direction[0]), float(tg_lit_light_direction[1]),
                      float(tg_lit_light_direction[2])}));
    EXPECT_EQ(dd.lightRecords[1].position, Float3());
    // One fog record, shared by all eight vertices.
    ASSERT_NE(dd.fogIndices[0], 0u);
    const FogRecord& fog = dd.fogRecords.at(dd.fogIndices[0] - 1u);
    EXPECT_EQ(fog.multiplier, float(TG_LIT_FOG_MULTIPLIER));
    EXPECT_EQ(fog.offset, float(TG_LIT_FOG_OFFSET));
    EXPECT_FLOAT_EQ(calls.at(0).rdpParams.fogColor.y, 0x60 / 255.0f);

    for (uint32_t n = 0; n < 8; n++) {
        SCOPED_TRACE(testing::Message() << "vertex " << n);
        const int16_t* f = tg_lit_vertices[n % 4];
        const bool lit = n < 4; // the near list turns lighting off before loading again
        EXPECT_EQ(dd.lightCounts[n], lit ? 2u : 0u);
        EXPECT_EQ(dd.lightIndices[n], 0u);
        EXPECT_EQ(dd.fogIndices[n], dd.fogIndices[0]);
        EXPECT_EQ(dd.colors[n], uint32_t(uint8_t(f[5])) | uint32_t(uint8_t(f[6])) << 8 |
                                    uint32_t(uint8_t(f[7])) << 16 | uint32_t(uint8_t(f[8])) << 24);
        EXPECT_EQ(dd.positions[n].x, float(f[0]));
        const auto screen = test::sceneScreen(f[0], f[1], f[2]);
        EXPECT_NEAR(dd.screenPositions[n].x, screen[0], 1e-3);
        EXPECT_NEAR(dd.screenPositions[n].y, screen[1], 1e-3);
        EXPECT_NEAR(dd.screenPositions[n].z, screen[2], 1e-4);
        const float scale = float(TG_LIT_TEXTURE_SCALE) / 65536.0f;
        EXPECT_FLOAT_EQ(dd.texcoords[n].x, float(f[3]) / 32.0f * scale);
        EXPECT_FLOAT_EQ(dd.texcoords[n].y, float(f[4]) / 32.0f * scale);
    }
}

// Each call closed while the scene's lights are in force adds them to its projection: the directional
// light once per call under its direction, the ambient one counted; the projection's one light is the
// directional light's colour.
TEST_F(LitScene, ProjectionsSumTheLightsOfTheirCalls) {
    uint32_t projectionsSeen = 0;
    for (const FramebufferPair& pair : workload->framebufferPairs) {
        for (const Projection& projection : pair.projections) {
            SCOPED_TRACE(testing::Message() << "projection " << projectionsSeen++);
            EXPECT_EQ(projection.lights.ambientCount(), projection.callCount);
            ASSERT_EQ(projection.lights.accumulators().size(), 1u);
            const ProjectionLights::Accumulator& a = projection.lights.accumulators()[0];
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(a.direction[i], float(tg_lit_light_direction[i]) / 127.0f);
            }
            const uint8_t* c = tg_lit_light_color[0];
            const float weight = (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / (255.0f * 255.0f);
            EXPECT_FLOAT_EQ(a.weight, weight * float(projection.callCount));
            const ProjectionLightRecord r = projection.lights.buildLightRecord(2.0f, 100.0f);
            for (int i = 0; i < 3; i++) {
                EXPECT_FLOAT_EQ(r.color[i], c[i] / 255.0f * 2.0f);
            }
        }
    }
    EXPECT_EQ(projectionsSeen, 2u); // the two lists' triangles, then our rectangle
}

// The quad samples a colour-indexed tile whose palette and indices came from the two loads; replayed,
// TMEM holds the indices with odd rows swapped and every palette entry four times.
TEST_F(LitScene, PaletteTextureComesFromItsTwoLoads) {
    const DrawCall& quad = calls.at(0);
    ASSERT_EQ(quad.tileCount, 1u);
    const DrawCallTile& tile = workload->drawCallTiles.at(quad.tileIndex);
    EXPECT_EQ(tile.fmt, 2u); // colour-indexed
    EXPECT_EQ(tile.siz, 1u); // 8 bits
    EXPECT_EQ(tile.line, 1u);
    EXPECT_EQ(tile.masks, 2u);
    EXPECT_EQ(tile.maskt, 2u);
    EXPECT_EQ(tile.tlutMode, uint32_t(TG_LIT_OTHER_MODE_HIGH));
    EXPECT_EQ(tile.lrs, 3u << 2);

    ASSERT_EQ(workload->loadOperations.size(), 2u);
    const LoadOperation& tlut = workload->loadOperations[0];
    const LoadOperation& indices = workload->loadOperations[1];
    EXPECT_EQ(tlut.type, LoadType::TLUT);
    EXPECT_EQ(tlut.textureImage.address, kBlock + TG_LIT_PALETTE * 4);
    EXPECT_EQ(tlut.lrs, 15u << 2);
    EXPECT_EQ(indices.type, LoadType::Tile);
    EXPECT_EQ(indices.textureImage.address, kBlock + TG_LIT_TEXTURE * 4);
    EXPECT_EQ(indices.lrt, 3u << 2);

    RDP& rdp = console.hub.rdp();
    rdp.replayLoad(tlut);
    rdp.replayLoad(indices);
    for (uint32_t y = 0; y < 4; y++) {
        for (uint32_t x = 0; x < 4; x++) {
            EXPECT_EQ(rdp.tmem[(y * 8 + x) ^ ((y & 1) * 4)], tg_lit_texel(x, y)) << x << "," << y;
        }
    }
    for (uint32_t e = 0; e < 16; e++) {
        for (uint32_t k = 0; k < 4; k++) {
            EXPECT_EQ(rdp.tmem[0x800 + e * 8 + 2 * k], tg_lit_palette_entry(e) >> 8) << e;
            EXPECT_EQ(rdp.tmem[0x800 + e * 8 + 2 * k + 1], tg_lit_palette_entry(e) & 0xFF) << e;
        }
    }
}

} // namespace
} // namespace RO64
