// The display-frame schedule as a pure function of the rates, and its loop against a clock the test
// moves by hand: frames skipped outside the time budget, frames abandoned for a newer workload.
#include <gtest/gtest.h>

#include <vector>

#include "renderer/workload/display_frame_schedule.h"

namespace RO64::test {
namespace {

// Runs one workload's display frames; every render takes `renderMicroseconds` of the fake clock.
struct LoopRun {
    int64_t time = 0;
    int64_t renderMicroseconds = 0;
    std::vector<DisplayFrame> rendered;
    std::vector<std::pair<uint32_t, bool>> published;
    uint32_t waitingFromPublish = UINT32_MAX; // a newer workload waits from this publish (1 = the first) on
    std::vector<uint32_t> claimed;            // interpolation targets claimed before they were drawn
    bool presentBehind = false;               // each claim finds the present side still showing the target
    uint32_t finishes = 0;

    DisplayFrameResult run(DisplayFrameSchedule& s, const SchedulePlan& plan, uint32_t viRate,
                           uint32_t targetRate, bool paused = false, float debuggerWeight = 1.0f,
                           bool multisampled = false) {
        DisplayFrameLoop loop;
        loop.multisampled = multisampled;
        loop.clock = [this] { return time; };
        loop.render = [this](const DisplayFrame& f) {
            rendered.push_back(f);
            time += renderMicroseconds;
        };
        loop.workloadWaiting = [this] { return published.size() + 1 >= waitingFromPublish; };
        loop.publish = [this](const DisplayFrame& f, bool done) { published.push_back({f.index, done}); };
        loop.claimTarget = [this](uint32_t target) {
            claimed.push_back(target);
            return presentBehind;
        };
        loop.finish = [this] { finishes++; };
        return loop.run(s, plan, viRate, targetRate, paused, debuggerWeight);
    }
};

TEST(DisplayFrameSchedule, ADisplayAtTwiceTheGameRateDrawsEveryFrameTwice) {
    DisplayFrameSchedule s;
    for (uint32_t workload = 0; workload < 3; workload++) {
        const SchedulePlan plan = s.plan(60, 120, false, true);
        EXPECT_TRUE(plan.generate);
        EXPECT_EQ(plan.displayFrames, 2u);
        EXPECT_FLOAT_EQ(plan.frameDelta, 1.0f / 120.0f);
        LoopRun run;
        const DisplayFrameResult r = run.run(s, plan, 60, 120);
        EXPECT_EQ(r.rendered, 2u);
        ASSERT_EQ(run.rendered.size(), 2u);
        // The first frame halfway from the previous game frame, drawn into the game's own target; the
        // second the game frame itself, drawn into interpolation target 0 and published.
        EXPECT_FLOAT_EQ(run.rendered[0].weights.current, 0.5f);
        EXPECT_FLOAT_EQ(run.rendered[0].weights.previous, 0.0f);
        EXPECT_FALSE(run.rendered[0].interpolationTarget);
        EXPECT_FLOAT_EQ(run.rendered[1].weights.current, 1.0f);
        EXPECT_FLOAT_EQ(run.rendered[1].weights.previous, 0.5f);
        EXPECT_TRUE(run.rendered[1].interpolationTarget);
        EXPECT_EQ(run.rendered[1].targetIndex, 0u);
        ASSERT_EQ(run.published.size(), 1u);
        EXPECT_FALSE(run.published[0].second);
        EXPECT_EQ(s.consumed, s.accumulated);
    }
}

// 144 display frames for 30 game frames: four or five per workload, repeating every five workloads
// (24 frames), and over any whole number of repeats exactly 144 / 30 per workload.
TEST(DisplayFrameSchedule, A144HzDisplayOverA30HzGameRepeatsFourAndFiveFrames) {
    DisplayFrameSchedule s;
    std::vector<uint32_t> counts;
    for (uint32_t workload = 0; workload < 50; workload++) {
        const SchedulePlan plan = s.plan(30, 144, false, true);
        LoopRun run;
        run.run(s, plan, 30, 144);
        ASSERT_EQ(run.rendered.size(), plan.displayFrames);
        counts.push_back(plan.displayFrames);
        // Successive frames step the current weight by 30 / 144 and end on the game frame or short of it.
        for (size_t j = 1; j < run.rendered.size(); j++) {
            EXPECT_NEAR(run.rendered[j].weights.current - run.rendered[j - 1].weights.current, 30.0 / 144.0,
                        1e-5);
        }
        EXPECT_LE(run.rendered.back().weights.current, 1.0f);
    }
    const std::vector<uint32_t> pattern = {4, 5, 5, 5, 5};
    for (size_t i = 0; i < counts.size(); i++) {
        EXPECT_EQ(counts[i], pattern[i % 5]) << "workload " << i;
    }
    EXPECT_EQ(s.accumulated, 144u * 50);
    EXPECT_EQ(s.consumed, 30u * 240);
}

TEST(DisplayFrameSchedule, NoTargetRateDrawsEachWorkloadOnceAndLeavesTheAccumulators) {
    DisplayFrameSchedule s;
    s.plan(30, 144, false, true);
    const uint64_t accumulated = s.accumulated;
    for (const uint32_t viRate : {0u, 20u, 60u}) {
        const SchedulePlan plan = s.plan(viRate, 0, false, true);
        EXPECT_FALSE(plan.generate);
        EXPECT_EQ(plan.displayFrames, 1u);
        EXPECT_FLOAT_EQ(plan.frameDelta, viRate != 0 ? 1.0f / float(viRate) : 1.0f / 30.0f);
        const FrameWeights w = s.weights(plan, viRate, 0, false, 0.25f);
        EXPECT_EQ(w.current, 1.0f);
        EXPECT_EQ(w.previous, 0.0f);
    }
    EXPECT_EQ(s.accumulated, accumulated);
}

TEST(DisplayFrameSchedule, WorkloadsThatCannotGenerateDrawOnceAndResetTheAccumulators) {
    const struct {
        const char* name;
        uint32_t viRate;
        uint32_t targetRate;
        bool paused;
        bool selected;
    } cases[] = {
        {"gameAsFastAsDisplay", 60, 60, false, true}, {"gameFaster", 90, 60, false, true},
        {"noGameRate", 0, 120, false, true},          {"pausedRerun", 30, 120, true, true},
        {"nothingShown", 30, 120, false, false},
    };
    for (const auto& c : cases) {
        DisplayFrameSchedule s;
        s.plan(30, 144, false, true);
        const SchedulePlan plan = s.plan(c.viRate, c.targetRate, c.paused, c.selected);
        EXPECT_FALSE(plan.generate) << c.name;
        EXPECT_EQ(plan.displayFrames, 1u) << c.name;
        EXPECT_EQ(s.accumulated, 0u) << c.name;
        EXPECT_EQ(s.scheduleTargetRate, c.targetRate) << c.name;
    }
    DisplayFrameSchedule s;
    const FrameWeights w = s.weights(s.plan(30, 120, true, true), 30, 120, true, 0.25f);
    EXPECT_FLOAT_EQ(w.current, 0.25f);
    EXPECT_FLOAT_EQ(w.previous, 0.75f);
}

TEST(DisplayFrameSchedule, ChangingTheRatesStartsTheAccumulatorsAgain) {
    DisplayFrameSchedule s;
    for (int i = 0; i < 3; i++) {
        LoopRun().run(s, s.plan(30, 144, false, true), 30, 144);
    }
    const SchedulePlan plan = s.plan(60, 120, false, true);
    EXPECT_EQ(s.accumulated, 120u);
    EXPECT_EQ(s.consumed, 0u);
    EXPECT_EQ(plan.displayFrames, 2u);
}

TEST(DisplayFrameSchedule, AWaitForThePresentSideDropsOneFrameOfTheNextWorkload) {
    DisplayFrameSchedule s;
    LoopRun().run(s, s.plan(30, 120, false, true), 30, 120);
    s.presentLagged = true;
    const SchedulePlan plan = s.plan(30, 120, false, true);
    EXPECT_EQ(plan.displayFrames, 3u);
    EXPECT_FALSE(s.presentLagged);
    EXPECT_EQ(s.consumed, 4u * 30 + 30);
}

// More consumed than accumulated (frames dropped after lags) leaves one frame instead of a count that
// wrapped around.
TEST(DisplayFrameSchedule, AnOverdrawnScheduleStillDrawsOneFrame) {
    DisplayFrameSchedule s;
    s.plan(30, 120, false, true);
    s.consumed = s.accumulated + 10000;
    const SchedulePlan plan = s.plan(30, 120, false, true);
    EXPECT_EQ(plan.displayFrames, 1u);
    const FrameWeights w = s.weights(plan, 30, 120, false, 1.0f);
    EXPECT_GE(w.current, 0.0f);
    EXPECT_LE(w.current, 1.0f);
    EXPECT_EQ(w.previous, 1.0f);
}

// A game at 30 frames per second has 33333 microseconds per frame; four display frames get a quarter
// each. Renders of 12 ms put the second frame late (skipped), the third in time, and the fourth past
// the budget once the average render is added (skipped). Skipped frames still count as consumed, and
// take no target: the frames after one are described by the table entries the present thread shows them
// under, not by their frame numbers.
TEST(DisplayFrameLoop, FramesOutsideTheTimeBudgetAreSkipped) {
    const struct {
        int64_t renderMicroseconds;
        int64_t startMicroseconds;
        std::vector<uint32_t> renderedFrames;
        std::vector<uint32_t> slotEntries;
    } cases[] = {
        {5000, 0, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {12000, 0, {0, 2}, {0, 1}},
        {1000, 40000, {0}, {0}}, // a step that starts after its budget ran out draws only its first frame
    };
    for (const auto& c : cases) {
        DisplayFrameSchedule s;
        const SchedulePlan plan = s.plan(30, 120, false, true);
        ASSERT_EQ(plan.displayFrames, 4u);
        LoopRun run;
        run.renderMicroseconds = c.renderMicroseconds;
        run.time = c.startMicroseconds;
        const DisplayFrameResult r = run.run(s, plan, 30, 120);
        std::vector<uint32_t> frames, entries;
        for (const DisplayFrame& f : run.rendered) {
            frames.push_back(f.index);
            entries.push_back(f.slotEntry(false));
        }
        EXPECT_EQ(frames, c.renderedFrames) << c.renderMicroseconds;
        EXPECT_EQ(entries, c.slotEntries) << c.renderMicroseconds;
        EXPECT_EQ(r.skipped, 4u - uint32_t(frames.size()));
        EXPECT_EQ(s.consumed, 4u * 30);
    }
}

// A newer workload waiting when a frame is published ends the workload there: the table is marked
// done and the frames not drawn are counted as consumed.
TEST(DisplayFrameLoop, ANewerWorkloadAbandonsTheRemainingFrames) {
    for (const bool multisampled : {false, true}) {
        DisplayFrameSchedule s;
        const SchedulePlan plan = s.plan(30, 150, false, true);
        ASSERT_EQ(plan.displayFrames, 5u);
        LoopRun run;
        run.waitingFromPublish = 1;
        const DisplayFrameResult r = run.run(s, plan, 30, 150, false, 1.0f, multisampled);
        // Without multisampling the first frame goes to the game's own target and is not published.
        const uint32_t rendered = multisampled ? 1 : 2;
        EXPECT_EQ(r.rendered, rendered);
        EXPECT_EQ(r.abandoned, 5 - rendered);
        ASSERT_EQ(run.published.size(), 1u);
        EXPECT_TRUE(run.published[0].second);
        EXPECT_EQ(s.consumed, 5u * 30);
        EXPECT_EQ(run.rendered[0].interpolationTarget, multisampled);
    }
}

// A present-slot table holds 17 frames: a game at 1 frame a second on a 240 Hz display gets 17 display
// frames, and the 223 beyond them count as skipped, so the next workload does not inherit them.
TEST(DisplayFrameSchedule, DisplayFramesAreCappedAtWhatATableHolds) {
    struct Case {
        uint32_t viRate, targetRate, frames, capped;
    };
    for (const Case& c :
         {Case{1, 240, 17, 223}, Case{10, 170, 17, 0}, Case{10, 180, 17, 1}, Case{2, 30, 15, 0}}) {
        SCOPED_TRACE(testing::Message() << c.viRate << " at " << c.targetRate);
        DisplayFrameSchedule s;
        const SchedulePlan plan = s.plan(c.viRate, c.targetRate, false, true);
        EXPECT_EQ(plan.displayFrames, c.frames);
        EXPECT_EQ(plan.capped, c.capped);
        LoopRun run;
        const DisplayFrameResult r = run.run(s, plan, c.viRate, c.targetRate);
        EXPECT_EQ(r.rendered, c.frames);
        EXPECT_EQ(r.skipped, c.capped);
        EXPECT_EQ(s.consumed, s.accumulated);
        // Frames beyond the cap are no frames of the table: the present side is not told to stop early.
        EXPECT_EQ(run.finishes, 0u);
        // The next workload starts level again.
        EXPECT_EQ(s.plan(c.viRate, c.targetRate, false, true).displayFrames, c.frames);
    }
}

// Every interpolation target is claimed before it is drawn; a claim that had to wait for the present
// side drops one display frame of the next workload.
TEST(DisplayFrameLoop, TargetsAreClaimedBeforeDrawingAndALateClaimDropsAFrameNext) {
    for (const bool behind : {false, true}) {
        DisplayFrameSchedule s;
        const SchedulePlan plan = s.plan(30, 120, false, true);
        ASSERT_EQ(plan.displayFrames, 4u);
        LoopRun run;
        run.presentBehind = behind;
        run.run(s, plan, 30, 120);
        EXPECT_EQ(run.claimed, (std::vector<uint32_t>{0, 1, 2}));
        EXPECT_EQ(s.presentLagged, behind);
        EXPECT_EQ(s.plan(30, 120, false, true).displayFrames, behind ? 3u : 4u);
    }
}

// Skipped frames tell the present side that no more frames come; a loop left by abandoning does not.
TEST(DisplayFrameLoop, SkippedFramesFinishTheTable) {
    DisplayFrameSchedule s;
    const SchedulePlan plan = s.plan(30, 120, false, true);
    LoopRun run;
    run.renderMicroseconds = 20000; // the first frame already takes more than the game frame
    const DisplayFrameResult r = run.run(s, plan, 30, 120);
    EXPECT_EQ(r.rendered, 1u);
    EXPECT_EQ(r.skipped, 3u);
    EXPECT_EQ(run.finishes, 1u);
}

} // namespace
} // namespace RO64::test
