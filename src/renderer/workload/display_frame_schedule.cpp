/*
 * Plans how many display frames a workload gets, weighs each between two game frames, and runs
 * them against the clock. `plan` comes first and adds to `accumulated`; `run` then reads the
 * weights for a frame before consuming it, since the weights follow from the accumulators as they
 * stand. A wait for the present side during `run` is remembered in the schedule and costs a later
 * plan one frame.
 */
#include "renderer/workload/display_frame_schedule.h"

#include <algorithm>

namespace RO64 {

void DisplayFrameSchedule::remember(uint32_t viRate, uint32_t targetRate) {
    accumulated = consumed = 0;
    scheduleViRate = viRate;
    scheduleTargetRate = targetRate;
}

SchedulePlan DisplayFrameSchedule::plan(uint32_t viRate, uint32_t targetRate, bool paused,
                                        bool framebufferSelected) {
    SchedulePlan p;
    if (targetRate != 0) {
        p.generate = viRate != 0 && !paused && viRate < targetRate && framebufferSelected;
    }
    if (p.generate) {
        // A remainder counted in the old rates means nothing in the new ones, so a change of
        // either rate starts both accumulators at 0.
        if (viRate != scheduleViRate || targetRate != scheduleTargetRate) {
            remember(viRate, targetRate);
        }
        accumulated += targetRate;
        // More consumed than accumulated (frames dropped after a lag) leaves one frame, never a wrapped
        // count.
        const uint64_t ahead = accumulated > consumed ? accumulated - consumed : 0;
        // The division's remainder stays in the accumulators for later workloads: at 144 and 30,
        // 144 / 30 gives 4 frames and leaves 24, then 168 / 30 gives 5.
        const uint64_t frames = std::max<uint64_t>(1, ahead / viRate);
        p.displayFrames = uint32_t(std::min<uint64_t>(frames, kMaxDisplayFrames));
        p.capped = uint32_t(frames - p.displayFrames);
        // At 240 and 1, 240 frames become 17 and the other 223 are consumed here, or the next plan
        // would ask for them again.
        consumed += uint64_t(p.capped) * viRate;
        // The flag stays set until a plan has a frame to spare; the dropped one is consumed but
        // not counted in `capped`.
        if (p.displayFrames > 1 && presentLagged) {
            consumed += viRate;
            p.displayFrames -= 1;
            presentLagged = false;
        }
        p.frameDelta = 1.0f / float(targetRate);
        return p;
    }
    // Pausing or losing the framebuffer clears the accumulators, so interpolation starts afresh
    // afterwards; a target of 0 leaves them alone.
    if (targetRate != 0) {
        remember(viRate, targetRate);
    }
    p.displayFrames = 1;
    p.frameDelta = viRate != 0 ? 1.0f / float(viRate) : 1.0f / 30.0f;
    return p;
}

FrameWeights DisplayFrameSchedule::weights(const SchedulePlan& plan, uint32_t viRate, uint32_t targetRate,
                                           bool paused, float debuggerWeight) const {
    FrameWeights w;
    if (plan.generate) {
        // Signed: the accumulators may stand either way round.
        const double acc = double(accumulated), con = double(consumed), target = double(targetRate);
        // At 120 and 60, the first frame (accumulated 120, consumed 0) gets current 0.5 and
        // previous 0, the second (consumed 60) gets 1 and 0.5: `previous` is where the display
        // frame before stood, so the two need not add up to 1.
        const double end = con + double(viRate);
        w.current = float(std::clamp((end + target - acc) / target, 0.0, 1.0));
        w.previous = float(std::clamp((target + con - acc) / target, 0.0, 1.0));
    } else if (paused) {
        w.current = debuggerWeight;
        w.previous = 1.0f - debuggerWeight;
    }
    return w;
}

DisplayFrameResult DisplayFrameLoop::run(DisplayFrameSchedule& schedule, const SchedulePlan& plan,
                                         uint32_t viRate, uint32_t targetRate, bool paused,
                                         float debuggerWeight) {
    DisplayFrameResult result;
    result.skipped = plan.capped;
    // One game frame's worth of time; signed so that a late start leaves nothing rather than wrapping.
    const int64_t budget = viRate != 0 ? 1000000 / int64_t(viRate) : 0;
    const int64_t start = clock ? clock() : 0;
    // Time spent before the loop counts against the budget: at 60 a start of 4666 leaves 12000 of
    // 16666 microseconds, 6000 for each of two frames.
    const int64_t remaining = std::max<int64_t>(budget - start, 0);
    const int64_t perFrame = remaining / int64_t(plan.displayFrames);
    int64_t renderTotal = 0;
    uint32_t target = 0;
    auto stopped = [&](uint32_t j) {
        if (keepGoing && !keepGoing()) {
            result.abandoned = plan.displayFrames - j;
            return true;
        }
        return false;
    };
    for (uint32_t j = 0; j < plan.displayFrames; j++) {
        if (j > 0 && stopped(j)) {
            return result;
        }
        if (j > 0 && budget != 0) {
            const int64_t elapsed = clock() - start;
            const int64_t average = result.rendered > 0 ? renderTotal / result.rendered : 0;
            // Skipped when running behind its even share, or when a frame of average cost would
            // end past the budget. Frame 0 is never tested.
            if (elapsed > int64_t(j) * perFrame || average + elapsed > remaining) {
                result.skipped++;
                if (plan.generate) {
                    // Consuming the skipped frame moves the next one's weights on to its own
                    // moment.
                    schedule.consume(viRate);
                }
                continue;
            }
        }
        DisplayFrame frame;
        frame.index = j;
        frame.weights = schedule.weights(plan, viRate, targetRate, paused, debuggerWeight);
        if (plan.generate && (multisampled || j > 0)) {
            frame.interpolationTarget = true;
            frame.targetIndex = target++;
            if (claimTarget && claimTarget(frame.targetIndex)) {
                schedule.presentLagged = true;
            }
            // Asked again because `claimTarget` may have waited long enough for the answer to
            // change.
            if (stopped(j)) {
                return result;
            }
        }
        const int64_t before = clock ? clock() : 0;
        if (render) {
            render(frame);
        }
        bool leave = false;
        // Only a frame in an interpolation target can end the loop early for a newer workload, and
        // only while others remain. `leave` delays the return so that this frame is still consumed
        // and counted.
        if (frame.interpolationTarget) {
            const bool done = j + 1 < plan.displayFrames && workloadWaiting && workloadWaiting();
            if (publish) {
                publish(frame, done);
            }
            if (done) {
                result.abandoned = plan.displayFrames - j - 1;
                schedule.consume(viRate, result.abandoned);
                leave = true;
            }
        }
        if (plan.generate) {
            schedule.consume(viRate);
        }
        result.rendered++;
        renderTotal += (clock ? clock() : 0) - before;
        if (leave) {
            return result;
        }
    }
    // `skipped` began at `capped`, so frames lost to the cap alone do not call `finish`.
    if (result.skipped > plan.capped && finish) {
        finish();
    }
    return result;
}

} // namespace RO64
