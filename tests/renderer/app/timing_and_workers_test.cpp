// The renderer's clocks and frame-time rings, the GPU timestamps around recorded work, and its workers.
#include "renderer/app/gpu_timestamps.h"
#include "renderer/app/render_worker.h"
#include "renderer/app/timer.h"
#include "renderer/render/spy_command_list.h"
#include "rhi/null/null_interface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace RO64 {
namespace {

TEST(ProfilingTimer, RingWrapsAndAverages) {
    ProfilingTimer timer(120);
    for (int i = 0; i < 120; ++i) {
        timer.logValue(1.0);
    }
    EXPECT_EQ(timer.getIndex(), 0u);
    timer.logValue(121.0);
    EXPECT_EQ(timer.getIndex(), 1u);
    EXPECT_EQ(timer.getHistory()[0].load(), 121.0);
    EXPECT_DOUBLE_EQ(timer.getAverage(), 2.0);
    ProfilingTimer empty(0);
    empty.logValue(3.0);
    EXPECT_EQ(empty.getAverage(), 0.0);
}

TEST(ProfilingTimer, LogAndRestartMeasuresTheIntervalBetweenCalls) {
    // Bounded by the test's own clock readings, not by a guess of how long a loaded machine takes.
    const auto millisecondsSince = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
    };
    ProfilingTimer timer(4);
    const auto first = std::chrono::steady_clock::now();
    timer.logAndRestart();
    EXPECT_LE(timer.getHistory()[0].load(), millisecondsSince(first))
        << "the first call has no interval before it";
    std::this_thread::sleep_for(std::chrono::milliseconds(17));
    timer.logAndRestart();
    EXPECT_GE(timer.getHistory()[1].load(), 16.5);
    EXPECT_LE(timer.getHistory()[1].load(), millisecondsSince(first));
}

// A query pool whose read-back hands over what the test put in it, counting the reads.
struct FakeQueryPool final : rhi::RenderQueryPool {
    std::vector<uint64_t> values;
    int* reads;
    FakeQueryPool(std::vector<uint64_t> values, int* reads) : values(std::move(values)), reads(reads) {}
    void queryResults() override { ++*reads; }
    const uint64_t* getResults() const override { return values.data(); }
    uint32_t getCount() const override { return uint32_t(values.size()); }
};

// The GPU time of recorded work: both queries reset and the first timestamp written at its start, the
// second at its end, both read back once after it; a counter that wrapped between the two, or one that
// never moved from zero, gives no time, and work measured only in part, or a pool that could not be made,
// is not read at all.
TEST(GPUTimestamps, MeasureOnlyWorkBothTimestampsStandAround) {
    struct Case {
        const char* name;
        std::vector<uint64_t> results; // empty: no timestamps on the device
        bool end;
        int reads;
        uint64_t measurements, nanoseconds;
        std::vector<std::string> recorded;
    };
    const std::vector<std::string> both = {"reset queries 0 2", "timestamp 0", "timestamp 1"};
    const Case cases[] = {
        {"measured", {1000, 4000}, true, 1, 1, 3000, both},
        {"wrapped", {5000, 1000}, true, 1, 0, 0, both},
        {"no end", {1000, 4000}, false, 0, 0, 0, {"reset queries 0 2", "timestamp 0"}},
        {"no timestamps", {}, true, 0, 0, 0, {}},
        {"timestamps that stay zero", {0, 0}, true, 1, 0, 0, both},
    };
    auto renderInterface = rhi::createNullInterface();
    auto device = renderInterface->createDevice();
    auto queue = device->createCommandQueue(rhi::RenderCommandListType::DIRECT);
    auto inner = queue->createCommandList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reads = 0;
        GPUTimestamps timestamps(std::make_unique<FakeQueryPool>(c.results, &reads));
        test::SpyCommandList list(inner.get());
        timestamps.begin(&list);
        if (c.end) {
            timestamps.end(&list);
        }
        timestamps.read();
        timestamps.read(); // nothing new written: nothing read again
        EXPECT_EQ(list.log, c.recorded);
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(timestamps.totals().measurements, c.measurements);
        EXPECT_EQ(timestamps.totals().nanoseconds, c.nanoseconds);
    }
}

TEST(Timer, AdaptiveSleep) {
    std::thread([] {
        // A past deadline returns at once and learns nothing.
        Timer::adaptiveSleep(Timer::current() - 1000000);
        EXPECT_EQ(Timer::threadSleepStatistics().count, 1u);
        // Below the fresh estimate (0.1 ms) the call only spins.
        int64_t deadline = Timer::current() + 50000;
        Timer::adaptiveSleep(deadline);
        EXPECT_GE(Timer::current(), deadline);
        EXPECT_EQ(Timer::threadSleepStatistics().count, 1u);
        // A longer wait sleeps and never returns early; what it learns stays finite (on a loaded machine
        // every short sleep may be an outlier, so the sample count is not checked).
        deadline = Timer::current() + 5000000;
        Timer::adaptiveSleep(deadline);
        EXPECT_GE(Timer::current(), deadline);
        const SleepStatistics& stats = Timer::threadSleepStatistics();
        EXPECT_TRUE(std::isfinite(stats.estimate));
        EXPECT_GT(stats.estimate, 0.0);
    }).join();
}

TEST(BufferUploader, AllocationSizes) {
    const std::pair<uint64_t, uint64_t> sizes[] = {
        {0, 256}, {100, 256}, {1000, 1536}, {1024, 1536}, {4097, 6400}};
    for (const auto& [required, allocated] : sizes) {
        EXPECT_EQ(BufferUploader::allocationSize(required), allocated) << required;
    }
}

class NullDevice : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface = rhi::createNullInterface();
        device = renderInterface->createDevice();
    }
    std::unique_ptr<rhi::RenderInterface> renderInterface;
    std::unique_ptr<rhi::RenderDevice> device;
};

TEST_F(NullDevice, UploaderGrowsRefillsAndSkipsInactiveRanges) {
    RenderWorker worker(device.get(), "Test", rhi::RenderCommandListType::DIRECT);
    {
        BufferUploader idle(device.get());
        idle.wait(); // returns at once before any work
    }
    BufferUploader uploader(device.get());
    std::vector<uint32_t> data(100, 7);
    BufferUploader::BufferPair pair, untouched, empty;
    std::vector<BufferUploader::Upload> uploads = {
        {data.data(), 10, 20, 4, rhi::RenderBufferFlags::STORAGE, {}, &pair},
        {data.data(), 5, 5, 4, rhi::RenderBufferFlags::NONE, {}, &untouched},
        {nullptr, 0, 10, 4, rhi::RenderBufferFlags::NONE, {}, &empty},
    };
    uploader.submit(&worker, uploads);
    uploader.wait();
    EXPECT_EQ(pair.allocatedSize, 256u);
    // Inactive uploads still get buffers when their pair has none yet.
    EXPECT_NE(untouched.defaultBuffer, nullptr);
    EXPECT_NE(empty.defaultBuffer, nullptr);

    // Growing replaces the buffers and copies from element 0, so the whole array reaches the new buffer.
    uploads = {{data.data(), 90, 100, 4, rhi::RenderBufferFlags::STORAGE, {}, &pair}};
    uploader.submit(&worker, uploads);
    uploader.wait();
    EXPECT_EQ(pair.allocatedSize, 768u);
    const auto* mapped = static_cast<const uint32_t*>(pair.uploadBuffer->map());
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped[0], 7u);
    EXPECT_EQ(mapped[99], 7u);
    pair.uploadBuffer->unmap();
}

} // namespace
} // namespace RO64
