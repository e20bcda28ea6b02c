// Room workload/ owns the workload processor and schedule, interpolation, debugger state, scene presets.
// It may include app/, display_list/ and framebuffer/.
//
// The workload processor: the renderer's back end for recorded frames.
//
// The state hub records each game frame into the slot of a four-slot ring at the write cursor and hands
// it over at full sync (`advanceWriteCursor`). The "RO64 Workload" thread takes slots in order, waits
// until the present side has shown what the workload follows, plans its display frames
// (display_frame_schedule.h), renders them through the host and marks the slot finished. The slot at the
// finished cursor holds the last fully processed workload and is never overwritten, so at most two
// workloads wait while one is recorded. The "RO64 Idle" thread keeps the GPU busy with a trivial
// dispatch, at most one a millisecond, while idle work is on and the processor has nothing to draw,
// without ever blocking the workload thread; while a workload waits or is drawn it sleeps on the ring.
//
// Shutdown (`stop`, also run by the destructor) ends every wait: the workload thread's waits on the ring
// and on the present side check `running` (and whether the present side is still alive), the producer's
// wait on a full ring gives up, and waiters of `waitForWorkloadId` return.
//
// Threads: the producer operations run on the graphics thread, `waitForWorkloadId` on any; the host's
// hooks run on the workload thread (render, present queries) and the idle thread (idle dispatch).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "renderer/app/gpu_timestamps.h"
#include "renderer/app/timer.h"
#include "renderer/display_list/workload.h"
#include "renderer/workload/display_frame_schedule.h"

namespace RO64 {

// What the processor needs around it. Every hook may be empty.
struct WorkloadProcessorHost {
    // The present side's progress: the last present id it completed, and whether it still runs.
    std::function<uint64_t()> presentedId;
    std::function<bool()> presentAlive;
    // The present side calls `notifyPresented` after every present and when it ends: the workload thread
    // then sleeps until told. Otherwise it looks again after 1 ms, then ever less often (up to 64 ms).
    bool presentNotifies = false;
    // First in every workload step: the frame parameters of the workload (configuration, window, rates).
    std::function<void(Workload&)> beginWorkload;
    // Display frames per second to aim for; 0 renders one display frame per workload.
    std::function<uint32_t()> targetRate;
    // The render targets are multisampled: every frame of a generating workload, the first included,
    // then goes into an interpolation target.
    std::function<bool()> multisampled;
    // The present-slot table of the workload's frames, opened once its plan is known. True when the
    // workload follows a new present request (a fresh table; the other one may still be on screen).
    std::function<bool(const Workload&, const SchedulePlan&)> openPresentTable;
    // Before interpolation target t is drawn again in a fresh table: waits while the present side still
    // shows it from the other table. True when it had to wait.
    std::function<bool(uint32_t targetIndex)> claimTarget;
    // Display frames were skipped: the present side stops waiting for them.
    std::function<void()> finishPresentTable;
    // Whether interpolated frames are forced to the current endpoints (the diagnostic switch or the
    // player's setting), for the state-change line.
    std::function<int()> endpointCurrent;
    // Whether a framebuffer the video interface shows was found in the workload.
    std::function<bool(const Workload&)> framebufferSelected;
    // Renders one display frame of a workload (on the workload thread).
    std::function<void(Workload&, const DisplayFrame&)> renderDisplayFrame;
    // Microseconds the rendering has waited for the device so far (a running total): the part of each
    // display frame's rendering that is the device's, not the workload thread's.
    std::function<int64_t()> deviceWaitMicroseconds;
    // The GPU time the device's timestamps measured around the rendering's work so far (running totals):
    // the GPU timer logs what a display frame added; a frame that added no measurement logs nothing.
    std::function<GPUTimestamps::Totals()> gpuTime;
    // A frame that went into an interpolation target is ready for the present side.
    std::function<void(const Workload&, const DisplayFrame&, bool done)> publishFrame;
    // The idle thread's trivial GPU work (with the worker lock held).
    std::function<void()> idleDispatch;
    // Microseconds of a steady clock; the workload step measures its time budget with it.
    std::function<int64_t()> clock;
};

// The player's interpolation setting as the program hands it over: 1 while interpolation is switched off
// (interpolated frames then show the current frame's positions), anything else while it is on. Written by
// whichever thread applies the setting; the workload thread copies it once per workload.
std::atomic<int32_t>& interpolationOff();

class WorkloadProcessor {
public:
    static constexpr uint32_t kSlots = 4;
    static constexpr uint64_t kTimerHistory = 120;

    WorkloadProcessor();
    ~WorkloadProcessor();
    WorkloadProcessor(const WorkloadProcessor&) = delete;
    WorkloadProcessor& operator=(const WorkloadProcessor&) = delete;

    // Starts the two threads. Once only.
    void setup(WorkloadProcessorHost host);
    // Ends both threads and releases every waiter. Safe to call twice.
    void stop();

    // Producer side (the state hub's thread).
    Workload& writeWorkload() { return workloads_[writeCursor_]; }
    // Publishes the slot at the write cursor; waits while the ring is full. False when the processor
    // stopped instead (the slot was not published).
    bool advanceWriteCursor();
    // The same without waiting: false when the ring is full.
    bool tryAdvanceWriteCursor();
    // Renders the workload in `slot` again, alone: the slots published after it are not drawn again (the
    // inspector's paused debugger holds the frame the screen showed, which need not be the latest).
    void rerunWorkload(uint32_t slot);
    uint32_t latestWorkloadIndex() const { return (writeCursor_ + kSlots - 1) % kSlots; }
    // Returns once the workload thread is outside a workload.
    void syncRenderLock();
    // Waits until every published workload has been processed and the workload thread is outside one;
    // until the producer publishes again, nothing touches the ring's workloads. False on a timeout.
    bool waitForIdle(std::chrono::milliseconds timeout);
    // Waits until the first display frame of workload `id` has been rendered, or the processor stops.
    void waitForWorkloadId(uint64_t id);
    void setIdleActive(bool active);
    // Idle-work dispatches made so far.
    uint64_t idleDispatches() const { return idleDispatches_; }

    // The present side calls this when it completed a present, so a waiting workload goes on at once.
    void notifyPresented();

    Workload& workload(uint32_t slot) { return workloads_[slot % kSlots]; }
    uint32_t readCursor() const;
    uint32_t writeCursor() const;
    uint32_t finishedCursor() const;
    uint64_t processedWorkloadId() const;
    const DisplayFrameSchedule& schedule() const { return schedule_; }
    bool running() const { return running_; }

    // Frame times in milliseconds, written by the workload thread and read for the inspector's plot: per
    // display frame the rendering's own time (less its waits for the device) and the GPU's time between
    // the timestamps around its work, per workload the pairing with the previous frame (logged by the
    // host while it renders) and the whole step.
    ProfilingTimer rendererCPUTimer{kTimerHistory};
    ProfilingTimer rendererGPUTimer{kTimerHistory};
    ProfilingTimer matchingTimer{kTimerHistory};
    ProfilingTimer workloadTimer{kTimerHistory};
    // Switches the inspector reads and writes every frame (lowest bit): draws take the uber shaders only;
    // draws taken by the uber shaders show tinted. The host reads them once per workload.
    std::atomic<uint32_t> ubershadersOnly{0};
    std::atomic<uint32_t> ubershadersVisible{0};

private:
    void workloadThread();
    void idleThread();
    bool takeSlot(uint32_t& slot);
    // Under the ring mutex: something published or handed back is waiting to be drawn.
    bool workWaiting() const { return writeCursor_ != readCursor_ || rerunSlot_ >= 0; }
    bool waitForPresent(uint64_t presentId);
    void processWorkload(uint32_t slot);
    int64_t now() const;

    std::unique_ptr<Workload[]> workloads_;
    uint32_t readCursor_ = 0;
    uint32_t writeCursor_ = 0;
    uint32_t finishedCursor_ = kSlots - 1;
    bool processing_ = false; // a taken slot is being processed
    int32_t rerunSlot_ = -1;  // a slot to be drawn again before the read cursor moves on
    mutable std::mutex ringMutex_;
    std::condition_variable ringCondition_;
    uint64_t processedWorkloadId_ = 0;
    mutable std::mutex processedMutex_;
    std::condition_variable processedCondition_;
    bool idleActive_ = false;
    std::atomic<uint64_t> idleDispatches_{0};
    std::mutex idleMutex_;
    std::condition_variable idleCondition_;
    std::mutex presentMutex_;
    std::condition_variable presentCondition_;
    std::mutex workerMutex_;
    std::mutex renderMutex_;
    std::mutex stopMutex_;
    std::atomic<bool> running_{false};
    WorkloadProcessorHost host_;
    DisplayFrameSchedule schedule_;
    // The state-change line's last printed values (workload thread).
    struct StateLine {
        bool printed = false;
        int endpointCurrent = 0;
        bool generate = false;
        uint32_t targetRate = 0;
        uint32_t viRate = 0;
        bool firstInterpolationPending = false;
        bool capPending = false; // the cap's line is still to be printed for these values
    } stateLine_;
    void noteFrameState(const Workload& w, const SchedulePlan& plan, uint32_t targetRate);
    void noteRenderedFrame(const DisplayFrame& frame);
    std::thread workloadThread_;
    std::thread idleThread_;
};

} // namespace RO64
