// Workload draw buffers on the null backend: the vertex pass's outputs grow to the workload and never
// shrink, and uploads within a workload send only what was appended since the last commit.
#include "renderer/render/draw_buffers.h"
#include "renderer/workload/workload.h"
#include "rhi/null/null_interface.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace RO64::test
