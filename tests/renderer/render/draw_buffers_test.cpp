// Workload draw buffers on the null backend: the vertex pass's outputs grow to the workload and never
// shrink, uploads within a workload send only what was appended since the last commit, and each kind of
// array arrives through whichever uploader carries it.
#include "renderer/display_list/workload.h"
#include "renderer/draw/draw_buffers.h"
#include "rhi/null/null_interface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace RO64::test {
namespace {

class DrawBuffersTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface = rhi::createNullInterface();
        device = renderInterface->createDevice();
        worker =
            std::make_unique<RenderWorker>(device.get(), "Buffers Test", rhi::RenderCommandListType::DIRECT);
        workload.begin(1);
    }

    void addVertices(uint32_t count) {
        DrawData& dd = workload.drawData;
        const size_t first = dd.vertexCount();
        dd.resizeVertices(first + count);
        for (size_t i = first; i < dd.vertexCount(); i++) {
            dd.faceIndices.push_back(uint32_t(i));
        }
    }

    std::unique_ptr<rhi::RenderInterface> renderInterface;
    std::unique_ptr<rhi::RenderDevice> device;
    std::unique_ptr<RenderWorker> worker;
    Workload workload;
    DrawBuffers buffers;
};

TEST_F(DrawBuffersTest, OutputsGrowByHalfAgainAndNeverShrink) {
    struct Step {
        const char* name;
        uint32_t vertices; // total after the step
        uint64_t positions, texcoords;
        bool replaced;
    };
    const Step steps[] = {
        {"100 vertices", 100, 2560, 1280, true},
        {"still 100", 100, 2560, 1280, false},
        {"150 fit", 150, 2560, 1280, false},
        {"200 do not", 200, 4864, 2560, true},
    };
    buffers.beginWorkload();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        addVertices(s.vertices - uint32_t(workload.drawData.vertexCount()));
        const rhi::RenderBuffer* before = buffers.outputs[0].buffer.get();
        buffers.growBuffers(workload, worker.get());
        EXPECT_EQ(buffers.outputs[0].capacity, s.positions);
        EXPECT_EQ(buffers.outputs[1].capacity, s.texcoords);
        EXPECT_EQ(buffers.outputs[2].capacity, s.positions);
        EXPECT_EQ(buffers.outputs[0].buffer.get() != before, s.replaced);
        for (const OutputBuffer& o : buffers.outputs) {
            EXPECT_NE(o.buffer, nullptr);
        }
    }
}

TEST_F(DrawBuffersTest, UpdatesSendOnlyWhatWasAppended) {
    BufferUploader uploader(device.get());
    buffers.beginWorkload();
    addVertices(30);
    buffers.updateCounts(workload);
    buffers.update(workload, worker.get(), uploader);
    uploader.wait();
    EXPECT_EQ(buffers.range(DrawSlot::ClipPositions).begin, 0u);
    EXPECT_EQ(buffers.range(DrawSlot::ClipPositions).end, 30u);
    EXPECT_EQ(buffers.range(DrawSlot::FaceIndices).end, 30u);
    EXPECT_GE(buffers.allocatedSize(DrawSlot::ClipPositions), 30u * 16);
    buffers.commitRanges();

    // Nothing new: every range is empty.
    buffers.updateCounts(workload);
    for (uint32_t slot = 0; slot < DrawBuffers::SlotCount; slot++) {
        EXPECT_EQ(buffers.ranges[slot].begin, buffers.ranges[slot].end) << slot;
    }

    addVertices(12);
    buffers.updateCounts(workload);
    buffers.update(workload, worker.get(), uploader);
    uploader.wait();
    EXPECT_EQ(buffers.range(DrawSlot::ClipPositions).begin, 30u);
    EXPECT_EQ(buffers.range(DrawSlot::ClipPositions).end, 42u);
    EXPECT_GE(buffers.allocatedSize(DrawSlot::ClipPositions), 42u * 16);

    // A new workload starts from zero again.
    buffers.beginWorkload();
    EXPECT_EQ(buffers.range(DrawSlot::ClipPositions).begin, 0u);
    EXPECT_EQ(buffers.range(DrawSlot::ClipPositions).end, 0u);
    EXPECT_EQ(buffers.outputs[0].used, 0u);
}

// The arrays, the matrices and the GPU tiles each go to their own uploader, or share one: every slot's
// bytes reach its upload buffer either way, once per update (a second submission to a shared uploader
// would replace the first one's list, and that uploader would copy only the last kind).
TEST_F(DrawBuffersTest, EveryKindOfArrayArrivesWhicheverUploaderCarriesIt) {
    BufferUploader a(device.get()), b(device.get()), c(device.get());
    struct Arrangement {
        const char* name;
        DrawUploaders uploaders;
    };
    const Arrangement arrangements[] = {
        {"one for all", {&a, &a, &a}},
        {"one each", {&a, &b, &c}},
        {"matrices and tiles share", {&a, &b, &b}},
        {"arrays and tiles share", {&a, &b, &a}},
    };
    for (const Arrangement& arrangement : arrangements) {
        SCOPED_TRACE(arrangement.name);
        workload.begin(1);
        DrawBuffers drawn;
        drawn.beginWorkload();
        addVertices(5);
        DrawData& dd = workload.drawData;
        for (size_t i = 0; i < dd.clipPositions.size(); i++) {
            dd.clipPositions[i] = {float(i), 2.0f, 3.0f, 1.0f};
        }
        Matrix4 world = Matrix4::identity();
        world.m[3][0] = 7.0f;
        dd.worldTransforms = {world, world};
        GPUTile tile;
        tile.textureIndex = 5;
        drawn.tileTextures = {tile, tile, tile};
        drawn.updateCounts(workload);
        drawn.update(workload, worker.get(), arrangement.uploaders);
        for (BufferUploader* u : arrangement.uploaders.distinct()) {
            u->wait();
        }
        const auto holds = [&](DrawSlot slot, const void* source, size_t bytes) {
            rhi::RenderBuffer* upload = drawn.slots[uint32_t(slot)].uploadBuffer.get();
            return upload != nullptr && std::memcmp(upload->map(0, nullptr), source, bytes) == 0;
        };
        EXPECT_TRUE(holds(DrawSlot::ClipPositions, dd.clipPositions.data(), 5 * sizeof(Float4)));
        EXPECT_TRUE(holds(DrawSlot::FaceIndices, dd.faceIndices.data(), 5 * sizeof(uint32_t)));
        EXPECT_TRUE(holds(DrawSlot::WorldTransforms, dd.worldTransforms.data(), 2 * sizeof(Matrix4)));
        EXPECT_TRUE(holds(DrawSlot::TileTextures, drawn.tileTextures.data(), 3 * sizeof(GPUTile)));
    }
}

} // namespace
} // namespace RO64::test
