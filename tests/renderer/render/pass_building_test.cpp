// Pass building without pixels: the instructions one framebuffer pair becomes on the null backend
// (which projections and calls are walked, the uber pipeline each draw gets, fill values, the aspect
// correction and the placement of edge-anchored viewports).
#include "renderer/app/texture_streaming.h"
#include "renderer/render/render_fixture.h"
#include "rhi/null/null_interface.h"

#include <cmath>

namespace RO64::test {
namespace {

using Instruction = FramebufferRenderer::Instruction;
using InstructionType = FramebufferRenderer::InstructionType;

FixedPointRect pixels(int32_t l, int32_t t, int32_t r, int32_t b) {
    return {l * 4, t * 4, r * 4, b * 4};
}

class PassBuildingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        renderInterface = rhi::createNullInterface().release();
        device = renderInterface->createDevice().release();
        cache = new RasterShaderCache(1, 1);
        cache->setup(device, rhi::RenderMultisampling());
        cache->uberShaders()->waitForCompilation();
    }
    static void TearDownTestSuite() {
        delete cache;
        delete device;
        delete renderInterface;
    }
    void SetUp() override {
        worker = std::make_unique<RenderWorker>(device, "Pass Test", rhi::RenderCommandListType::DIRECT);
        renderer = std::make_unique<FramebufferRenderer>(device, nullptr);
        framebuffers = std::make_unique<RenderFramebufferCache>(device);
    }

    // Builds pair 0 of the scene at `scale` (horizontal, vertical); `withColor` false leaves the pair
    // with its depth target only.
    const std::vector<Instruction>& build(SceneBuilder& scene, FramebufferRenderer::FramebufferParams params,
                                          float sx = 1.0f, float sy = 1.0f, bool withColor = true) {
        const uint32_t w = uint32_t(float(scene.width) * sx), h = uint32_t(float(scene.height) * sy);
        color =
            std::make_unique<RenderTarget>(0x100000, TargetUsage::Color, rhi::RenderMultisampling(), false);
        depth =
            std::make_unique<RenderTarget>(0x200000, TargetUsage::Depth, rhi::RenderMultisampling(), false);
        color->resize(worker.get(), w, h);
        depth->resize(worker.get(), w, h);
        RenderFramebufferKey key;
        key.color = {0x100000, scene.width, 2, 1};
        key.depth = {0x200000, scene.width, 2, 2};
        framebuffers->clear();
        renderer->resetFramebuffers(worker.get(), 0, 1.0f, rhi::RenderMultisampling());
        params.worker = worker.get();
        params.storage = framebuffers->get(key, withColor ? color.get() : nullptr, depth.get());
        params.workload = &scene.workload;
        params.nativeWidth = scene.width;
        params.targetWidth = w;
        params.targetHeight = h;
        params.shaderCache = cache;
        params.ubershadersOnly = true;
        params.resolutionScale.x = sx;
        params.resolutionScale.y = sy;
        renderer->addFramebuffer(params);
        return renderer->frameInstructions();
    }

    static rhi::RenderInterface* renderInterface;
    static rhi::RenderDevice* device;
    static RasterShaderCache* cache;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<FramebufferRenderer> renderer;
    std::unique_ptr<RenderFramebufferCache> framebuffers;
    std::unique_ptr<RenderTarget> color;
    std::unique_ptr<RenderTarget> depth;
};

rhi::RenderInterface* PassBuildingTest::renderInterface = nullptr;
rhi::RenderDevice* PassBuildingTest::device = nullptr;
RasterShaderCache* PassBuildingTest::cache = nullptr;

const std::array<std::array<float, 3>, 3> kTriangle{{{10, 10, 0.5f}, {300, 20, 0.5f}, {100, 200, 0.5f}}};

// A projection whose calls all lack a scissor is skipped whole; the draw-call limit stops the walk in the
// middle of a projection and keeps what was emitted.
TEST_F(PassBuildingTest, WalksOnlyScissoredProjectionsUpToTheLimit) {
    SceneBuilder scene(320, 240, 2);
    const FixedPointRect none;
    scene.fill(pixels(0, 0, 10, 10), 0xFFFFFFFFu, &none);
    scene.fill(pixels(0, 0, 20, 10), 0xFFFFFFFFu, &none);
    for (int i = 0; i < 4; i++) {
        scene.triangle(kTriangle, 0xFF00FF00u, false);
    }
    FramebufferRenderer::FramebufferParams params;
    EXPECT_EQ(build(scene, params).size(), 4u);
    EXPECT_EQ(renderer->frameDrawParams().size(), 4u);
    EXPECT_EQ(renderer->frameDrawParams()[0].callIndex, 2u);
    EXPECT_EQ(renderer->pass(0).batches.size(), 1u);

    params.maxDrawCalls = 3;
    EXPECT_EQ(build(scene, params).size(), 3u);
    ASSERT_EQ(renderer->pass(0).batches.size(), 1u);
    EXPECT_EQ(renderer->pass(0).batches[0].size(), 3u);
}

// The uber pipeline of a draw follows its other modes: copy mode never tests or writes depth, the decal
// depth mode does not test, and bit 8 of the low word picks the third variant.
TEST_F(PassBuildingTest, DrawsTakeTheUberPipelineOfTheirDepthModes) {
    struct Case {
        const char* name;
        uint32_t cycle;
        uint32_t omL;
        bool depthTest, depthWrite, third;
    };
    const Case cases[] = {
        {"compare and update", 0, 0x30, true, true, false},
        {"compare only", 0, 0x10, true, false, false},
        {"decal depth mode", 0, 0x30 | (3u << 10), false, true, false},
        {"copy mode", 2, 0x30, false, false, false},
        {"bit 8", 1, 0x100, false, false, true},
    };
    const UberShaderPipelines* uber = cache->uberShaders();
    ASSERT_NE(uber->getPipeline(true, true, false), uber->getPipeline(false, false, false));
    ASSERT_NE(uber->getPipeline(false, false, true), uber->getPipeline(false, false, false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder scene(320, 240, 2);
        scene.triangle(kTriangle, 0xFF00FF00u, false);
        ShaderDescription& d = scene.workload.drawCalls.back().shaderDescription;
        d.omL = c.omL;
        d.omH = otherModeHigh(c.cycle);
        const std::vector<Instruction>& in = build(scene, {});
        ASSERT_EQ(in.size(), 1u);
        EXPECT_EQ(in[0].type, InstructionType::IndexedTriangles);
        EXPECT_EQ(in[0].pipeline, cache->uberShaders()->getPipeline(c.depthTest, c.depthWrite, c.third));
    }
}

// Fill values by what the pair draws into: 32-bit colour, 16-bit colour, depth when there is no colour
// target, and the extended fill colour over all of them.
TEST_F(PassBuildingTest, FillsClearWithTheValueOfTheirImage) {
    struct Case {
        const char* name;
        uint8_t siz;
        bool withColor;
        uint32_t fill, extended;
        std::array<float, 4> expected;
    };
    const Case cases[] = {
        {"32-bit", 3, true, 0x336699FFu, 0, rgba8ToFloat4(0x336699FFu)},
        {"16-bit", 2, true, 0xF801F801u, 0, rgba5551ToFloat4(0xF801)},
        {"depth", 2, false, 0xFFFCFFFCu, 0, {n64DepthToFloat(0xFFFC), 0, 0, 0}},
        {"extended", 2, true, 0x0001F801u, 0x10203040u, rgba8ToFloat4(0x10203040u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder scene(320, 240, c.siz);
        scene.fill(pixels(0, 0, 320, 240), c.fill);
        scene.workload.drawCalls.back().highlightColor = c.extended;
        const std::vector<Instruction>& in = build(scene, {}, 1.0f, 1.0f, c.withColor);
        ASSERT_EQ(in.size(), 1u);
        EXPECT_EQ(in[0].type, InstructionType::Clear);
        EXPECT_EQ(in[0].clearValue, c.expected);
        EXPECT_EQ(in[0].clearRect, (ScaledRect{0, 0, 320, 240}));
    }
    EXPECT_FLOAT_EQ(n64DepthToFloat(0xFFFC), 1.0f);
}

// The console writes a 16-bit fill colour's upper half to even pixels and its lower half to odd ones, and
// fills only a triangle's own pixels: those fills are drawn, as draws that neither test nor write depth.
TEST_F(PassBuildingTest, FillsOfTwoHalvesAndFilledTrianglesAreDrawn) {
    SceneBuilder scene(320, 240, 2);
    scene.fill(pixels(0, 0, 320, 240), 0xF801F800u);
    scene.triangle(kTriangle, 0xFF00FF00u, false);
    DrawCall& triangle = scene.workload.drawCalls.back();
    triangle.otherMode[0] = triangle.shaderDescription.omL = 0x30;
    triangle.otherMode[1] = triangle.shaderDescription.omH = otherModeHigh(3);
    const std::vector<Instruction>& in = build(scene, {});
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].type, InstructionType::Rectangle);
    EXPECT_EQ(in[1].type, InstructionType::IndexedTriangles);
    EXPECT_EQ(in[1].pipeline, cache->uberShaders()->getPipeline(false, false, false));
}

// A 4:3 frame shown on a 16:9 output squeezes elements that do not span the frame towards the centre;
// a frame whose own aspect is 10 % or more away from the game's is left alone.
TEST_F(PassBuildingTest, FillsNarrowerThanThePairAreSqueezedByTheAspect) {
    struct Case {
        const char* name;
        FixedPointRect pairRect;
        ScaledRect expected;
    };
    const Case cases[] = {
        {"4:3 frame", pixels(0, 0, 320, 240), {40, 0, 160, 240}},
        {"2:1 frame", pixels(0, 0, 320, 160), {0, 0, 160, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder scene(320, 240, 3);
        scene.fill(pixels(0, 0, 160, 240), 0x112233FFu);
        scene.workload.framebufferPairs[0].drawColorRect = c.pairRect;
        FramebufferRenderer::FramebufferParams params;
        params.sourceAspectRatio = 4.0f / 3.0f;
        params.targetAspectRatio = 16.0f / 9.0f;
        const std::vector<Instruction>& in = build(scene, params);
        ASSERT_EQ(in.size(), 1u);
        EXPECT_EQ(in[0].clearRect, c.expected);
    }
}

// A 3D viewport spanning the frame without an origin fills the target's width; anchored to the right edge
// (origin 1024, fully extended) it keeps the game's proportions and ends at the target's right edge.
TEST_F(PassBuildingTest, ViewportsAnchorToTheirOrigin) {
    struct Case {
        const char* name;
        uint16_t origin;
        float scale0, offset0;
    };
    // Target 640 x 360 for a 320 x 240 frame: horizontal scale 2, vertical 1.5; the game's proportions
    // take 480 of the 640 pixels.
    const Case cases[] = {
        {"no origin", 0x800, 2.0f / 320.0f, -1.0f},
        {"right edge", 1024, 2.0f * 0.75f / 320.0f, 80.0f / 320.0f - 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder scene(320, 240, 3);
        scene.triangle(kTriangle, 0xFF00FF00u, false);
        scene.workload.drawData.viewportOrigins[1] = c.origin;
        FramebufferRenderer::FramebufferParams params;
        params.extendedAspect = 1.0f;
        const std::vector<Instruction>& in = build(scene, params, 2.0f, 1.5f);
        ASSERT_EQ(in.size(), 1u);
        EXPECT_FLOAT_EQ(in[0].scale[0], c.scale0);
        EXPECT_NEAR(in[0].offset[0], c.offset0, 1e-6);
        EXPECT_FLOAT_EQ(in[0].scale[1], 2.0f * 1.5f / 360.0f);
        EXPECT_FLOAT_EQ(in[0].offset[1], -1.0f);
    }
}

// A 4:3 frame on a 16:9 target (640 x 360): a 3D scene spanning the frame widens to the target, a
// smaller viewport keeps the game's proportions (480 of the 640 pixels), unless the projection's transform
// group forces the correction on or off.
TEST_F(PassBuildingTest, TransformGroupsDecideTheAspectOfTheirProjections) {
    struct Case {
        const char* name;
        bool fullViewport;
        uint8_t aspect;
        float scale0, offset0;
        int32_t scissorLeft, scissorRight;
    };
    constexpr float kWide = 2.0f / 320.0f, kKept = 2.0f * 0.75f / 320.0f;
    const Case cases[] = {
        {"automatic, spanning the frame", true, 0, kWide, -1.0f, 0, 640},
        {"automatic, a viewport of half the width", false, 0, kKept, -0.75f, 200, 440},
        {"corrected, spanning the frame", true, 2, kKept, -0.75f, 80, 560},
        {"stretched, a viewport of half the width", false, 1, kWide, -1.0f, 160, 480},
        {"an unknown value stretches", false, 3, kWide, -1.0f, 160, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder scene(320, 240, 3);
        scene.triangle(kTriangle, 0xFF00FF00u, false);
        DrawData& dd = scene.workload.drawData;
        if (!c.fullViewport) {
            dd.viewports[1].scale[0] = 80.0f;
        }
        TransformGroup group;
        group.groupId = 7;
        group.settings[11] = c.aspect;
        dd.transformGroups.push_back(group);
        dd.projectionGroupIndices.resize(2);
        dd.projectionGroupIndices[1] = uint32_t(dd.transformGroups.size() - 1);
        FramebufferRenderer::FramebufferParams params;
        params.sourceAspectRatio = 4.0f / 3.0f;
        params.targetAspectRatio = 16.0f / 9.0f;
        const std::vector<Instruction>& in = build(scene, params, 2.0f, 1.5f);
        ASSERT_EQ(in.size(), 1u);
        EXPECT_FLOAT_EQ(in[0].scale[0], c.scale0);
        EXPECT_NEAR(in[0].offset[0], c.offset0, 1e-6);
        EXPECT_EQ(in[0].scissor.left, c.scissorLeft);
        EXPECT_EQ(in[0].scissor.right, c.scissorRight);
    }
}

// A source that knows two textures (one with mipmaps) and records what the renderer reports.
class ResidencySource : public RendererTextureSource {
public:
    std::vector<std::pair<uint32_t, float>> requests;
    int schedules = 0;
    void snapshot(TextureSnapshot& s) override {
        s = TextureSnapshot();
        s.versions = {1, 1};
        s.entries.resize(2);
    }
    bool getTextureIndex(uint64_t hash, uint64_t, TileTextureLookup& lookup) override {
        lookup = TileTextureLookup();
        lookup.index = hash == 0xA ? 0 : 1;
        lookup.hasMipmaps = hash == 0xA;
        lookup.ratio[0] = 4.0f;
        lookup.ratio[1] = 2.0f;
        return hash == 0xA || hash == 0xB;
    }
    void requestResidency(uint32_t index, float lod) override { requests.emplace_back(index, lod); }
    void scheduleStreaming() override { schedules++; }
};

// While texture streaming is on, mipmapped textures report the level of detail their tiles need (the
// tile's, plus the texture's size ratio, less the bias and half a level) and the scheduler runs once per
// resolve; textures without mipmaps and frames that do not track report nothing.
TEST_F(PassBuildingTest, MipmappedTexturesReportTheDetailTheirTilesNeed) {
    DrawCallTile tiles[3];
    tiles[0].valid = tiles[1].valid = tiles[2].valid = 1;
    tiles[0].textureHash = 0xA;
    tiles[0].minLod = 1.0f;
    tiles[1].textureHash = 0xB;
    tiles[1].minLod = 1.0f;
    tiles[2].textureHash = 0xA; // not sampled at any finite level
    GPUTile records[3];
    ResidencySource source;
    renderer->updateTextureCache(&source);

    renderer->resolveTileTextures(tiles, 0, 3, records, nullptr, &source, 1, true, 0.25f);
    EXPECT_TRUE(source.requests.empty());
    EXPECT_EQ(source.schedules, 0);

    setTextureStreamingAvailable(true);
    setTextureStreamingLevel(1);
    if (!isTextureStreamingEnabled()) {
        setTextureStreamingAvailable(false);
        setTextureStreamingLevel(0);
        GTEST_SKIP() << "texture streaming is switched off in this environment";
    }
    renderer->resolveTileTextures(tiles, 0, 3, records, nullptr, &source, 1, false, 0.25f);
    EXPECT_TRUE(source.requests.empty());
    renderer->resolveTileTextures(tiles, 0, 3, records, nullptr, &source, 1, true, 0.25f);
    setTextureStreamingLevel(0);
    setTextureStreamingAvailable(false);
    ASSERT_EQ(source.requests.size(), 2u);
    EXPECT_EQ(source.requests[0].first, 0u);
    EXPECT_FLOAT_EQ(source.requests[0].second, 1.0f + 2.0f - 0.25f - 0.5f);
    EXPECT_EQ(source.requests[1].first, 0u);
    EXPECT_TRUE(std::isinf(source.requests[1].second));
    EXPECT_EQ(source.schedules, 1);
}

} // namespace
} // namespace RO64::test
