// The workload side of the two present-slot tables against a present side played by the test: which table
// a workload's frames go to, when the workload thread waits for the present thread before drawing into a
// presentation target again, and that every such wait also ends when the workload side stops or the
// present thread has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "renderer/present/shared_queue_resources.h"

namespace RO64 {
namespace {

using namespace std::chrono_literals;

struct Tables {
    SharedQueueResources shared;
    uint64_t lastPresentId = 0;
    std::atomic<bool> keep{true};
    SharedQueueResources::KeepWaiting keepWaiting = [this] { return keep.load(); };

    Tables() { shared.presentRunning = true; }
    PresentSlotTable& other() { return shared.presentSlotTables[shared.presentSlotIndex ^ 1]; }
    bool open(uint64_t presentId, bool generate, uint32_t frames, uint64_t workloadId = 1) {
        return shared.openPresentTable(presentId, lastPresentId, generate, frames, workloadId, keepWaiting);
    }
    // The present thread shows one more frame of `table`.
    void consume(PresentSlotTable& table, uint32_t count) {
        {
            std::lock_guard lock(shared.presentSlotMutex);
            table.consumedCount = count;
        }
        shared.presentSlotCondition.notify_all();
    }
};

// Runs `f` on another thread and says whether it is still blocked after a while.
template <typename F> bool blocks(std::future<F>& future) {
    return future.wait_for(100ms) == std::future_status::timeout;
}

TEST(PresentSlotTables, ANewPresentIdMovesToTheOtherTableAndTheSameIdReusesIt) {
    Tables t;
    ASSERT_TRUE(t.open(5, true, 3, 7));
    EXPECT_EQ(t.shared.presentSlotIndex, 1u);
    EXPECT_EQ(t.shared.tableInUse().totalCount, 3u);
    EXPECT_EQ(t.shared.tableInUse().workloadId, 7u);
    t.shared.publishPresentationFrame(false);
    EXPECT_EQ(t.shared.tableInUse().renderedCount, 1u);
    // No present request since: the same table, reset for the next workload.
    EXPECT_FALSE(t.open(5, false, 1, 8));
    EXPECT_EQ(t.shared.presentSlotIndex, 1u);
    EXPECT_EQ(t.shared.tableInUse().renderedCount, 0u);
    EXPECT_EQ(t.shared.tableInUse().workloadId, 8u);
    EXPECT_TRUE(t.open(6, true, 2, 9));
    EXPECT_EQ(t.shared.presentSlotIndex, 0u);
}

TEST(PresentSlotTables, PublishingCountsFramesAndDoneEndsTheSequence) {
    Tables t;
    t.open(1, true, 4);
    t.shared.publishPresentationFrame(false);
    EXPECT_FALSE(t.shared.tableInUse().finished);
    t.shared.publishPresentationFrame(true);
    EXPECT_EQ(t.shared.tableInUse().renderedCount, 2u);
    EXPECT_TRUE(t.shared.tableInUse().finished);
    t.open(2, true, 4);
    t.shared.finishPresentTable();
    EXPECT_TRUE(t.shared.tableInUse().finished);
    EXPECT_EQ(t.shared.tableInUse().renderedCount, 0u);
}

// A presentation target is drawn again only once the present thread has shown it from the other table.
TEST(PresentSlotTables, ClaimingATargetWaitsWhileTheOtherTableStillShowsIt) {
    Tables t;
    t.open(1, true, 4);
    for (int i = 0; i < 3; i++) {
        t.shared.publishPresentationFrame(false);
    }
    PresentSlotTable& shown = t.shared.tableInUse();
    t.consume(shown, 1); // presentation target 0 shown, 1 and 2 not yet
    t.open(2, true, 4);
    EXPECT_FALSE(t.shared.claimPresentationTarget(0, t.keepWaiting)) << "target 0 was already shown";
    EXPECT_FALSE(t.shared.claimPresentationTarget(3, t.keepWaiting)) << "target 3 was never drawn";
    auto claim =
        std::async(std::launch::async, [&] { return t.shared.claimPresentationTarget(1, t.keepWaiting); });
    EXPECT_TRUE(blocks(claim));
    t.consume(shown, 2);
    ASSERT_EQ(claim.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(claim.get()) << "the claim had to wait";
}

// The present thread moving on to a newer table gives up the other one's frames, so a claim on them ends.
TEST(PresentSlotTables, ThePresentThreadTakingTheNewTableReleasesTheOldOne) {
    Tables t;
    t.open(1, true, 3);
    t.shared.publishPresentationFrame(false);
    t.shared.publishPresentationFrame(false);
    t.open(2, true, 3);
    auto claim =
        std::async(std::launch::async, [&] { return t.shared.claimPresentationTarget(1, t.keepWaiting); });
    EXPECT_TRUE(blocks(claim));
    EXPECT_EQ(&t.shared.takeTableForPresent(), &t.shared.tableInUse());
    ASSERT_EQ(claim.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(t.other().consumedCount, 2u);
}

// Reusing the table of the same present id waits while the present thread is in the middle of it.
TEST(PresentSlotTables, ReusingATableWaitsUntilThePresentThreadIsThroughIt) {
    Tables t;
    t.open(1, true, 3);
    t.shared.publishPresentationFrame(false);
    t.shared.publishPresentationFrame(false);
    PresentSlotTable& table = t.shared.tableInUse();
    t.consume(table, 1);
    auto reuse = std::async(std::launch::async, [&] { return t.open(1, true, 3); });
    EXPECT_TRUE(blocks(reuse));
    t.consume(table, 2);
    ASSERT_EQ(reuse.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(reuse.get());
}

// Neither wait outlives the workload side's shutdown or the present thread.
TEST(PresentSlotTables, WaitsEndWhenTheWorkloadSideStopsOrThePresentThreadEnded) {
    enum class End { WorkloadStops, PresentEnds };
    enum class Wait { Claim, Reuse, Discard };
    for (const End end : {End::WorkloadStops, End::PresentEnds}) {
        for (const Wait wait : {Wait::Claim, Wait::Reuse, Wait::Discard}) {
            SCOPED_TRACE(testing::Message() << "end " << int(end) << " wait " << int(wait));
            Tables t;
            t.open(1, true, 3);
            t.shared.publishPresentationFrame(false);
            t.shared.publishPresentationFrame(false);
            t.consume(t.shared.tableInUse(), 1);
            // A resize waits for the table in use before it discards the targets.
            t.shared.swapChainResized = wait == Wait::Discard;
            auto waiting = std::async(std::launch::async, [&] {
                if (wait == Wait::Claim) {
                    t.open(2, true, 3);
                    t.shared.claimPresentationTarget(1, t.keepWaiting);
                } else if (wait == Wait::Reuse) {
                    t.open(1, true, 3);
                } else {
                    t.shared.applyConfigurationForWorkload(t.keepWaiting);
                }
            });
            EXPECT_TRUE(blocks(waiting));
            if (end == End::WorkloadStops) {
                t.keep = false;
            } else {
                t.shared.notePresentEnded();
            }
            ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
            // Targets go only once nobody can still show them.
            EXPECT_EQ(t.shared.swapChainResized, wait == Wait::Discard && end == End::WorkloadStops);
        }
    }
}

// The present thread's progress reaches the workload side's listener, in order and at its end.
TEST(PresentSlotTables, PresentProgressCallsTheListener) {
    Tables t;
    std::vector<uint64_t> seen;
    t.shared.presentListener = [&] { seen.push_back(t.shared.presentedId); };
    t.shared.notePresented(3);
    t.shared.notePresented(2); // a late completion never moves the id back
    t.shared.notePresentEnded();
    EXPECT_EQ(seen, (std::vector<uint64_t>{3, 3, 3}));
    EXPECT_FALSE(t.shared.presentRunning);
}

} // namespace
} // namespace RO64
