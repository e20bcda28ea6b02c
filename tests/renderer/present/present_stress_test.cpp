// Producer, present thread, a workload side and teardown all at once, for ThreadSanitizer.
#include "present_queue_harness.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace RO64 {
namespace {

// The body holds no expectations: a round passes when both joins return, and races are left to the
// sanitizer to report. The four rounds differ in random seed and in running time, 20, 40, 60 and
// 80 ms, so the stop lands at different points of the work.
TEST(PresentQueueStress, ProducerWorkloadAndTeardownRace) {
    for (int round = 0; round < 4; ++round) {
        test::QueueHarness h;
        h.setRates(RefreshRateMode::Manual, 45, 60);
        h.start();
        std::atomic<bool> stop{false};
        std::thread workload([&] {
            std::mt19937 random(round);
            while (!stop) {
                {
                    // Reset, counts and the finished flag change under one lock, so a reader
                    // holding the mutex sees a complete sequence of 0 to 2 frames, never a fresh
                    // total beside an old rendered count.
                    std::lock_guard lock(h.shared.presentSlotMutex);
                    PresentSlotTable& table = h.shared.tableInUse();
                    table.reset(random() % 3);
                    table.renderedCount = table.totalCount;
                    table.finished = true;
                }
                h.shared.presentSlotCondition.notify_all();
                if (random() % 4 == 0) {
                    {
                        SharedLock lock(h.shared);
                        h.shared.discardFramebuffers = true;
                    }
                    h.shared.applyConfigurationForWorkload();
                }
                std::this_thread::yield();
            }
        });
        std::thread producer([&] {
            for (int i = 0; i < 200 && !stop; ++i) {
                h.submit(0x1000 + (i % 3) * 0x100);
                if (i % 7 == 0) {
                    h.queue->showRAMFramebuffers.exchange(i % 2 == 0);
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + round * 20));
        // Teardown while the producer may still be queueing: the queue stops, the producer's waits end.
        h.queue->stop();
        stop = true;
        producer.join();
        h.queue->waitForPresentId(UINT64_MAX); // returns at once once stopped
        {
            std::lock_guard lock(h.shared.presentSlotMutex);
            // The workload thread may be waiting in applyConfigurationForWorkload for shown
            // frames. Marking the rendered ones as consumed and then notifying lets that wait end,
            // which the join below depends on.
            h.shared.tableInUse().consumedCount = h.shared.tableInUse().renderedCount;
        }
        h.shared.presentSlotCondition.notify_all();
        workload.join();
    }
}

} // namespace
} // namespace RO64
