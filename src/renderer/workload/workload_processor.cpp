/*
 * Runs recorded frames through a ring of slots with two threads of its own. Publishing moves the
 * write cursor, `takeSlot` moves the read cursor, and the finished cursor follows once a workload
 * is drawn; the ring mutex guards these changes along with the rerun request and `processing_`.
 * Between taking and finishing, the workload thread waits for the present side, then builds a
 * `DisplayFrameLoop` whose hooks call back into the host for the display frames. Processed ids,
 * the idle switch and presents have a mutex and condition apiece, and `stop` has to wake the
 * waiters of them all.
 */
#include "renderer/workload/workload_processor.h"

#include <algorithm>

#include <pthread.h>

#include <chrono>
#include <cstdio>

namespace RO64 {

namespace {

// Linux accepts at most 15 characters and a terminator; a longer name is refused, and the result
// is not looked at here. "RO64 Workload" takes 13.
void nameThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

} // namespace

std::atomic<int32_t>& interpolationOff() {
    static std::atomic<int32_t> value{0};
    return value;
}

WorkloadProcessor::WorkloadProcessor() : workloads_(std::make_unique<Workload[]>(kSlots)) {
    for (uint32_t i = 0; i < kSlots; i++) {
        workloads_[i].begin(0);
    }
}

WorkloadProcessor::~WorkloadProcessor() {
    stop();
}

void WorkloadProcessor::setup(WorkloadProcessorHost host) {
    host_ = std::move(host);
    // Set before the threads start, since both loops test it at once and would end immediately on
    // false. `host_` is filled first for the same reason: the threads read it without a lock.
    running_ = true;
    workloadThread_ = std::thread([this] { workloadThread(); });
    idleThread_ = std::thread([this] { idleThread(); });
}

// Must not be called on either of the two threads, and so not from a host hook they run, because a
// thread cannot join itself.
void WorkloadProcessor::stop() {
    // Keeps two callers from joining the same thread at once: the second waits here and then finds
    // nothing left to join.
    std::lock_guard stopLock(stopMutex_);
    running_ = false;
    // Each notification under its mutex, so a waiter between its test and its wait cannot miss it.
    for (auto [mutex, condition] :
         {std::pair{&ringMutex_, &ringCondition_}, std::pair{&idleMutex_, &idleCondition_},
          std::pair{&presentMutex_, &presentCondition_}}) {
        std::lock_guard lock(*mutex);
        condition->notify_all();
    }
    if (workloadThread_.joinable()) {
        workloadThread_.join();
    }
    if (idleThread_.joinable()) {
        idleThread_.join();
    }
    // Callers of `waitForWorkloadId` are woken for shutdown only now, after both threads have
    // ended.
    std::lock_guard lock(processedMutex_);
    processedCondition_.notify_all();
}

int64_t WorkloadProcessor::now() const {
    if (host_.clock) {
        return host_.clock();
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t WorkloadProcessor::readCursor() const {
    std::lock_guard lock(ringMutex_);
    return readCursor_;
}

uint32_t WorkloadProcessor::writeCursor() const {
    std::lock_guard lock(ringMutex_);
    return writeCursor_;
}

uint32_t WorkloadProcessor::finishedCursor() const {
    std::lock_guard lock(ringMutex_);
    return finishedCursor_;
}

uint64_t WorkloadProcessor::processedWorkloadId() const {
    std::lock_guard lock(processedMutex_);
    return processedWorkloadId_;
}

bool WorkloadProcessor::tryAdvanceWriteCursor() {
    std::lock_guard lock(ringMutex_);
    const uint32_t next = (writeCursor_ + 1) % kSlots;
    // With write at 0 and finished at 3, two publishes move write to 1 and then 2. If nothing
    // finishes meanwhile, a third is refused because 3 is the finished slot: slots 0 and 1 hold
    // published work and 2 stays with the producer.
    if (next == finishedCursor_) {
        return false;
    }
    writeCursor_ = next;
    ringCondition_.notify_all();
    return true;
}

bool WorkloadProcessor::advanceWriteCursor() {
    // The workload thread may itself wait a long time (for a present that a minimised window holds back),
    // so the producer sleeps until a slot is finished instead of spinning.
    std::unique_lock lock(ringMutex_);
    ringCondition_.wait(lock, [&] { return (writeCursor_ + 1) % kSlots != finishedCursor_ || !running_; });
    const uint32_t next = (writeCursor_ + 1) % kSlots;
    // Tested again because the wait also ends at shutdown: a ring that is still full gives up, one
    // with room publishes even then.
    if (next == finishedCursor_) {
        return false;
    }
    writeCursor_ = next;
    ringCondition_.notify_all();
    return true;
}

// There is room for one request: a second call before the thread picks up the first replaces it.
void WorkloadProcessor::rerunWorkload(uint32_t slot) {
    std::lock_guard lock(ringMutex_);
    rerunSlot_ = int32_t(slot % kSlots);
    ringCondition_.notify_all();
}

void WorkloadProcessor::syncRenderLock() {
    // The workload thread holds this mutex from before its wait for the present side until the
    // workload is finished, so this can block for as long as that wait. It is released at once,
    // and the next workload may start right after.
    std::lock_guard lock(renderMutex_);
}

bool WorkloadProcessor::waitForIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(ringMutex_);
    // Shutdown satisfies the test as well, so true can also mean that the processor stopped with
    // work left in the ring.
    return ringCondition_.wait_for(lock, timeout,
                                   [&] { return (!workWaiting() && !processing_) || !running_; });
}

void WorkloadProcessor::waitForWorkloadId(uint64_t id) {
    std::unique_lock lock(processedMutex_);
    // Compares with >= so that a later workload also releases the waiter: with 7 processed, a wait
    // for 5 returns at once.
    processedCondition_.wait(lock, [&] { return processedWorkloadId_ >= id || !running_; });
}

void WorkloadProcessor::setIdleActive(bool active) {
    std::lock_guard lock(idleMutex_);
    idleActive_ = active;
    idleCondition_.notify_all();
}

// The new id must already show through `presentedId` before this call. With `presentNotifies` set,
// the woken thread tests it and, if it is still too low, sleeps until the next notification.
void WorkloadProcessor::notifyPresented() {
    std::lock_guard lock(presentMutex_);
    presentCondition_.notify_all();
}

bool WorkloadProcessor::takeSlot(uint32_t& slot) {
    std::unique_lock lock(ringMutex_);
    ringCondition_.wait(lock, [&] { return workWaiting() || !running_; });
    if (!running_) {
        return false;
    }
    if (rerunSlot_ >= 0) {
        // A rerun goes ahead of published slots and leaves the read cursor alone, so those slots
        // are still taken in their order afterwards.
        slot = uint32_t(rerunSlot_);
        rerunSlot_ = -1;
    } else {
        slot = readCursor_;
        readCursor_ = (readCursor_ + 1) % kSlots;
    }
    // Set under the same lock that removed the work from the queue; otherwise `waitForIdle` could
    // look in between and see neither waiting nor running work.
    processing_ = true;
    return true;
}

// A present side that is polled is looked at after 1 ms, then twice as long each time up to this: a wait
// that has lasted this long already has missed frames, and a minimised window waits for ever.
constexpr std::chrono::milliseconds kLongestPresentPoll(64);

bool WorkloadProcessor::waitForPresent(uint64_t presentId) {
    if (!host_.presentedId) {
        return running_;
    }
    // A present side that ended never completes anything, so its absence ends the wait too, as does
    // shutdown. One that does not notify is looked at again, less often the longer it takes, so a long
    // wait (a minimised window) costs next to nothing.
    std::unique_lock lock(presentMutex_);
    // Runs with `presentMutex_` held, so the two present hooks must not call `notifyPresented`,
    // which would lock the same mutex again.
    auto waiting = [&] {
        return running_ && host_.presentedId() < presentId && (!host_.presentAlive || host_.presentAlive());
    };
    std::chrono::milliseconds interval(1);
    while (waiting()) {
        if (host_.presentNotifies) {
            presentCondition_.wait(lock);
        } else {
            presentCondition_.wait_for(lock, interval);
            // The sleeps last 1, 2, 4, 8, 16, 32 and 64 ms, 127 ms in all, and stay at 64 ms from
            // then on.
            interval = std::min(interval * 2, kLongestPresentPoll);
        }
    }
    // True also when the present side has ended while the processor still runs: the workload is
    // then drawn without its present.
    return running_;
}

void WorkloadProcessor::processWorkload(uint32_t slot) {
    Workload& w = workloads_[slot];
    // Taken before the host's first hook, so the time that hook uses counts against the loop's
    // clock and in `workloadTimer`.
    const int64_t stepStart = now();
    // Comes before `displayRate` and `rerun` are read, so what the hook writes into the workload
    // reaches the plan.
    if (host_.beginWorkload) {
        host_.beginWorkload(w);
    }
    const uint32_t targetRate = host_.targetRate ? host_.targetRate() : 0;
    const bool selected = host_.framebufferSelected ? host_.framebufferSelected(w) : false;
    const bool paused = w.rerun;
    const SchedulePlan plan = schedule_.plan(w.displayRate, targetRate, paused, selected);
    const bool freshTable = host_.openPresentTable ? host_.openPresentTable(w, plan) : false;
    // The hooks below capture locals of this call by reference, so the loop must not outlive it.
    DisplayFrameLoop loop;
    loop.multisampled = host_.multisampled ? host_.multisampled() : false;
    loop.clock = [&] { return now() - stepStart; };
    loop.workloadWaiting = [&] {
        std::lock_guard lock(ringMutex_);
        return workWaiting();
    };
    loop.render = [&](const DisplayFrame& frame) {
        if (frame.index == 0) {
            noteFrameState(w, plan, targetRate);
        }
        if (host_.renderDisplayFrame) {
            // Held for one display frame at a time, not for the whole step; between frames
            // `processing_` keeps the idle thread from dispatching.
            std::lock_guard lock(workerMutex_);
            const int64_t waited = host_.deviceWaitMicroseconds ? host_.deviceWaitMicroseconds() : 0;
            const GPUTimestamps::Totals gpuBefore = host_.gpuTime ? host_.gpuTime() : GPUTimestamps::Totals{};
            const int64_t start = now();
            host_.renderDisplayFrame(w, frame);
            const int64_t device = host_.deviceWaitMicroseconds ? host_.deviceWaitMicroseconds() - waited : 0;
            const int64_t whole = now() - start;
            // The host's wait is a running total, so only its growth is taken off: 5000 µs in all
            // with 1800 µs of waiting logs 3.2 ms. The clamp covers a wait measured longer than
            // the whole.
            rendererCPUTimer.logValue(double(std::max<int64_t>(whole - device, 0)) / 1000.0);
            const GPUTimestamps::Totals gpu = host_.gpuTime ? host_.gpuTime() : GPUTimestamps::Totals{};
            // The count of measurements decides, not the time, so a frame without a new result
            // adds no false zero to the plot. A growth of 2,500,000 ns logs 2.5 ms.
            if (gpu.measurements != gpuBefore.measurements) {
                rendererGPUTimer.logValue(double(gpu.nanoseconds - gpuBefore.nanoseconds) / 1000000.0);
            }
        }
        noteRenderedFrame(frame);
        if (frame.index == 0) {
            std::lock_guard lock(processedMutex_);
            // Announced after the first display frame, so waiters go on while the workload's
            // remaining frames are still being drawn.
            processedWorkloadId_ = w.workloadId;
            processedCondition_.notify_all();
        }
    };
    loop.publish = [&](const DisplayFrame& frame, bool done) {
        if (host_.publishFrame) {
            host_.publishFrame(w, frame, done);
        }
    };
    loop.claimTarget = [&](uint32_t target) {
        // Without a fresh table the host is not asked, and the answer is false, meaning no wait
        // took place.
        return freshTable && host_.claimTarget ? host_.claimTarget(target) : false;
    };
    loop.finish = host_.finishPresentTable;
    loop.keepGoing = [this] { return running_.load(); };
    loop.run(schedule_, plan, w.displayRate, targetRate, paused, w.debuggerWeight);
    workloadTimer.logValue(double(now() - stepStart) / 1000.0);
}

void WorkloadProcessor::noteFrameState(const Workload& w, const SchedulePlan& plan, uint32_t targetRate) {
    const int endpointCurrent = host_.endpointCurrent ? host_.endpointCurrent() : 0;
    StateLine& s = stateLine_;
    if (!s.printed || s.endpointCurrent != endpointCurrent || s.generate != plan.generate ||
        s.targetRate != targetRate || s.viRate != w.displayRate) {
        // Filled by position, so the order must match the fields of `StateLine`. The two closing
        // trues arm the first-interpolation and cap messages again for the new values.
        s = StateLine{true, endpointCurrent, plan.generate, targetRate, w.displayRate, true, true};
        std::fprintf(stderr,
                     "[velto-interp] workload=%llu endpointCurrent=%d generate=%d targetRate=%u viRate=%u "
                     "displayFrames=%u\n",
                     static_cast<unsigned long long>(w.workloadId), endpointCurrent, plan.generate ? 1 : 0,
                     targetRate, w.displayRate, plan.displayFrames);
    }
    // A target far above the game's rate asks more frames between two game frames than a present table
    // holds: said once for these rates, not at every game frame.
    if (plan.capped > 0 && s.capPending) {
        s.capPending = false;
        std::fprintf(stderr,
                     "[velto-interp] workload=%llu display frames capped at %u a game frame: %u skipped "
                     "(targetRate=%u viRate=%u)\n",
                     static_cast<unsigned long long>(w.workloadId), DisplayFrameSchedule::kMaxDisplayFrames,
                     plan.capped, targetRate, w.displayRate);
    }
}

void WorkloadProcessor::noteRenderedFrame(const DisplayFrame& frame) {
    StateLine& s = stateLine_;
    // A current weight of 1 or more is not a blend, so the message stays pending for a later
    // frame: 0.5 prints it, 1.0 does not.
    if (!s.firstInterpolationPending || !s.generate || frame.weights.current >= 1.0f) {
        return;
    }
    s.firstInterpolationPending = false;
    std::fprintf(stderr,
                 "[velto-interp] first interpolated render since last state change: frame=%u curW=%.3f "
                 "prevW=%.3f endpointCurrent=%d\n",
                 frame.index, frame.weights.current, frame.weights.previous, s.endpointCurrent);
}

void WorkloadProcessor::workloadThread() {
    nameThread("RO64 Workload");
    while (running_) {
        uint32_t slot = 0;
        if (!takeSlot(slot)) {
            break;
        }
        std::lock_guard render(renderMutex_);
        if (!waitForPresent(workloads_[slot].presentId)) {
            // `processing_` stays true on this way out. That holds nobody up, since the waits that
            // test it also end once `running_` is false.
            break;
        }
        processWorkload(slot);
        std::lock_guard lock(ringMutex_);
        // A rerun did not move the read cursor, so moving the finished one would hand the producer
        // a slot too early. The workload's own flag decides this, so a slot passed to
        // `rerunWorkload` needs `rerun` set.
        if (!workloads_[slot].rerun) {
            finishedCursor_ = (finishedCursor_ + 1) % kSlots;
        }
        processing_ = false;
        // Wakes a producer held by a full ring, callers of `waitForIdle` and the idle thread,
        // which all sleep on this one condition.
        ringCondition_.notify_all();
    }
}

void WorkloadProcessor::idleThread() {
    nameThread("RO64 Idle");
    while (running_) {
        {
            std::unique_lock lock(idleMutex_);
            idleCondition_.wait(lock, [&] { return idleActive_ || !running_; });
        }
        if (!running_) {
            break;
        }
        // Only while the renderer waits: nothing handed over and nothing being drawn. While it draws, the
        // thread sleeps on the ring until the frame is done instead of looking every millisecond, so a
        // slower frame costs it nothing more. The workload thread is never held up: the worker lock is
        // only tried.
        {
            std::unique_lock lock(ringMutex_);
            ringCondition_.wait(lock, [&] { return (!workWaiting() && !processing_) || !running_; });
        }
        if (!running_) {
            break;
        }
        if (workerMutex_.try_lock()) {
            bool waiting = false;
            {
                // Looked at again because a workload may have been published or taken since the
                // wait above let go of the ring mutex.
                std::lock_guard lock(ringMutex_);
                waiting = !workWaiting() && !processing_;
            }
            if (waiting && host_.idleDispatch) {
                host_.idleDispatch();
                ++idleDispatches_;
            }
            workerMutex_.unlock();
        }
        // Sleeps with no lock held, and also after a failed try, so a busy worker lock does not
        // make this loop spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace RO64
