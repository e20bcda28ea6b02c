#include "present_queue_harness.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace RO64 {
namespace {

using namespace std::chrono_literals;
using test::QueueHarness;

// Runs `work` on another thread and fails (instead of hanging the suite) when it does not finish.
void finishesWithin(std::chrono::seconds limit, const std::function<void()>& work, const char* what) {
    auto done = std::async(std::launch::async, work);
    ASSERT_EQ(done.wait_for(limit), std::future_status::ready) << what << " did not finish";
    done.get();
}

TEST(PresentQueue, DropsEveryRequestThatHasASuccessorWaiting) {
    QueueHarness h;
    h.start();
    h.workload.setOpen(false);
    h.submit();
    h.workload.waitUntilWaiting(1); // the present thread holds the first request
    h.submit();
    const uint64_t last = h.submit();
    h.workload.setOpen(true);
    finishesWithin(
        10s, [&] { h.queue->waitForPresentId(last); }, "the newest request");
    h.queue->waitForIdle();
    EXPECT_EQ(h.queue->counters.shown, 2u);
    EXPECT_EQ(h.queue->counters.dropped, 1u);
}

TEST(PresentQueue, ProducerWaitsForAFreeEntryWithoutSpinning) {
    QueueHarness h;
    h.start();
    h.workload.setOpen(false);
    h.submit();
    h.workload.waitUntilWaiting(1);
    h.submit();
    h.submit(); // three entries wait; the fourth must wait for the first to be released
    std::atomic<bool> advanced{false};
    clockid_t producerClock{};
    std::promise<void> clockReady;
    std::thread producer([&] {
        pthread_getcpuclockid(pthread_self(), &producerClock);
        clockReady.set_value();
        h.submit();
        advanced = true;
    });
    clockReady.get_future().wait();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(advanced);
    timespec cpu{};
    clock_gettime(producerClock, &cpu);
    EXPECT_LT(cpu.tv_sec * 1000 + cpu.tv_nsec / 1000000, 100) << "the blocked producer burned CPU time";
    h.workload.setOpen(true);
    producer.join();
    EXPECT_TRUE(advanced);
    finishesWithin(
        10s, [&] { h.queue->waitForPresentId(h.lastId); }, "the last request");
}

// The producer gets an entry back only once the present thread is done reading it: not when the entry is a
// repeat present (its read cursor moved long ago), and not when the queue is stopping while the thread still
// handles the entry.
TEST(PresentQueue, AnEntryInUseIsNotReturnedToTheProducer) {
    struct Case {
        const char* name;
        // Leaves the present thread held in the workload wait on an entry that the producer's next
        // submission would reach; returns a thread to join afterwards (or none).
        std::function<std::thread(QueueHarness&)> hold;
    };
    const Case cases[] = {
        {"a repeat present being shown",
         [](QueueHarness& h) {
             h.queue->waitForPresentId(h.submit());
             h.queue->waitForIdle();
             h.workload.setOpen(false);
             PresentQueue::Entry& entry = h.queue->previousEntry();
             entry.workloadPresent = true;
             entry.presentId = ++h.lastId;
             h.queue->requestPresent();
             h.workload.waitUntilWaiting(2);
             h.submit();
             h.submit(); // the next submission would write the repeated entry
             return std::thread();
         }},
        {"a request being shown while the queue stops",
         [](QueueHarness& h) {
             h.workload.setOpen(false);
             h.submit();
             h.workload.waitUntilWaiting(1);
             h.submit();
             h.submit(); // the next submission would write the entry being shown
             return std::thread([&h] { h.queue->stop(); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueHarness h;
        h.start();
        std::thread other = c.hold(h);
        std::atomic<bool> advanced{false};
        std::thread producer([&] {
            h.submit();
            advanced = true;
        });
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(advanced) << "the producer took an entry the present thread still reads";
        h.workload.setOpen(true);
        producer.join();
        if (other.joinable()) {
            other.join();
        }
        EXPECT_TRUE(advanced);
    }
}

TEST(PresentQueue, ThinsRequestsToTheTargetRate) {
    struct Case {
        uint32_t target, vi;
        const char* pattern; // per request: s shown, d dropped
    };
    const Case cases[] = {
        {30, 60, "sdsdsdsd"}, {45, 60, "sdsssdss"}, {60, 60, "ssssssss"}, {0, 60, "ssssssss"}};
    for (const Case& c : cases) {
        QueueHarness h;
        h.setRates(RefreshRateMode::Manual, c.target, c.vi);
        h.start();
        std::string seen;
        for (size_t i = 0; i < std::strlen(c.pattern); ++i) {
            const uint64_t before = h.queue->counters.shown;
            h.queue->waitForPresentId(h.submit());
            h.queue->waitForIdle();
            seen += h.queue->counters.shown > before ? 's' : 'd';
        }
        EXPECT_EQ(seen, c.pattern) << c.target << " of " << c.vi;
        EXPECT_EQ(h.queue->counters.thinned, uint64_t(std::count(seen.begin(), seen.end(), 'd')));
    }
}

TEST(PresentQueue, RepeatPresentsAreNeverThinned) {
    QueueHarness h;
    h.setRates(RefreshRateMode::Manual, 30, 60);
    h.start();
    h.queue->waitForPresentId(h.submit());
    h.queue->waitForIdle();
    for (int i = 0; i < 3; ++i) {
        PresentQueue::Entry& entry = h.queue->previousEntry();
        entry.workloadPresent = true;
        entry.presentId = ++h.lastId;
        h.queue->requestPresent();
        finishesWithin(
            10s, [&] { h.queue->waitForPresentId(h.lastId); }, "a repeat present");
        h.queue->waitForIdle();
    }
    EXPECT_EQ(h.queue->counters.shown, 4u);
    // A repeat present does not release its entry again: the ring still takes three new requests.
    for (int i = 0; i < 3; ++i) {
        h.submit();
    }
    finishesWithin(
        10s, [&] { h.queue->waitForPresentId(h.lastId); }, "requests after repeats");
}

TEST(PresentQueue, MinimisedWindowDropsButCompletes) {
    QueueHarness h;
    h.swapChain->requestSize(0, 0);
    h.start();
    for (int i = 0; i < 3; ++i) {
        finishesWithin(
            10s, [&] { h.queue->waitForPresentId(h.submit()); }, "a request while minimised");
    }
    h.queue->waitForIdle();
    EXPECT_EQ(h.queue->counters.shown, 0u);
    EXPECT_EQ(h.queue->counters.framesDrawn, 0u);
}

TEST(PresentQueue, FailedAcquireCompletesAndTheNextRequestResizesFirst) {
    QueueHarness h;
    h.swapChain->failAcquires = 1;
    h.start();
    finishesWithin(
        10s, [&] { h.queue->waitForPresentId(h.submit()); }, "the request whose acquire failed");
    h.queue->waitForIdle();
    EXPECT_EQ(h.queue->counters.framesDrawn, 0u);
    const uint64_t resizes = h.queue->counters.resizes;
    h.queue->waitForPresentId(h.submit());
    h.queue->waitForIdle();
    EXPECT_EQ(h.queue->counters.resizes, resizes + 1);
    EXPECT_EQ(h.queue->counters.framesDrawn, 1u);
    EXPECT_EQ(h.swapChain->lastPresented(), 0);
}

// The display's rate follows the window to another output: it is read again when the window moved, and
// only then.
TEST(PresentQueue, AWindowMoveReadsTheNewOutputsRate) {
    QueueHarness h;
    h.start();
    const auto presentAndRate = [&] {
        h.queue->waitForPresentId(h.submit());
        h.queue->waitForIdle();
        SharedLock lock(h.shared);
        return h.shared.displayRefreshRate;
    };
    h.window.outputRate = 75;
    h.window.moved = true;
    EXPECT_EQ(presentAndRate(), 75u);
    h.window.outputRate = 144;
    EXPECT_EQ(presentAndRate(), 75u) << "read again without a move";
    h.window.moved = true;
    EXPECT_EQ(presentAndRate(), 144u);
}

TEST(PresentQueue, MarkedFramebufferWithAnEmptySequenceStillCompletes) {
    QueueHarness h;
    RenderTarget target(0x1000, TargetUsage::Color, {}, false);
    {
        RenderWorkerExecution execution(h.worker.get());
        target.resize(h.worker.get(), 16, 12);
    }
    h.shared.framebuffers[0x1000] = {&target, true};
    h.shared.tableInUse().reset(0);
    h.start();
    finishesWithin(
        10s, [&] { h.queue->waitForPresentId(h.submit(0x1000)); }, "the empty sequence");
    h.queue->waitForIdle();
    std::lock_guard lock(h.shared.presentSlotMutex);
    EXPECT_EQ(h.shared.tableInUse().consumedCount, h.shared.tableInUse().totalCount);
}

// Shows `target` as the framebuffer at 0x1000, with `count` presentation targets for its sequences.
void showWithPresentationTargets(QueueHarness& h, RenderTarget& target, int count) {
    RenderWorkerExecution execution(h.worker.get());
    target.resize(h.worker.get(), 16, 12);
    for (int i = 0; i < count; ++i) {
        h.shared.presentationTargets.push_back(
            std::make_unique<RenderTarget>(0, TargetUsage::Color, rhi::RenderMultisampling{}, false));
        h.shared.presentationTargets.back()->resize(h.worker.get(), 16, 12);
    }
    h.shared.framebuffers[0x1000] = {&target, true};
}

TEST(PresentQueue, SequenceShowsRenderedFramesAndEndsEarlyWhenFinished) {
    QueueHarness h;
    RenderTarget target(0x1000, TargetUsage::Color, {}, false);
    showWithPresentationTargets(h, target, 3);
    h.shared.tableInUse().reset(4); // the real frame and three more planned
    h.start();
    const uint64_t id = h.submit(0x1000);
    finishesWithin(
        10s, [&] { h.queue->waitForPresentId(id); }, "the first frame");
    // The workload thread renders one frame, then finishes the sequence short.
    {
        std::lock_guard lock(h.shared.presentSlotMutex);
        h.shared.tableInUse().renderedCount = 1;
    }
    h.shared.presentSlotCondition.notify_all();
    {
        std::lock_guard lock(h.shared.presentSlotMutex);
        h.shared.tableInUse().finished = true;
    }
    h.shared.presentSlotCondition.notify_all();
    finishesWithin(
        10s, [&] { h.queue->waitForIdle(); }, "the shortened sequence");
    EXPECT_EQ(h.queue->counters.framesDrawn, 2u);
    std::lock_guard lock(h.shared.presentSlotMutex);
    EXPECT_EQ(h.shared.tableInUse().consumedCount, 4u);
}

// Frame w of a sequence shows presentation target w - 1 after the framebuffer's own target, or target w when
// every frame is in one (the framebuffers' targets are multisampled and shown resolved). A sequence shows
// the frames rendered before it finished; one that finished before its first frame shows the framebuffer.
TEST(PresentQueue, SequenceFramesShowTheirPresentationTargets) {
    struct Case {
        bool allInTargets;
        uint32_t rendered;
        uint32_t drawn;
    };
    for (const Case c : {Case{false, 1, 2}, Case{true, 1, 1}, Case{true, 2, 2}, Case{true, 0, 1}}) {
        SCOPED_TRACE(testing::Message()
                     << "all in targets " << c.allInTargets << ", " << c.rendered << " rendered");
        QueueHarness h;
        RenderTarget target(0x1000, TargetUsage::Color, {}, false);
        showWithPresentationTargets(h, target, 2);
        PresentSlotTable& table = h.shared.tableInUse();
        table.reset(2);
        table.allInTargets = c.allInTargets;
        table.renderedCount = c.rendered;
        table.finished = true;
        h.start();
        const uint64_t id = h.submit(0x1000);
        finishesWithin(
            10s, [&] { h.queue->waitForPresentId(id); }, "the sequence");
        h.queue->waitForIdle();
        EXPECT_EQ(h.queue->counters.framesDrawn, c.drawn);
        std::lock_guard lock(h.shared.presentSlotMutex);
        EXPECT_EQ(table.consumedCount, 2u);
    }
}

TEST(PresentQueue, DiscardingTargetsWaitsForThePresentThreadWithoutTheSharedMutex) {
    // The workload side must wait for the present thread to consume the table in use before it discards
    // targets; the present thread needs the shared mutex before it consumes anything.
    QueueHarness h;
    h.shared.tableInUse().reset(1);
    h.shared.tableInUse().renderedCount = 1;
    h.start();
    auto discard = std::async(std::launch::async, [&] {
        {
            SharedLock lock(h.shared);
            h.shared.discardFramebuffers = true;
        }
        h.shared.applyConfigurationForWorkload();
    });
    std::this_thread::sleep_for(50ms);
    finishesWithin(
        10s, [&] { h.queue->waitForPresentId(h.submit()); }, "the present during a discard");
    ASSERT_EQ(discard.wait_for(10s), std::future_status::ready) << "the discard never saw the consumption";
    SharedLock lock(h.shared);
    EXPECT_TRUE(h.shared.configurationApplied);
    EXPECT_FALSE(h.shared.discardFramebuffers);
}

} // namespace
} // namespace RO64
