// The vertex pass on lavapipe: dispatch sizes, incremental processing within a workload, screen positions
// and lighting of the written vertices; and the projection light record on the CPU.
#include "renderer/render/light_records.h"
#include "renderer/render/render_fixture.h"

#include <cmath>
#include <cstring>

namespace RO64::test {
namespace {

class VertexPassTest : public RenderFixture {
protected:
    // Runs the pass for what the workload holds now; returns its dispatches.
    std::vector<std::string> process(Workload& workload) {
        drawBuffers->growBuffers(workload, worker.get());
        drawBuffers->updateCounts(workload);
        drawBuffers->update(workload, worker.get(), *uploader);
        RSPProcessor::UpdateParams params;
        params.worker = worker.get();
        params.workload = &workload;
        params.drawBuffers = drawBuffers.get();
        rsp->updateDescriptorSets(params);
        rhi::RenderCommandList* list = worker->commandList.get();
        list->begin();
        SpyCommandList spy(list);
        RenderWorker recorder(device, "Spy", rhi::RenderCommandListType::DIRECT);
        recorder.commandList.reset(&spy);
        uploader->commandListBeforeBarriers(worker.get());
        uploader->commandListCopyBuffers(worker.get());
        uploader->commandListAfterBarriers(worker.get());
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
