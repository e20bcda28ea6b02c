// How many display frames one game frame gets, and with which interpolation weights.
//
// The game produces frames at `viRate` per second; the display wants `targetRate`. When the display is
// faster, each workload is drawn several times (interpolated), and two accumulators keep the count
// right over time: `accumulated` grows by `targetRate` per generating workload and `consumed` by `viRate`
// per display frame drawn, skipped, abandoned or dropped. A workload gets (accumulated - consumed) /
// viRate display frames, at least one. With a target of 120 and a game at 60, every workload gets two;
// with 144 and 30, four or five in a repeating pattern.
//
// `DisplayFrameLoop` runs the display frames of one workload against a time budget of one game frame:
// a display frame whose predicted end falls outside the budget is skipped, and the rest are abandoned as
// soon as a newer workload waits. Time comes from a clock the caller gives, so tests drive it by hand.
//
// Plain values; used by the workload thread only.
#pragma once

#include <cstdint>
#include <functional>

namespace RO64 {

struct SchedulePlan {
    bool generate = false;      // interpolated frames are produced
    uint32_t displayFrames = 1; // at least 1, at most kMaxDisplayFrames
    float frameDelta = 0.0f;    // seconds per display frame
    uint32_t capped = 0;        // display frames beyond the cap, counted as skipped
};

struct FrameWeights {
    float current = 1.0f;
    float previous = 0.0f;
};

class DisplayFrameSchedule {
public:
    // A present-slot table has room for this many frames of one workload; a very slow game on a fast
    // display (1 frame a second at 240 Hz) would otherwise ask for hundreds of full-size targets. The
    // frames beyond it are consumed as skipped ones, so the accumulators stay in step.
    static constexpr uint32_t kMaxDisplayFrames = 17;

    // Plans the display frames of one workload. `framebufferSelected`: a framebuffer the VI shows was
    // found in the workload (interpolation needs one).
    SchedulePlan plan(uint32_t viRate, uint32_t targetRate, bool paused, bool framebufferSelected);

    // Weights of the next display frame of a generating workload (from the accumulators as they stand),
    // or of a non-generating one (1 and 0; the inspector's weight for a paused rerun).
    FrameWeights weights(const SchedulePlan& plan, uint32_t viRate, uint32_t targetRate, bool paused,
                         float debuggerWeight) const;

    // A display frame of a generating workload was drawn, skipped or abandoned.
    void consume(uint32_t viRate, uint32_t frames = 1) { consumed += uint64_t(viRate) * frames; }

    uint64_t accumulated = 0;
    uint64_t consumed = 0;
    uint32_t scheduleViRate = 0;
    uint32_t scheduleTargetRate = 0;
    bool presentLagged = false; // the previous workload had to wait for the present thread

private:
    void remember(uint32_t viRate, uint32_t targetRate);
};

// What one workload's display frames did.
struct DisplayFrameResult {
    uint32_t rendered = 0;
    uint32_t skipped = 0;
    uint32_t abandoned = 0;
};

// One display frame as the loop hands it to the renderer.
struct DisplayFrame {
    uint32_t index = 0; // j, 0 .. displayFrames - 1
    FrameWeights weights;
    bool interpolationTarget = false; // drawn into an interpolation target (published to the present side)
    uint32_t targetIndex = 0;         // which one, when it is

    // The present-slot table entry that describes this frame, the number the present thread shows it
    // under: 0 for the game framebuffer's target, else the interpolation target's, one up when the game
    // framebuffer's target comes first (without multisampling). Skipped frames take no target, so this is
    // not `index`.
    uint32_t slotEntry(bool multisampled) const {
        return !interpolationTarget ? 0 : multisampled ? targetIndex : targetIndex + 1;
    }
};

struct DisplayFrameLoop {
    // Microseconds since the workload step began.
    std::function<int64_t()> clock;
    std::function<void(const DisplayFrame&)> render;
    // True when a newer workload waits in the ring.
    std::function<bool()> workloadWaiting;
    // The frame went into an interpolation target; `done` marks the table finished early.
    std::function<void(const DisplayFrame&, bool done)> publish;
    // Called before a frame is drawn into interpolation target `targetIndex`, so the present side can be
    // waited for while it still shows that target; returns true when it had to be waited for.
    std::function<bool(uint32_t targetIndex)> claimTarget;
    // Frames were skipped and the loop did not end by abandoning: the present side stops waiting for them.
    std::function<void()> finish;
    // False once the frames still to be drawn are not wanted (the processor stops): the loop ends before
    // the next frame, or after the present side's wait it ended, and abandons the rest.
    std::function<bool()> keepGoing;
    bool multisampled = false;

    DisplayFrameResult run(DisplayFrameSchedule& schedule, const SchedulePlan& plan, uint32_t viRate,
                           uint32_t targetRate, bool paused, float debuggerWeight);
};

} // namespace RO64
