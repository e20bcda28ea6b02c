// The workload processor's ring and threads with a host of the test's own: ring rules, workloads taken
// in order, paused reruns, idle work, and shutdown from every wait.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "renderer/workload/workload_processor.h"

namespace RO64::test {
namespace {

// Records what the processor did and lets the test wait for it.
struct RecordingHost {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint64_t> rendered; // workload id of every display frame
    uint32_t idleDispatches = 0;
    std::atomic<uint64_t> presented{UINT64_MAX};
    std::atomic<bool> presentAlive{true};
    bool presentNotifies = false;

    WorkloadProcessorHost host() {
        WorkloadProcessorHost h;
        h.presentNotifies = presentNotifies;
        h.presentedId = [this] { return presented.load(); };
        h.presentAlive = [this] { return presentAlive.load(); };
        h.renderDisplayFrame = [this](Workload& w, const DisplayFrame&) {
            std::lock_guard lock(mutex);
            rendered.push_back(w.workloadId);
            changed.notify_all();
        };
        h.idleDispatch = [this] {
            std::lock_guard lock(mutex);
            idleDispatches++;
            changed.notify_all();
        };
        return h;
    }
    template <typename Predicate> void waitUntil(Predicate p) {
        std::unique_lock lock(mutex);
        changed.wait(lock, p);
    }
};

void submit(WorkloadProcessor& p, uint64_t id, uint64_t presentId = 0) {
    Workload& w = p.writeWorkload();
    w.begin(id);
    w.workloadId = id;
    w.presentId = presentId;
    w.displayRate = 60;
    ASSERT_TRUE(p.advanceWriteCursor());
}

TEST(WorkloadRing, TheWriterStopsShortOfTheLastFinishedSlot) {
    WorkloadProcessor p;
    EXPECT_EQ(p.latestWorkloadIndex(), 3u);
    EXPECT_EQ(p.finishedCursor(), 3u);
    EXPECT_TRUE(p.tryAdvanceWriteCursor());
    EXPECT_TRUE(p.tryAdvanceWriteCursor());
    EXPECT_FALSE(p.tryAdvanceWriteCursor()); // slot 3 still holds the last finished workload
    EXPECT_EQ(p.writeCursor(), 2u);
    EXPECT_EQ(p.latestWorkloadIndex(), 1u);
}

TEST(WorkloadProcessor, RendersEveryWorkloadInOrderThroughAFullRing) {
    RecordingHost host;
    WorkloadProcessor p;
    p.setup(host.host());
    for (uint64_t id = 1; id <= 10; id++) {
        submit(p, id);
    }
    p.waitForWorkloadId(10);
    p.syncRenderLock();
    host.waitUntil([&] { return host.rendered.size() == 10; });
    std::vector<uint64_t> expected;
    for (uint64_t id = 1; id <= 10; id++) {
        expected.push_back(id);
    }
    EXPECT_EQ(host.rendered, expected);
    EXPECT_EQ(p.processedWorkloadId(), 10u);
    EXPECT_EQ(p.finishedCursor(), (3u + 10u) % 4u);
}

TEST(WorkloadProcessor, APausedRerunRendersAgainWithoutFinishingASlot) {
    RecordingHost host;
    WorkloadProcessor p;
    p.setup(host.host());
    submit(p, 1);
    p.waitForWorkloadId(1);
    p.syncRenderLock();
    const uint32_t finished = p.finishedCursor();
    p.workload(p.latestWorkloadIndex()).rerun = true;
    p.rerunWorkload(p.latestWorkloadIndex());
    host.waitUntil([&] { return host.rendered.size() == 2; });
    p.syncRenderLock();
    EXPECT_EQ(host.rendered, (std::vector<uint64_t>{1, 1}));
    EXPECT_EQ(p.finishedCursor(), finished);
}

// The inspector's frame times: each display frame's rendering less the device's wait (the host's running
// total), the GPU's time between the timestamps around its work (running totals too), and each
// workload's whole step, on the host's clock. A frame whose work measured nothing (no timestamps) logs no
// GPU time, rather than a zero that would read as a free frame.
TEST(WorkloadProcessor, TimesEachFrameItsRenderingItsWaitAndItsGPUTime) {
    RecordingHost host;
    std::atomic<int64_t> clock{0}, deviceWait{0};
    std::atomic<bool> measured{true};
    GPUTimestamps::Totals gpu;
    WorkloadProcessorHost h = host.host();
    h.clock = [&] { return clock.load(); };
    h.deviceWaitMicroseconds = [&] { return deviceWait.load(); };
    h.gpuTime = [&] { return gpu; };
    h.renderDisplayFrame = [&, record = h.renderDisplayFrame](Workload& w, const DisplayFrame& f) {
        clock += 5000; // of which the device takes 2 ms, the GPU's own work 1.5 ms
        deviceWait += 2000;
        if (measured) {
            gpu.nanoseconds += 1500000;
            gpu.measurements++;
        }
        record(w, f);
    };
    WorkloadProcessor p;
    p.setup(std::move(h));
    submit(p, 1);
    ASSERT_TRUE(p.waitForIdle(std::chrono::seconds(10)));
    ASSERT_EQ(host.rendered.size(), 1u);
    auto newest = [](const ProfilingTimer& t) {
        return t.getHistory()[(t.getIndex() + t.getHistorySize() - 1) % t.getHistorySize()].load();
    };
    EXPECT_DOUBLE_EQ(newest(p.rendererCPUTimer), 3.0);
    EXPECT_DOUBLE_EQ(newest(p.rendererGPUTimer), 1.5);
    EXPECT_DOUBLE_EQ(newest(p.workloadTimer), 5.0);
    EXPECT_EQ(p.rendererCPUTimer.getIndex(), 1u);
    EXPECT_EQ(p.rendererGPUTimer.getIndex(), 1u);

    measured = false;
    submit(p, 2);
    ASSERT_TRUE(p.waitForIdle(std::chrono::seconds(10)));
    ASSERT_EQ(host.rendered.size(), 2u);
    EXPECT_EQ(p.rendererCPUTimer.getIndex(), 2u);
    EXPECT_EQ(p.rendererGPUTimer.getIndex(), 1u) << "a frame without timestamps logged a GPU time";
}

// The inspector reads the frame times on its own thread while the workload thread logs them, as its
// Render tab does every frame: every sample it reads is one that was logged or the ring's initial zero.
// Under ThreadSanitizer (scripts/test-tsan) a ring that is not safe to read that way is reported.
TEST(WorkloadProcessor, FrameTimesReadWhileFramesAreDrawnAreWholeSamples) {
    RecordingHost host;
    std::atomic<int64_t> clock{0};
    GPUTimestamps::Totals gpu;
    WorkloadProcessorHost h = host.host();
    h.clock = [&] { return clock.load(); };
    h.gpuTime = [&] { return gpu; };
    h.renderDisplayFrame = [&, record = h.renderDisplayFrame](Workload& w, const DisplayFrame& f) {
        clock += 4000;
        gpu.nanoseconds += 1000000;
        gpu.measurements++;
        record(w, f);
    };
    WorkloadProcessor p;
    p.setup(std::move(h));
    std::atomic<bool> drawing{true};
    std::atomic<uint64_t> reads{0}, wrong{0};
    std::thread inspector([&] {
        const ProfilingTimer* timers[] = {&p.rendererCPUTimer, &p.rendererGPUTimer, &p.matchingTimer,
                                          &p.workloadTimer};
        while (drawing) {
            for (const ProfilingTimer* t : timers) {
                const uint32_t oldest = t->getIndex();
                for (uint64_t i = 0; i < t->getHistorySize(); i++) {
                    const double v =
                        t->getHistory()[(oldest + i) % t->getHistorySize()].load(std::memory_order_relaxed);
                    wrong += v != 0.0 && v != 1.0 && v != 4.0;
                }
                const double average = t->getAverage();
                wrong += average < 0.0 || average > 4.0;
                reads++;
            }
        }
    });
    for (uint64_t id = 1; id <= 300; id++) {
        submit(p, id);
    }
    ASSERT_TRUE(p.waitForIdle(std::chrono::seconds(60)));
    drawing = false;
    inspector.join();
    EXPECT_EQ(wrong.load(), 0u) << "of " << reads.load() << " reads";
    EXPECT_DOUBLE_EQ(p.rendererGPUTimer.getAverage(), 1.0);
    EXPECT_DOUBLE_EQ(p.workloadTimer.getAverage(), 4.0);
}

// The paused debugger may hold a frame older than the latest (a game's later frames the screen does not
// show): that slot alone is drawn again, not the ones after it, and the read cursor stays.
TEST(WorkloadProcessor, ARerunOfAnOlderSlotDrawsThatSlotAlone) {
    RecordingHost host;
    WorkloadProcessor p;
    p.setup(host.host());
    submit(p, 1);
    const uint32_t first = p.latestWorkloadIndex();
    submit(p, 2);
    ASSERT_TRUE(p.waitForIdle(std::chrono::seconds(10)));
    const uint32_t read = p.readCursor();
    p.workload(first).rerun = true;
    p.rerunWorkload(first);
    ASSERT_TRUE(p.waitForIdle(std::chrono::seconds(10)));
    EXPECT_EQ(host.rendered, (std::vector<uint64_t>{1, 2, 1}));
    EXPECT_EQ(p.readCursor(), read);
}

// The inspector's frame debugger edits the last workload only once this says the workload thread is
// done: while a frame is being drawn it times out, and after a rerun it returns with the rerun drawn.
TEST(WorkloadProcessor, IdleMeansEveryPublishedWorkloadWasDrawn) {
    RecordingHost host;
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false;
    WorkloadProcessorHost h = host.host();
    h.renderDisplayFrame = [&, record = h.renderDisplayFrame](Workload& w, const DisplayFrame& f) {
        std::unique_lock lock(gateMutex);
        gateChanged.wait(lock, [&] { return open; });
        record(w, f);
    };
    WorkloadProcessor p;
    p.setup(std::move(h));
    submit(p, 1);
    EXPECT_FALSE(p.waitForIdle(std::chrono::milliseconds(50)));
    {
        std::lock_guard lock(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
    ASSERT_TRUE(p.waitForIdle(std::chrono::seconds(10)));
    EXPECT_EQ(host.rendered, (std::vector<uint64_t>{1}));
    p.workload(p.latestWorkloadIndex()).rerun = true;
    p.rerunWorkload(p.latestWorkloadIndex());
    ASSERT_TRUE(p.waitForIdle(std::chrono::seconds(10)));
    EXPECT_EQ(host.rendered, (std::vector<uint64_t>{1, 1}));
}

// With a present side that is polled and with one that notifies (the workload thread then only wakes
// when told).
TEST(WorkloadProcessor, AWorkloadWaitsForThePresentItFollows) {
    for (bool notifies : {false, true}) {
        SCOPED_TRACE(notifies ? "notified" : "polled");
        RecordingHost host;
        host.presented = 4;
        host.presentNotifies = notifies;
        WorkloadProcessor p;
        p.setup(host.host());
        submit(p, 1, 5);
        std::thread presenter([&] {
            host.presented = 5;
            p.notifyPresented();
        });
        p.waitForWorkloadId(1);
        presenter.join();
        EXPECT_EQ(host.rendered, (std::vector<uint64_t>{1}));
    }
}

TEST(WorkloadProcessor, APresentSideThatEndedIsNotWaitedFor) {
    RecordingHost host;
    host.presented = 0;
    host.presentAlive = false;
    WorkloadProcessor p;
    p.setup(host.host());
    submit(p, 1, 5);
    p.waitForWorkloadId(1);
    EXPECT_EQ(host.rendered, (std::vector<uint64_t>{1}));
}

// Stopping while the workload thread waits for a present that never comes, while a waiter waits for a
// workload that is never processed, and while the producer waits on a full ring: every one returns.
TEST(WorkloadProcessor, StoppingReleasesEveryWait) {
    for (bool notifies : {false, true}) {
        SCOPED_TRACE(notifies ? "notified" : "polled");
        RecordingHost host;
        host.presented = 0;
        host.presentNotifies = notifies;
        WorkloadProcessor p;
        p.setup(host.host());
        submit(p, 1, 5); // taken, then waits for present 5
        submit(p, 2, 6);
        std::atomic<bool> producerPublished{true};
        std::thread producer([&] { producerPublished = p.advanceWriteCursor(); }); // the ring is full
        std::thread waiter([&] { p.waitForWorkloadId(2); });
        p.stop();
        producer.join();
        waiter.join();
        EXPECT_FALSE(producerPublished);
        EXPECT_TRUE(host.rendered.empty());
        EXPECT_EQ(p.processedWorkloadId(), 0u);
    }
}

// Stopping while a game frame's display frames are queued: the workload thread waits to draw a
// presentation target again that the present side never shows, with another workload waiting in the ring.
// The wait ends with the processor, and nothing more is drawn.
TEST(WorkloadProcessor, StoppingWithDisplayFramesQueuedEndsTheWaitForAPresentationTarget) {
    RecordingHost host;
    WorkloadProcessor p;
    std::atomic<bool> claiming{false};
    WorkloadProcessorHost h = host.host();
    h.targetRate = [] { return 60u; };
    h.framebufferSelected = [](const Workload&) { return true; };
    h.openPresentTable = [](const Workload&, const SchedulePlan&) { return true; };
    h.clock = [] { return int64_t(0); }; // no frame is late
    h.claimTarget = [&](uint32_t) {
        claiming = true;
        {
            std::lock_guard lock(host.mutex);
            host.changed.notify_all();
        }
        while (p.running()) {
            std::this_thread::yield(); // a present side that never shows the target
        }
        return true;
    };
    p.setup(std::move(h));
    submit(p, 1);
    Workload& w = p.writeWorkload();
    w.begin(2);
    w.workloadId = 2;
    w.displayRate = 20;
    ASSERT_TRUE(p.advanceWriteCursor());
    host.waitUntil([&] { return claiming.load(); });
    const size_t drawn = [&] {
        std::lock_guard lock(host.mutex);
        return host.rendered.size();
    }();
    p.stop();
    EXPECT_EQ(host.rendered.size(), drawn);
    EXPECT_EQ(drawn, 2u); // workload 1, and workload 2's first frame
}

TEST(WorkloadProcessor, DestroyingItWhileTheRingIsEmptyEndsBothThreads) {
    RecordingHost host;
    auto p = std::make_unique<WorkloadProcessor>();
    p->setup(host.host());
    p->setIdleActive(false);
    p.reset();
    SUCCEED();
}

// The idle thread waits out the drawing of frames on the ring instead of looking every millisecond: once
// each frame is drawn it takes up its work again.
TEST(WorkloadProcessor, IdleWorkGoesOnAfterEveryFrameDrawn) {
    RecordingHost host;
    WorkloadProcessor p;
    p.setup(host.host());
    p.setIdleActive(true);
    for (uint64_t id = 1; id <= 3; id++) {
        submit(p, id);
        p.waitForWorkloadId(id);
        uint32_t before = 0;
        host.waitUntil([&] { return (before = host.idleDispatches), true; });
        host.waitUntil([&] { return host.idleDispatches >= before + 2; });
    }
    p.setIdleActive(false);
    p.stop();
    EXPECT_EQ(host.rendered.size(), 3u);
}

TEST(WorkloadProcessor, IdleWorkRunsWhileSwitchedOnUnderNamedThreads) {
    RecordingHost host;
    WorkloadProcessor p;
    p.setup(host.host());
    p.setIdleActive(true);
    host.waitUntil([&] { return host.idleDispatches >= 3; });
    p.setIdleActive(false);
    // The workload thread names itself before it takes its first slot: once a workload is processed,
    // the name is there (on a loaded machine the idle thread may get this far first).
    submit(p, 1);
    p.waitForWorkloadId(1);
    std::set<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.insert(name);
    }
    EXPECT_EQ(names.count("RO64 Workload"), 1u);
    EXPECT_EQ(names.count("RO64 Idle"), 1u);
}

} // namespace
} // namespace RO64::test
