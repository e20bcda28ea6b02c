// Shared set-up of the renderer's GPU tests: one device on lavapipe with validation on, the built-in
// shaders, one raster shader cache per suite (its uber pipelines take a while to build), a renderer, a
// vertex pass, draw buffers and a colour and depth target of a native size. `SceneBuilder` records
// workloads by hand the way the display-list interpreter does: geometry is appended to the draw data in
// call order.
#pragma once

#include "renderer/app/render_worker.h"
#include "renderer/display_list/workload.h"
#include "renderer/draw/draw_buffers.h"
#include "renderer/draw/framebuffer_renderer.h"
#include "renderer/draw/rsp_processor.h"
#include "renderer/framebuffer/framebuffer_manager.h"
#include "renderer/framebuffer/render_target.h"
#include "renderer/render/spy_command_list.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "renderer/shaders/raster/raster_shader_cache.h"
#include "rhi/vulkan_test_support.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace RO64::test {

// Combiner words for "shade colour and shade alpha" and for "texel 0".
inline constexpr uint32_t kShadeCombinerL =
    (15u << 20) | (31u << 15) | (7u << 12) | (7u << 9) | (15u << 5) | 31u;
inline constexpr uint32_t kShadeCombinerH = (15u << 28) | (15u << 24) | (7u << 21) | (7u << 18) | (4u << 15) |
                                            (7u << 12) | (4u << 9) | (4u << 6) | (7u << 3) | 4u;
// The second word of a combiner whose colour and alpha are texel 0 (the first is kShadeCombinerL).
inline constexpr uint32_t kTexelCombinerH = (15u << 28) | (15u << 24) | (7u << 21) | (7u << 18) | (1u << 15) |
                                            (7u << 12) | (1u << 9) | (1u << 6) | (7u << 3) | 1u;
// Other-mode high word: cycle type, colour and alpha dither off.
inline constexpr uint32_t otherModeHigh(uint32_t cycle) {
    return (cycle << 20) | (3u << 6) | (3u << 4);
}

// A texture source with a table of texture-memory images by hash.
class TableTextureSource : public RendererTextureSource {
public:
    struct Entry {
        uint64_t hash = 0;
        const rhi::RenderTexture* tmem = nullptr;
    };
    std::vector<Entry> entries;
    uint32_t version = 1;

    void snapshot(TextureSnapshot& s) override {
        s = TextureSnapshot();
        for (const Entry& e : entries) {
            s.versions.push_back(version);
            TextureSnapshotEntry t;
            t.tmemTexture = e.tmem;
            s.entries.push_back(t);
        }
        s.changeCounter = version;
    }
    bool getTextureIndex(uint64_t hash, uint64_t, TileTextureLookup& lookup) override {
        for (uint32_t i = 0; i < entries.size(); i++) {
            if (entries[i].hash == hash) {
                lookup = TileTextureLookup();
                lookup.index = i;
                return true;
            }
        }
        return false;
    }
};

class SceneBuilder {
public:
    explicit SceneBuilder(uint32_t width, uint32_t height, uint8_t siz = 2) : width(width), height(height) {
        workload.begin(1);
        workload.addFramebufferPair(0x100000, 0, siz, uint16_t(width), 0x200000);
        FramebufferPair& pair = workload.framebufferPairs.back();
        pair.drawColorRect = FixedPointRect(0, 0, int32_t(width * 4), int32_t(height * 4));
        // Viewport 1 maps clip space onto the whole frame, depth 0 to 1.
        ViewportRecord vp;
        vp.scale[0] = width / 2.0f;
        vp.scale[1] = height / 2.0f;
        vp.scale[2] = 0.5f;
        vp.translate[0] = width / 2.0f;
        vp.translate[1] = height / 2.0f;
        vp.translate[2] = 0.5f;
        DrawData& dd = workload.drawData;
        dd.viewports.push_back(vp);
        dd.viewportOrigins.push_back(0x800);
        dd.clipRatios.push_back({{1, 1, -1, -1}});
        fullScissor = FixedPointRect(0, 0, int32_t(width * 4), int32_t(height * 4));
    }

    // A fill rectangle (quarter pixels).
    void fill(const FixedPointRect& rect, uint32_t color, const FixedPointRect* scissor = nullptr) {
        DrawCall c = baseCall(scissor);
        c.otherMode[1] = otherModeHigh(3);
        c.rect = rect;
        c.fillColor = color;
        addRectangle(c, {0, 0, 0, 0}, {0, 0, 0, 0});
    }

    // A copy-mode texture rectangle reading tile 0 from texture-memory image `hash` (or, with
    // `fromTileCopy`, from framebuffer tile copy `hash`), texture coordinates in texels at the corners.
    void copyRect(const FixedPointRect& rect, const RDPTile& tile, uint64_t hash, float s0, float t0,
                  float s1, float t1, const FixedPointRect* scissor = nullptr, bool fromTileCopy = false,
                  uint32_t extraOtherModeH = 0) {
        DrawCall c = baseCall(scissor);
        c.otherMode[1] = otherModeHigh(2) |
                         (tile.fmt == 2 && !fromTileCopy ? OtherModeH::TlutEnableBit : 0u) | extraOtherModeH;
        c.shaderDescription.omH = c.otherMode[1];
        c.shaderDescription.flags = fromTileCopy ? RenderFlag::RectangleProjection
                                                 : RenderFlag::RawTMEM | RenderFlag::RectangleProjection;
        c.rect = rect;
        addTile(c, tile, hash, fromTileCopy);
        addRectangle(c, {s0, s1, s0, s1}, {t0, t0, t1, t1});
    }

    // A flat-shaded triangle of one colour; vertices in native pixels with a depth each (0 near, 1 far).
    void triangle(const std::array<std::array<float, 3>, 3>& v, uint32_t rgba8, bool depthTest,
                  const FixedPointRect* scissor = nullptr) {
        std::array<Vertex, 3> vertices;
        for (size_t i = 0; i < 3; i++) {
            vertices[i] = {v[i][0], v[i][1], v[i][2], rgba8};
        }
        shadedTriangle(vertices, depthTest, scissor);
    }

    // A one-cycle texture rectangle showing texel 0 of tile 0 of the texture-memory image `hash` (or, with
    // `rawTMEM` false, of the texture's decoded image), texture coordinates in texels at the corners.
    void textureRect(const FixedPointRect& rect, const RDPTile& tile, uint64_t hash, float s0, float t0,
                     float s1, float t1, bool rawTMEM = true) {
        DrawCall c = baseCall(nullptr);
        c.otherMode[1] = otherModeHigh(0);
        c.colorCombiner[1] = kTexelCombinerH;
        c.shaderDescription.ccH = kTexelCombinerH;
        c.shaderDescription.omH = c.otherMode[1];
        c.shaderDescription.flags = (rawTMEM ? RenderFlag::RawTMEM : 0u) | RenderFlag::RectangleProjection;
        c.rect = rect;
        addTile(c, tile, hash, false);
        addRectangle(c, {s0, s1, s0, s1}, {t0, t0, t1, t1});
    }

    // A raw display-processor triangle of one colour: screen positions in native pixels, no vertex pass.
    void rawTriangle(const std::array<std::array<float, 3>, 3>& v, uint32_t rgba8,
                     const FixedPointRect* scissor = nullptr) {
        useProjection(0, ProjectionType::RawTriangle);
        DrawCall c = baseCall(scissor);
        c.otherMode[1] = otherModeHigh(0);
        c.shaderDescription.omH = c.otherMode[1];
        c.triangleCount = 1;
        const Float4 color{float(rgba8 & 0xFF) / 255.0f, float((rgba8 >> 8) & 0xFF) / 255.0f,
                           float((rgba8 >> 16) & 0xFF) / 255.0f, float(rgba8 >> 24) / 255.0f};
        DrawData& dd = workload.drawData;
        for (const auto& p : v) {
            dd.rectPositions.push_back({p[0], p[1], p[2], 1.0f});
            dd.rectTexcoords.push_back({0, 0, 0, 0});
            dd.rectColors.push_back(color);
        }
        workload.addDrawCall(c);
    }

    // A vertex in native pixels with its depth (0 near, 1 far), its colour (red in the low byte) and its
    // texture coordinate in texels.
    struct Vertex {
        float x = 0, y = 0, z = 0;
        uint32_t rgba8 = 0;
        float s = 0, t = 0;
    };

    // A triangle shaded smoothly between its vertices' colours (flat when they are all the same); with
    // `tile`, it shows texel 0 of tile 0 of the texture-memory image `hash` instead.
    void shadedTriangle(const std::array<Vertex, 3>& v, bool depthTest,
                        const FixedPointRect* scissor = nullptr, const RDPTile* tile = nullptr,
                        uint64_t hash = 0) {
        useProjection(1, ProjectionType::Triangles);
        DrawCall c = baseCall(scissor);
        c.otherMode[0] = depthTest ? (OtherModeL::ZCompareBit | OtherModeL::ZUpdateBit) : 0u;
        c.otherMode[1] = otherModeHigh(0);
        c.shaderDescription.omL = c.otherMode[0];
        c.shaderDescription.omH = c.otherMode[1];
        c.triangleCount = 1;
        if (v[0].rgba8 != v[1].rgba8 || v[0].rgba8 != v[2].rgba8) {
            c.shaderDescription.flags |= RenderFlag::SmoothShading;
        }
        if (tile != nullptr) {
            c.colorCombiner[1] = kTexelCombinerH;
            c.shaderDescription.ccH = kTexelCombinerH;
            c.shaderDescription.flags |= RenderFlag::RawTMEM;
            addTile(c, *tile, hash, false);
        }
        DrawData& dd = workload.drawData;
        for (const Vertex& p : v) {
            const uint32_t n = uint32_t(dd.vertexCount());
            dd.resizeVertices(n + 1);
            dd.clipPositions[n] = {(p.x - width / 2.0f) / (width / 2.0f),
                                   -(p.y - height / 2.0f) / (height / 2.0f), (p.z - 0.5f) / 0.5f, 1.0f};
            dd.colors[n] = p.rgba8;
            dd.texcoords[n] = {p.s, p.t};
            dd.projectionIndices[n] = 1;
            dd.faceIndices.push_back(n);
        }
        workload.addDrawCall(c);
    }

    Workload workload;
    uint32_t width;
    uint32_t height;
    FixedPointRect fullScissor;

private:
    // Consecutive calls of one kind share a projection.
    void useProjection(uint32_t transformIndex, ProjectionType type) {
        if (!workload.framebufferPairs.back().findLastProjection(transformIndex, type)) {
            workload.addProjection(transformIndex, type);
        }
    }

    void addTile(DrawCall& c, const RDPTile& tile, uint64_t hash, bool fromTileCopy) {
        c.tileIndex = uint32_t(workload.rdpTiles.size());
        c.tileCount = 1;
        workload.rdpTiles.push_back(tile);
        DrawCallTile t;
        t.valid = 1;
        t.fmt = uint8_t(tile.fmt);
        t.siz = uint8_t(tile.siz);
        t.textureHash = hash;
        t.fromTileCopy = fromTileCopy ? 1 : 0;
        workload.drawCallTiles.push_back(t);
    }

    DrawCall baseCall(const FixedPointRect* scissor) {
        DrawCall c;
        c.scissorRect = scissor != nullptr ? *scissor : fullScissor;
        c.colorCombiner[0] = kShadeCombinerL;
        c.colorCombiner[1] = kShadeCombinerH;
        c.shaderDescription.ccL = kShadeCombinerL;
        c.shaderDescription.ccH = kShadeCombinerH;
        return c;
    }

    void addRectangle(DrawCall& c, std::array<float, 4> s, std::array<float, 4> t) {
        useProjection(0, ProjectionType::Rectangle);
        c.triangleCount = 2;
        // Corners in the order top-left, top-right, bottom-left, bottom-right.
        static constexpr int kCorners[6] = {0, 1, 2, 3, 1, 2};
        static constexpr float kX[4] = {-1, 1, -1, 1}, kY[4] = {1, 1, -1, -1};
        DrawData& dd = workload.drawData;
        for (int k : kCorners) {
            dd.rectPositions.push_back({kX[k], kY[k], 0, 1});
            dd.rectTexcoords.push_back({s[k], t[k], 0, 0});
            dd.rectColors.push_back({0, 0, 0, 0});
        }
        workload.addDrawCall(c);
    }
};

class RenderFixture : public rhi::test::VulkanTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Renders pair 0 of the scene into fresh targets at `scale` (colour cleared to opaque black, depth to
    // 1.0); returns the colour target as RGBA8, `scale` times the native size. With `logCommands`, the
    // renderer's commands are logged in `spyLog`; without `withColor` the pass has only a depth target.
    std::vector<uint8_t> render(SceneBuilder& scene, float scale = 1.0f,
                                RendererTextureSource* textures = nullptr, bool logCommands = false,
                                bool withColor = true);

    // What else a frame holds besides pair 0 of its scene.
    struct FrameExtras {
        // Draws read tile copies from here.
        FramebufferManager* framebufferManager = nullptr;
        // Recorded into the frame's open command list before the renderer's own work (the framebuffer
        // manager's operations, say).
        std::function<void()> beforeDraws;
    };
    std::vector<uint8_t> render(SceneBuilder& scene, const FrameExtras& extras, float scale = 1.0f,
                                RendererTextureSource* textures = nullptr);

    std::vector<uint8_t> renderFrame(SceneBuilder& scene, const FrameExtras& extras, float scale,
                                     RendererTextureSource* textures, bool logCommands, bool withColor);

    // A texture-memory image (4096 bytes) as the raster shaders read it.
    std::unique_ptr<rhi::RenderTexture> tmemTexture(const std::vector<uint8_t>& bytes);

    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<BuiltinShaderSet> shaders;
    std::unique_ptr<FramebufferRenderer> renderer;
    std::unique_ptr<RSPProcessor> rsp;
    std::unique_ptr<DrawBuffers> drawBuffers;
    std::unique_ptr<BufferUploader> uploader;
    std::unique_ptr<RenderTarget> color;
    std::unique_ptr<RenderTarget> depth;
    std::unique_ptr<RenderFramebufferCache> framebuffers;
    std::vector<std::string> spyLog;

    static RasterShaderCache* shaderCache;
};

} // namespace RO64::test
