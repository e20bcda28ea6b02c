// The vertex pass on lavapipe: dispatch sizes, incremental processing within a workload, screen positions,
// lighting and fog of the written vertices; and the projection light record on the CPU.
#include "renderer/display_list/light_records.h"
#include "renderer/display_list/matrix_math.h"
#include "renderer/draw/transform_compute_pass.h"
#include "renderer/render/render_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>

namespace RO64::test {
namespace {

class VertexPassTest : public RenderFixture {
protected:
    // Runs the pass for what the workload holds now, after the world pass for a frame whose vertices the
    // vertex pass places (as the renderer records them); returns their dispatches.
    std::vector<std::string> process(Workload& workload) {
        drawBuffers->growBuffers(workload, worker.get());
        drawBuffers->updateCounts(workload);
        drawBuffers->update(workload, worker.get(), *uploader);
        RSPProcessor::UpdateParams params;
        params.worker = worker.get();
        params.workload = &workload;
        params.drawBuffers = drawBuffers.get();
        params.weights[0] = workload.drawData.frameWeight;
        const DrawData& dd = workload.drawData;
        const bool placed = !dd.frameViewProjections.empty();
        if (placed) {
            worldPass->prepare(TransformComputePass::inputsOf(*drawBuffers),
                               TransformComputePass::outputsOf(*drawBuffers), uint32_t(dd.vertexCount()),
                               dd.frameWeight, dd.framePreviousWeight);
        }
        rsp->updateDescriptorSets(params);
        rhi::RenderCommandList* list = worker->commandList.get();
        list->begin();
        SpyCommandList spy(list);
        RenderWorker recorder(device, "Spy", rhi::RenderCommandListType::DIRECT);
        recorder.commandList.reset(&spy);
        uploader->commandListBeforeBarriers(worker.get());
        uploader->commandListCopyBuffers(worker.get());
        uploader->commandListAfterBarriers(worker.get());
        if (placed) {
            worldPass->record(&spy, shaders->rspWorld, TransformComputePass::outputsOf(*drawBuffers));
        }
        rsp->recordCommandList(&recorder, *drawBuffers);
        (void)recorder.commandList.release();
        list->end();
        std::vector<std::string> dispatches;
        for (const std::string& entry : spy.log) {
            if (entry.rfind("dispatch", 0) == 0) {
                dispatches.push_back(entry);
            }
        }
        uploader->wait();
        worker->execute();
        worker->wait();
        drawBuffers->commitRanges();
        return dispatches;
    }

    void SetUp() override {
        RenderFixture::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            worldPass = std::make_unique<TransformComputePass>();
            ASSERT_TRUE(worldPass->setup(device));
        }
    }
    void TearDown() override {
        worldPass.reset(); // its descriptor set goes before the device
        RenderFixture::TearDown();
    }

    std::unique_ptr<TransformComputePass> worldPass;

    // A lit vertex's normal rides in its colour bytes as signed values; its alpha byte is full.
    static uint32_t normalInColorBytes(const int8_t normal[3]) {
        return uint32_t(uint8_t(normal[0])) | uint32_t(uint8_t(normal[1])) << 8 |
               uint32_t(uint8_t(normal[2])) << 16 | 0xFFu << 24;
    }
    static constexpr int8_t kAlongY[3] = {0, 127, 0};

    // A point light's share at offset d from the vertex to the light: r = sqrt(dx² + dy² + 2 dz²), the
    // attenuation 1 / (kq 2^-19 r² + kl 2^-15 r + kc / 16 + 0.5) wrapped past 1.0000009536743164, times
    // clamp(4 facing, 0, 1), where `facing` measures the normal against the direction d / r (d itself at r
    // 0).
    static double pointLightShare(const LightRecord& l, const double d[3],
                                  const std::function<double(const double direction[3])>& facing) {
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + 2.0 * d[2] * d[2]);
        const double direction[3] = {r > 0.0 ? d[0] / r : d[0], r > 0.0 ? d[1] / r : d[1],
                                     r > 0.0 ? d[2] / r : d[2]};
        const double a = std::fmod(
            1.0 / (l.kq * std::ldexp(1.0, -19) * r * r + l.kl * std::ldexp(1.0, -15) * r + l.kc / 16.0 + 0.5),
            1.0000009536743164);
        return std::clamp(4.0 * facing(direction), 0.0, 1.0) * a;
    }

    static void addVertices(Workload& workload, uint32_t count) {
        DrawData& dd = workload.drawData;
        const uint32_t first = uint32_t(dd.vertexCount());
        dd.resizeVertices(first + count);
        for (uint32_t i = first; i < first + count; i++) {
            dd.clipPositions[i] = {0.5f, -0.25f, 0.0f, 2.0f};
        }
    }
};

TEST_F(VertexPassTest, DispatchesOneThreadPerNewVertex) {
    struct Case {
        uint32_t vertices;
        std::vector<std::string> expected;
    };
    const Case cases[] = {{0, {}}, {64, {"dispatch 1"}}, {65, {"dispatch 2"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices);
        Workload workload;
        workload.begin(1);
        drawBuffers->beginWorkload();
        addVertices(workload, c.vertices);
        EXPECT_EQ(process(workload), c.expected);
        // A second pass over the same workload has nothing new.
        EXPECT_TRUE(process(workload).empty());
    }
}

// Vertices appended after a pass are processed on their own while the outputs have room; when the outputs
// must grow their contents are dropped and every vertex is processed again.
TEST_F(VertexPassTest, AppendedVerticesAreProcessedOnceEach) {
    struct Case {
        uint32_t first, appended;
        uint32_t start, count;
        const char* dispatch;
    };
    const Case cases[] = {{10, 6, 10, 6, "dispatch 1"}, {10, 70, 0, 80, "dispatch 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appended);
        Workload workload;
        workload.begin(1);
        drawBuffers->beginWorkload();
        addVertices(workload, c.first);
        process(workload);
        addVertices(workload, c.appended);
        EXPECT_EQ(process(workload), std::vector<std::string>{c.dispatch});
        EXPECT_EQ(rsp->processParams().vertexStart, c.start);
        EXPECT_EQ(rsp->processParams().vertexCount, c.count);
    }
}

// Screen position of a vertex (native pixels times w) through its projection's viewport, and the colour of
// a lit vertex whose directional light has no direction: the default direction stands in.
TEST_F(VertexPassTest, WritesScreenPositionsAndLightsWithTheDefaultDirection) {
    Workload workload;
    workload.begin(1);
    drawBuffers->beginWorkload();
    DrawData& dd = workload.drawData;
    ViewportRecord vp;
    vp.scale[0] = 160.0f;
    vp.scale[1] = 120.0f;
    vp.scale[2] = 0.5f;
    vp.translate[0] = 160.0f;
    vp.translate[1] = 120.0f;
    vp.translate[2] = 0.5f;
    dd.viewports.push_back(vp);
    LightRecord directional;
    directional.color = {0.5f, 0.5f, 0.5f};
    directional.position = {0.0f, 0.0f, 0.0f};
    LightRecord ambient;
    ambient.color = {0.25f, 0.25f, 0.25f};
    dd.lightRecords = {directional, ambient};
    dd.resizeVertices(2);
    dd.clipPositions[0] = {0.5f, -0.25f, 0.0f, 2.0f};
    dd.projectionIndices[0] = 1;
    // Vertex 1: lit, its normal along the default direction (0.5, 1, 0), in the colour bytes.
    dd.clipPositions[1] = {0.0f, 0.0f, 0.0f, 1.0f};
    dd.projectionIndices[1] = 1;
    dd.colors[1] = 57u | (114u << 8) | (0u << 16) | (0xC0u << 24);
    dd.lightIndices[1] = 0;
    dd.lightCounts[1] = 2;
    process(workload);

    const auto positions = readBuffer(drawBuffers->outputs[0].buffer.get(), 32);
    float p[8];
    std::memcpy(p, positions.data(), sizeof(p));
    // x = 0.5 / 2 * 160 + 160 = 200, y = 0.25 / 2 * 120 + 120 = 135, z = 0.5; all times w = 2.
    EXPECT_FLOAT_EQ(p[0], 400.0f);
    EXPECT_FLOAT_EQ(p[1], 270.0f);
    EXPECT_FLOAT_EQ(p[2], 1.0f);
    EXPECT_FLOAT_EQ(p[3], 2.0f);

    const auto colors = readBuffer(drawBuffers->outputs[2].buffer.get(), 32);
    float c[8];
    std::memcpy(c, colors.data(), sizeof(c));
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(c[4 + i], 0.75f, 1e-3f) << i;
    }
    EXPECT_NEAR(c[7], 0xC0 / 255.0f, 1e-6f);
}

// Fog: a vertex whose fog index names a record takes its alpha from its depth, clamp((max(z, 0) / w * mul +
// offset) / 255, 0, 1), whether lit or not; index 0, or one past the records, keeps the vertex's alpha.
TEST_F(VertexPassTest, FogsTheAlphaOfFoggedVerticesByTheirDepth) {
    Workload workload;
    workload.begin(1);
    drawBuffers->beginWorkload();
    DrawData& dd = workload.drawData;
    dd.fogRecords = {{1024.0f, -256.0f}, {-512.0f, 600.0f}};
    LightRecord ambient;
    ambient.color = {0.5f, 0.25f, 0.125f};
    dd.lightRecords = {ambient};
    struct Vertex {
        const char* name;
        Float4 clip;
        uint16_t fog;
        uint8_t lights;
        float alpha;
    };
    const Vertex vertices[] = {
        {"between near and far", {0.0f, 0.0f, 1.5f, 4.0f}, 1, 0, (1.5f / 4.0f * 1024.0f - 256.0f) / 255.0f},
        {"behind the eye's plane", {0.0f, 0.0f, -3.0f, 4.0f}, 2, 0, 1.0f},
        {"past full fog", {0.0f, 0.0f, 3.9f, 4.0f}, 1, 0, 1.0f},
        {"below no fog", {0.0f, 0.0f, 0.5f, 4.0f}, 1, 0, 0.0f},
        {"second record", {0.0f, 0.0f, 2.0f, 2.0f}, 2, 0, 88.0f / 255.0f},
        {"lit", {0.0f, 0.0f, 1.0f, 2.0f}, 1, 1, 1.0f},
        {"unfogged", {0.0f, 0.0f, 1.5f, 4.0f}, 0, 0, 0x40 / 255.0f},
        {"past the records", {0.0f, 0.0f, 1.5f, 4.0f}, 3, 0, 0x40 / 255.0f},
    };
    const uint32_t count = uint32_t(std::size(vertices));
    dd.resizeVertices(count);
    for (uint32_t n = 0; n < count; n++) {
        dd.clipPositions[n] = vertices[n].clip;
        dd.fogIndices[n] = vertices[n].fog;
        dd.lightCounts[n] = vertices[n].lights;
        dd.colors[n] = 0x10u | 0x20u << 8 | 0x30u << 16 | 0x40u << 24;
    }
    process(workload);

    const auto colors = readBuffer(drawBuffers->outputs[2].buffer.get(), 16 * count);
    for (uint32_t n = 0; n < count; n++) {
        const Vertex& v = vertices[n];
        SCOPED_TRACE(v.name);
        float c[4];
        std::memcpy(c, colors.data() + 16 * n, sizeof(c));
        EXPECT_NEAR(c[3], v.alpha, 1e-5f);
        const float rgb[3] = {v.lights != 0 ? 0.5f : 0x10 / 255.0f, v.lights != 0 ? 0.25f : 0x20 / 255.0f,
                              v.lights != 0 ? 0.125f : 0x30 / 255.0f};
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(c[k], rgb[k], 1e-6f) << k;
        }
    }
}

// Point lights against the console's formula, in model space: the light's offset from the vertex through
// its world transform, d = light - (position, 1) * W, its length r = sqrt(dx² + dy² + 2 dz²), the
// direction D = W * (d / r, 0) as a column (d itself when r is 0), the attenuation 1 / (kq 2^-19 r² +
// kl 2^-15 r + kc / 16 + 0.5) wrapped past 1.0000009536743164, and the share colour * clamp(4 n·D, 0, 1) * a
// with n the normal over 127. A directional light of the same set and the ambient one add as before.
TEST_F(VertexPassTest, LightsPointLightsByDistanceDirectionAndAttenuation) {
    Workload workload;
    workload.begin(1);
    drawBuffers->beginWorkload();
    DrawData& dd = workload.drawData;
    // World 1 turns, scales by 0.5 and moves; the normal's length through it weighs the share.
    Matrix4 scaled = rotationYMatrix(0.4f);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            scaled.m[r][c] *= 0.5f;
        }
    }
    dd.worldTransforms.push_back(multiply(scaled, translationMatrix({40.0f, -10.0f, 25.0f, 1.0f})));
    auto pointLight = [](Float3 position, Float3 color, uint32_t kc, uint32_t kl, uint32_t kq) {
        LightRecord l;
        l.position = position;
        l.color = color;
        l.kc = kc;
        l.kl = kl;
        l.kq = kq;
        return l;
    };
    LightRecord directional;
    directional.position = {0.0f, 0.0f, 1.0f};
    directional.color = {0.0f, 0.0f, 0.25f};
    LightRecord ambient;
    ambient.color = {0.0625f, 0.0625f, 0.0625f};
    dd.lightRecords = {
        pointLight({0.0f, 100.0f, 0.0f}, {0.5f, 0.25f, 1.0f}, 8, 0, 0), // 0: a = 1
        ambient,
        pointLight({30.0f, 20.0f, 40.0f}, {1.0f, 1.0f, 1.0f}, 1, 0, 0), // 2: a = 1 / 0.5625 wraps
        ambient,
        pointLight({-200.0f, 50.0f, 300.0f}, {0.75f, 0.5f, 0.25f}, 8, 40, 90), // 4: far, dimmed
        directional,
        ambient,
    };
    struct Vertex {
        const char* name;
        uint16_t world, firstLight;
        uint8_t lights;
        Float3 position;
        int8_t normal[3];
    };
    const Vertex vertices[] = {
        {"facing the light", 0, 0, 2, {0.0f, 10.0f, 0.0f}, {0, 127, 0}},
        {"turned away", 0, 0, 2, {0.0f, 10.0f, 0.0f}, {0, -127, 0}},
        {"grazing", 0, 0, 2, {30.0f, 99.0f, 0.0f}, {0, 127, 0}},
        {"at the light", 0, 0, 2, {0.0f, 100.0f, 0.0f}, {0, 127, 0}},
        {"depth counts twice, attenuation wraps", 0, 2, 2, {30.0f, 20.0f, 10.0f}, {0, 0, 127}},
        {"through a scaled world", 1, 2, 2, {-20.0f, 60.0f, 10.0f}, {60, 90, 60}},
        {"far, with a directional light", 1, 4, 3, {5.0f, -5.0f, 5.0f}, {-40, 30, 110}},
    };
    const uint32_t count = uint32_t(std::size(vertices));
    dd.resizeVertices(count);
    for (uint32_t n = 0; n < count; n++) {
        const Vertex& v = vertices[n];
        dd.positions[n] = v.position;
        dd.clipPositions[n] = {0.0f, 0.0f, 0.0f, 1.0f};
        dd.transformIndices[n] = v.world;
        dd.lightIndices[n] = v.firstLight;
        dd.lightCounts[n] = v.lights;
        dd.colors[n] = normalInColorBytes(v.normal);
    }
    process(workload);

    const auto colors = readBuffer(drawBuffers->outputs[2].buffer.get(), 16 * count);
    for (uint32_t n = 0; n < count; n++) {
        const Vertex& v = vertices[n];
        SCOPED_TRACE(v.name);
        const Matrix4& w = dd.worldTransforms[v.world];
        const double normal[3] = {v.normal[0] / 127.0, v.normal[1] / 127.0, v.normal[2] / 127.0};
        // W * (x, 0) as a column.
        auto column = [&](const double x[3], double out[3]) {
            for (int i = 0; i < 3; i++) {
                out[i] = w.m[i][0] * x[0] + w.m[i][1] * x[1] + w.m[i][2] * x[2];
            }
        };
        const Float4 world = transformPoint({v.position.x, v.position.y, v.position.z, 1.0f}, w);
        double sum[3] = {ambient.color.x, ambient.color.y, ambient.color.z};
        for (uint32_t k = 0; k + 1 < v.lights; k++) {
            const LightRecord& l = dd.lightRecords[v.firstLight + k];
            const double color[3] = {l.color.x, l.color.y, l.color.z};
            double share = 0.0;
            if (l.kc == 0) {
                // A directional light: the unit normal through W against its world direction.
                const Float4 t =
                    transformPoint({float(normal[0]), float(normal[1]), float(normal[2]), 0.0f}, w);
                const double tl = std::sqrt(double(t.x) * t.x + double(t.y) * t.y + double(t.z) * t.z);
                const double ll =
                    std::sqrt(double(l.position.x) * l.position.x + double(l.position.y) * l.position.y +
                              double(l.position.z) * l.position.z);
                share =
                    std::max((t.x * l.position.x + t.y * l.position.y + t.z * l.position.z) / (tl * ll), 0.0);
            } else {
                const double d[3] = {l.position.x - world.x, l.position.y - world.y, l.position.z - world.z};
                share = pointLightShare(l, d, [&](const double direction[3]) {
                    double turned[3];
                    column(direction, turned);
                    return normal[0] * turned[0] + normal[1] * turned[1] + normal[2] * turned[2];
                });
            }
            for (int i = 0; i < 3; i++) {
                sum[i] += color[i] * share;
            }
        }
        float c[4];
        std::memcpy(c, colors.data() + 16 * n, sizeof(c));
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(c[i], std::min(sum[i], 1.0), 1e-4) << i;
        }
    }
}

// Texture generation: a vertex that asks for it takes its coordinate from its normal, turned into world
// space, against its look-at's two directions (each made unit length, a zero one stays zero): straight,
// (d + 1) * 512, or through the arc cosine for linear generation, times its texture scales over 65536. It
// needs no lights. A look-at past the records, or a vertex that does not ask, keeps its coordinate.
TEST_F(VertexPassTest, GeneratesTextureCoordinatesFromTheNormalAgainstTheLookAt) {
    Workload workload;
    workload.begin(1);
    drawBuffers->beginWorkload();
    DrawData& dd = workload.drawData;
    dd.worldTransforms.push_back(
        multiply(rotationYMatrix(0.6f), translationMatrix({5.0f, 1.0f, 2.0f, 1.0f})));
    dd.lookAtRecords = {{{2.0f, 0.0f, 0.0f, 7.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
                        {{0.0f, 0.6f, 0.8f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}}};
    struct Vertex {
        const char* name;
        uint16_t world;
        int8_t normal[3];
        uint16_t texGen;
        Float2 texcoord; // the texture scales when generated
        bool generated;
    };
    const Vertex vertices[] = {
        {"plain", 0, {0, 0, 127}, 1, {2048.0f, 1024.0f}, true},
        {"linear", 0, {90, 40, -90}, 3, {2048.0f, 4096.0f}, true},
        {"turned by its world", 1, {100, 0, 60}, 1, {65535.0f, 65535.0f}, true},
        {"second look-at, linear, a zero direction",
         1,
         {-30, 127, 20},
         1u << 2 | 3,
         {1984.0f, 1984.0f},
         true},
        {"opposite the direction, linear", 0, {-127, 0, 0}, 3, {2048.0f, 2048.0f}, true},
        {"look-at past the records", 0, {0, 0, 127}, 2u << 2 | 1, {5.0f, 6.0f}, false},
        {"not generated", 0, {0, 0, 127}, 0, {5.0f, 6.0f}, false},
    };
    const uint32_t count = uint32_t(std::size(vertices));
    dd.resizeVertices(count);
    for (uint32_t n = 0; n < count; n++) {
        const Vertex& v = vertices[n];
        dd.clipPositions[n] = {0.0f, 0.0f, 0.0f, 1.0f};
        dd.transformIndices[n] = v.world;
        dd.texGenWords[n] = v.texGen;
        dd.texcoords[n] = v.texcoord;
        dd.colors[n] = normalInColorBytes(v.normal);
    }
    process(workload);

    const auto written = readBuffer(drawBuffers->outputs[1].buffer.get(), 8 * count);
    auto unit = [](double x, double y, double z, double out[3]) {
        const double len = std::sqrt(x * x + y * y + z * z);
        for (int i = 0; i < 3; i++) {
            out[i] = len > 0 ? (i == 0 ? x : i == 1 ? y : z) / len : 0.0;
        }
    };
    for (uint32_t n = 0; n < count; n++) {
        const Vertex& v = vertices[n];
        SCOPED_TRACE(v.name);
        double want[2] = {v.texcoord.x, v.texcoord.y};
        if (v.generated) {
            const Float4 turned =
                transformPoint({float(v.normal[0]), float(v.normal[1]), float(v.normal[2]), 0.0f},
                               dd.worldTransforms[v.world]);
            double normal[3];
            unit(turned.x, turned.y, turned.z, normal);
            const LookAtRecord& l = dd.lookAtRecords[v.texGen >> 2];
            for (int k = 0; k < 2; k++) {
                const Float4& direction = k == 0 ? l.x : l.y;
                double axis[3];
                unit(direction.x, direction.y, direction.z, axis);
                const double d =
                    std::clamp(normal[0] * axis[0] + normal[1] * axis[1] + normal[2] * axis[2], -1.0, 1.0);
                const double g = (v.texGen & 2) != 0 ? std::acos(-d) * 325.9493 : (d + 1.0) * 512.0;
                want[k] = want[k] / 65536.0 * g;
            }
        }
        float got[2];
        std::memcpy(got, written.data() + 8 * n, sizeof(got));
        for (int k = 0; k < 2; k++) {
            if (v.generated) {
                EXPECT_NEAR(got[k], want[k], 1e-3 * std::max(1.0, std::fabs(want[k]))) << k;
            } else {
                EXPECT_EQ(got[k], float(want[k])) << k;
            }
        }
    }
}

// A frame between two game frames: the vertices its transforms move are placed from their positions (less
// their deltas times 1 - weight) through the frame's world matrices by the world pass, then through its
// view-projections by the vertex pass; the others keep the interpreter's clip position bit for bit, as
// does a vertex whose world lies outside the list. Fog follows each vertex's clip position in this frame,
// and a point light the placed vertex's world position.
TEST_F(VertexPassTest, PlacesTheVerticesAFrameMovesFromTheirPositions) {
    Workload workload;
    workload.begin(1);
    drawBuffers->beginWorkload();
    DrawData& dd = workload.drawData;
    // Viewport 1 keeps clip space: screen = (x, -y, z, w).
    dd.viewports.push_back(ViewportRecord{{1, 1, 1, 0}, {0, 0, 0, 0}});
    dd.viewProjectionMatrices.push_back(Matrix4::identity());
    Matrix4 turned = multiply(rotationYMatrix(0.7f), translationMatrix({3.0f, -2.0f, 1.5f, 1.0f}));
    Matrix4 camera = translationMatrix({0.0f, 0.0f, -10.0f, 1.0f});
    camera.m[2][3] = -1.0f; // a projective column: w follows z
    dd.worldTransforms.push_back(turned);
    dd.worldTransforms.push_back(
        multiply(rotationXMatrix(-0.3f), translationMatrix({-1.0f, 4.0f, 0.0f, 1.0f})));
    dd.viewProjectionMatrices.push_back(camera);
    dd.viewports.push_back(ViewportRecord{{1, 1, 1, 0}, {0, 0, 0, 0}});
    // World 18's word lies in the second matrix of the words.
    dd.worldTransforms.resize(18, Matrix4::identity());
    dd.worldTransforms.push_back(
        multiply(rotationYMatrix(-1.1f), translationMatrix({2.0f, 2.0f, -3.0f, 1.0f})));
    struct Vertex {
        const char* name;
        uint16_t world, projection;
        Float3 position, delta;
        bool moved;
    };
    // Worlds 1 and 18 move, the others stay; projection 2 moves, 1 stays.
    const Vertex vertices[] = {
        {"moved world", 1, 1, {1.0f, 2.0f, 3.0f}, {0.5f, -0.25f, 2.0f}, true},
        {"moved world past sixteen words", 18, 1, {-2.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.0f}, true},
        {"moved camera", 2, 2, {-4.0f, 0.5f, 2.0f}, {0.0f, 0.0f, 0.0f}, true},
        {"both moved", 1, 2, {0.25f, -3.0f, 8.0f}, {1.0f, 1.0f, 1.0f}, true},
        {"neither", 0, 1, {7.0f, 7.0f, 7.0f}, {1.0f, 1.0f, 1.0f}, false},
        {"world past the list", 19, 2, {1.0f, 1.0f, 1.0f}, {}, false},
    };
    const uint32_t count = uint32_t(std::size(vertices));
    dd.resizeVertices(count);
    for (uint32_t n = 0; n < count; n++) {
        dd.positions[n] = vertices[n].position;
        dd.positionDeltas[n] = vertices[n].delta;
        dd.transformIndices[n] = vertices[n].world;
        dd.projectionIndices[n] = vertices[n].projection;
        dd.clipPositions[n] = {0.125f * float(n), -3.0f, 0.75f, 2.0f + float(n)}; // the interpreter's
    }
    dd.fogRecords = {{300.0f, 40.0f}};
    LightRecord point;
    point.position = {2.0f, 30.0f, -4.0f};
    point.color = {0.75f, 0.5f, 0.25f};
    point.kc = 8;
    point.kl = 30;
    point.kq = 6;
    dd.lightRecords = {point, LightRecord{}};
    for (uint32_t n = 0; n < count; n++) {
        dd.fogIndices[n] = 1;
        dd.lightCounts[n] = 2;
        dd.colors[n] = normalInColorBytes(kAlongY);
    }
    std::vector<uint32_t> moves(dd.worldTransforms.size() + dd.viewProjectionMatrices.size(), 0);
    moves[1] = moves[18] = 1;
    moves[dd.worldTransforms.size() + 2] = 1;
    dd.setFrameTransforms(dd.viewProjectionMatrices, moves, 0.25f, {}, {}, 0.0f);
    drawBuffers->growBuffers(workload, worker.get());
    process(workload);

    const auto written = readBuffer(drawBuffers->outputs[0].buffer.get(), 16 * count);
    const auto colors = readBuffer(drawBuffers->outputs[2].buffer.get(), 16 * count);
    for (uint32_t n = 0; n < count; n++) {
        SCOPED_TRACE(vertices[n].name);
        const Vertex& v = vertices[n];
        Float4 clip = dd.clipPositions[n];
        float color[4];
        std::memcpy(color, colors.data() + 16 * n, sizeof(color));
        if (v.moved) {
            const float k = 1.0f - dd.frameWeight;
            const Float4 p{v.position.x - v.delta.x * k, v.position.y - v.delta.y * k,
                           v.position.z - v.delta.z * k, 1.0f};
            clip = transformPoint(
                p, multiply(dd.worldTransforms[v.world], dd.viewProjectionMatrices[v.projection]));
            // The point light from the placed position; the frame's worlds only turn, so the normal keeps
            // its length.
            const Float4 world = transformPoint(p, dd.worldTransforms[v.world]);
            const Float4 normal = transformPoint({0.0f, 1.0f, 0.0f, 0.0f}, dd.worldTransforms[v.world]);
            const double d[3] = {point.position.x - world.x, point.position.y - world.y,
                                 point.position.z - world.z};
            const double share = pointLightShare(point, d, [&](const double direction[3]) {
                return normal.x * direction[0] + normal.y * direction[1] + normal.z * direction[2];
            });
            const double want[3] = {0.75 * share, 0.5 * share, 0.25 * share};
            for (int c = 0; c < 3; c++) {
                EXPECT_NEAR(color[c], want[c], 1e-4) << "colour " << c;
            }
        }
        const double fog = (std::max(clip.z, 0.0f) / clip.w * 300.0 + 40.0) / 255.0;
        EXPECT_NEAR(color[3], std::clamp(fog, 0.0, 1.0), 1e-5);
        float got[4];
        std::memcpy(got, written.data() + 16 * n, sizeof(got));
        const float want[4] = {clip.x, -clip.y, clip.z, clip.w};
        for (int c = 0; c < 4; c++) {
            if (v.moved) {
                EXPECT_NEAR(got[c], want[c], 1e-5f * std::max(1.0f, std::fabs(want[c]))) << c;
            } else {
                EXPECT_EQ(got[c], want[c]) << c;
            }
        }
    }
}

// The world pass on lavapipe against the same formula on the CPU (double precision): world positions at
// the frame's weight, normals through the inverse-transpose (a zero normal stays zero), motion since the
// frame shown before; 65 vertices take two groups, and a second pass over the same outputs has nothing new.
TEST_F(VertexPassTest, WorldPassPlacesVerticesAsTheFormulaDoes) {
    constexpr uint32_t kVertices = 65;
    const Matrix4 worlds[2] = {
        multiply(rotationYMatrix(0.9f), translationMatrix({1.0f, -2.0f, 30.0f, 1.0f})),
        multiply(rotationXMatrix(-0.4f), translationMatrix({-5.0f, 0.5f, 2.0f, 1.0f}))};
    Matrix4 previous[2] = {translationMatrix({0.5f, 0.0f, 29.0f, 1.0f}), rotationXMatrix(0.1f)};
    previous[1].m[0][0] = 2.0f; // scaled: its inverse-transpose is not itself
    Matrix4 scaled = worlds[1];
    for (int j = 0; j < 3; j++) {
        scaled.m[0][j] *= 3.0f;
    }
    const Matrix4 current[2] = {worlds[0], scaled};
    Matrix4 inverseTranspose[2];
    for (int m = 0; m < 2; m++) {
        const Matrix4 inv = inverse(current[m]);
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                inverseTranspose[m].m[i][j] = inv.m[j][i];
            }
        }
    }
    std::vector<float> positions, deltas;
    std::vector<uint32_t> normals, indices((kVertices + 1) / 2, 0);
    for (uint32_t v = 0; v < kVertices; v++) {
        positions.insert(positions.end(), {float(v) * 0.5f - 10.0f, std::sin(float(v)) * 7.0f, float(v % 7)});
        deltas.insert(deltas.end(), {0.25f * float(v % 3), -1.0f, float(v % 5) * 0.5f});
        // Vertex 3 has no normal.
        const int nx = v == 3 ? 0 : int(v % 200) - 100, ny = v == 3 ? 0 : 50, nz = v == 3 ? 0 : -int(v % 90);
        normals.push_back(uint32_t(uint8_t(nx)) | uint32_t(uint8_t(ny)) << 8 | uint32_t(uint8_t(nz)) << 16);
        indices[v / 2] |= (v % 3 == 0 ? 1u : 0u) << (16 * (v % 2));
    }
    const auto storage = rhi::RenderBufferFlags::STORAGE;
    auto upload = [&](const auto& data) {
        return uploadBuffer(data.data(), data.size() * sizeof(data[0]), storage);
    };
    auto positionBuffer = upload(positions), deltaBuffer = upload(deltas), normalBuffer = upload(normals),
         indexBuffer = upload(indices);
    auto worldBuffer = uploadBuffer(current, sizeof(current), storage);
    auto inverseBuffer = uploadBuffer(inverseTranspose, sizeof(inverseTranspose), storage);
    auto previousBuffer = uploadBuffer(previous, sizeof(previous), storage);
    OutputBuffer out[3];
    for (OutputBuffer& o : out) {
        o.capacity = 16 * kVertices;
        o.buffer = device->createBuffer(rhi::RenderBufferDesc::Make(
            o.capacity, rhi::RenderHeapType::DEFAULT, storage | rhi::RenderBufferFlags::UNORDERED_ACCESS));
    }
    auto input = [](const std::unique_ptr<rhi::RenderBuffer>& b, uint64_t size) {
        return TransformComputePass::Input{b.get(), size};
    };
    const TransformComputePass::Inputs inputs{
        input(positionBuffer, positions.size() * 4), input(deltaBuffer, deltas.size() * 4),
        input(normalBuffer, normals.size() * 4),     input(indexBuffer, indices.size() * 4),
        input(worldBuffer, sizeof(current)),         input(inverseBuffer, sizeof(inverseTranspose)),
        input(previousBuffer, sizeof(previous))};
    const TransformComputePass::Outputs outputs{&out[0], &out[1], &out[2]};
    TransformComputePass pass;
    ASSERT_TRUE(pass.setup(device));
    const float curW = 0.75f, prevW = 0.25f;
    pass.prepare(inputs, outputs, kVertices, curW, prevW);
    EXPECT_EQ(pass.constants().vertexCount, kVertices);
    run([&](rhi::RenderCommandList& list) {
        SpyCommandList spy(&list);
        pass.record(&spy, shaders->rspWorld, outputs);
        EXPECT_NE(std::find(spy.log.begin(), spy.log.end(), "dispatch 2"), spy.log.end());
    });
    pass.prepare(inputs, outputs, kVertices, curW, prevW);
    EXPECT_EQ(pass.constants().vertexCount, 0u);
    run([&](rhi::RenderCommandList& list) {
        SpyCommandList spy(&list);
        pass.record(&spy, shaders->rspWorld, outputs);
        EXPECT_TRUE(spy.log.empty());
    });

    std::vector<float> got[3];
    for (int k = 0; k < 3; k++) {
        const auto bytes = readBuffer(out[k].buffer.get(), 16 * kVertices);
        got[k].resize(4 * kVertices);
        std::memcpy(got[k].data(), bytes.data(), bytes.size());
    }
    auto rowTimes = [](const double v[4], const Matrix4& m, double r[4]) {
        for (int j = 0; j < 4; j++) {
            r[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
        }
    };
    for (uint32_t v = 0; v < kVertices; v++) {
        SCOPED_TRACE(v);
        const uint32_t m = v % 3 == 0 ? 1 : 0;
        double now[4], before[4], n[4];
        double at[4], was[4];
        for (int c = 0; c < 3; c++) {
            at[c] = positions[3 * v + c] - deltas[3 * v + c] * (1.0 - curW);
            was[c] = positions[3 * v + c] - deltas[3 * v + c] * (1.0 - prevW);
        }
        at[3] = was[3] = 1.0;
        rowTimes(at, current[m], now);
        rowTimes(was, previous[m], before);
        const double raw[4] = {double(int8_t(normals[v])), double(int8_t(normals[v] >> 8)),
                               double(int8_t(normals[v] >> 16)), 0.0};
        rowTimes(raw, inverseTranspose[m], n);
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double wantNormal[4] = {v == 3 ? 0.0 : n[0] / length, v == 3 ? 0.0 : n[1] / length,
                                      v == 3 ? 0.0 : n[2] / length, 1.0};
        for (int c = 0; c < 4; c++) {
            const double scale = std::max(1.0, std::fabs(now[c]));
            EXPECT_NEAR(got[0][4 * v + c], now[c], 1e-5 * scale) << "position " << c;
            EXPECT_NEAR(got[1][4 * v + c], wantNormal[c], 1e-5) << "normal " << c;
            EXPECT_NEAR(got[2][4 * v + c], now[c] - before[c], 1e-5 * scale) << "velocity " << c;
        }
    }
}

uint8_t signedByte(int value) {
    return uint8_t(int8_t(value));
}

TEST(ProjectionLights, BuildsTheRecordOfTheStrongestDirection) {
    struct Case {
        const char* name;
        std::vector<std::array<uint8_t, 16>> lights;
        float direction[3];
        float color[3];
    };
    auto light = [](uint8_t r, uint8_t g, uint8_t b, int dx, int dy, int dz, uint8_t type = 0) {
        return std::array<uint8_t, 16>{
            r, g, b, type, r, g, b, 0, signedByte(dx), signedByte(dy), signedByte(dz)};
    };
    const Case cases[] = {
        {"no lights: the default light", {}, {0.5f, 1.0f, 0.0f}, {0.8f, 0.7f, 0.6f}},
        {"zero direction: the default direction", {light(255, 0, 0, 0, 0, 0)}, {0.5f, 1.0f, 0.0f}, {1, 0, 0}},
        {"brighter wins",
         {light(50, 50, 50, 127, 0, 0), light(255, 255, 255, 0, 127, 0)},
         {0, 1, 0},
         {1, 1, 1}},
        {"same direction adds up",
         {light(255, 0, 0, 0, 0, 127), light(0, 0, 255, 0, 0, 127)},
         {0, 0, 1},
         {0.5f, 0, 0.5f}},
        {"flagged lights skipped",
         {light(255, 255, 255, 127, 0, 0, 1)},
         {0.5f, 1.0f, 0.0f},
         {0.8f, 0.7f, 0.6f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectionLights lights;
        for (const auto& l : c.lights) {
            lights.addDirectionalLight(l.data(), true);
        }
        const ProjectionLightRecord r = lights.buildLightRecord(2.0f, 100.0f);
        const float length = std::sqrt(c.direction[0] * c.direction[0] + c.direction[1] * c.direction[1] +
                                       c.direction[2] * c.direction[2]);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(r.direction[i], c.direction[i], 1e-2f) << i;
            EXPECT_NEAR(r.position[i], c.direction[i] / length * 100.0f, 1.0f) << i;
            EXPECT_NEAR(r.color[i], c.color[i] * 2.0f, 1e-4f) << i;
            EXPECT_NEAR(r.halfColor[i], c.color[i], 1e-4f) << i;
        }
        EXPECT_FLOAT_EQ(r.distanceScale, 1.0f);
    }
}

} // namespace
} // namespace RO64::test
