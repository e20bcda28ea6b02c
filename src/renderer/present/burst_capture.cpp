/*
 * Runs a state machine (idle, armed, capturing, stopping) that picks presented frames and saves
 * them on a worker thread. A request arms it and sets the deadline, the rate check starts
 * capturing or ends the burst, and considerFrame then reserves a place for each frame it accepts
 * before queueFrame delivers the pixels. A burst ends through fail, which only records the result
 * and sets stopping; the worker then writes the status and returns the state to idle, and until
 * then no new request is taken.
 */
#include "renderer/present/burst_capture.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace RO64 {

namespace {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Only the first character is tested: "01" counts as off, while "no" counts as on.
bool setNotZero(const char* value) {
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

} // namespace

const char* burstVerdictName(BurstVerdict verdict) {
    static const char* const names[] = {"INTERPOLATED",   "NO_META",          "NATIVE",       "PAUSED",
                                        "FORCED_CURRENT", "ENDPOINT_CURRENT", "WEIGHT_RANGE", "UNMATCHED",
                                        "META_MISMATCH",  "DUPLICATE",        "SURPLUS"};
    // The value indexes the table, so the names must stay in the order of the enum; 11 and above
    // give UNKNOWN instead of a read past the end.
    const uint32_t v = uint32_t(verdict);
    return v < 11 ? names[v] : "UNKNOWN";
}

const char* burstResultText(BurstResult result) {
    switch (result) {
    case BurstResult::Done:
        return "DONE";
    case BurstResult::Timeout:
        return "TIMEOUT";
    case BurstResult::NoInterpolationActive:
        return "NO_INTERPOLATION_ACTIVE";
    default:
        return "ERROR";
    }
}

// The first test that applies decides, so the order matters: an entry that is both paused and not
// generated is Native, not Paused.
BurstVerdict burstEntryVerdict(const PresentSlotEntry& e) {
    if (!e.valid) {
        return BurstVerdict::NoMeta;
    }
    if (!e.generate) {
        return BurstVerdict::Native;
    }
    if (e.paused) {
        return BurstVerdict::Paused;
    }
    if (e.forceCurrentFrame || e.endpointCurrent != 0) {
        return BurstVerdict::ForcedCurrent;
    }
    // Written as a negation because NaN fails every comparison; testing for 1 and above would let
    // it pass both weight tests.
    if (!(e.curW < 1.0f)) {
        return BurstVerdict::EndpointCurrent; // 1 and above, and NaN
    }
    if (e.curW <= 0.0f) {
        return BurstVerdict::WeightRange;
    }
    if (!e.prevFrameMatched || e.mappedWorkloads == 0) {
        return BurstVerdict::Unmatched;
    }
    return BurstVerdict::Interpolated;
}

uint64_t readInterpBurstAtWorkload(const char* value) {
    if (value == nullptr || value[0] == '\0') {
        return 0;
    }
    // Text without leading digits gives 0, which means off, and parsing stops at the first other
    // character, so "120x" gives 120.
    return std::strtoull(value, nullptr, 10);
}

bool isForceCurrentFrameRequested() {
    static const bool requested = setNotZero(std::getenv("VELTO_DIAG_FORCE_CURRENT_FRAME")) ||
                                  setNotZero(std::getenv("RO64_DIAG_FORCE_CURRENT_FRAME"));
    return requested;
}

InterpolatedBurstCapture::InterpolatedBurstCapture(int64_t watchdogMs, uint32_t maxImages,
                                                   std::string baseDirectory)
    : watchdogMs_(watchdogMs), maxImages_(maxImages), baseDirectory_(std::move(baseDirectory)) {}

InterpolatedBurstCapture::~InterpolatedBurstCapture() {
    {
        // The flag is set under the mutex so that a worker about to sleep cannot miss the wake-up.
        // The lock is released before the join because the worker needs it to leave its loop.
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    workAvailable_.notify_all();
    spaceAvailable_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

InterpolatedBurstCapture& interpolatedBurstCapture() {
    static InterpolatedBurstCapture capture;
    return capture;
}

bool InterpolatedBurstCapture::requestBurst() {
    std::unique_lock lock(mutex_);
    // Stopping is refused as well as Armed and Capturing, because the worker may still be writing
    // the last burst's status; the fields below are reset only once it is idle.
    if (state_.load() != 0) {
        std::printf("[velto-interp-burst] F8 ignored: burst already active (%u/%u saved)\n", saved_,
                    maxImages_);
        std::fflush(stdout);
        return false;
    }
    saved_ = accepted_ = candidates_ = 0;
    std::fill(std::begin(rejected_), std::end(rejected_), 0u);
    seenFrames_.clear();
    queue_.clear();
    outputDirectory_.clear();
    message_.clear();
    result_ = BurstResult::None;
    // Milliseconds to nanoseconds: 10000 ms become 10000000000. The limit runs from the request,
    // so time spent armed counts too.
    deadline_ = nowNs() + watchdogMs_ * 1000000;
    state_ = uint32_t(BurstState::Armed);
    // The first request starts the thread; later bursts find it joinable and reuse it.
    if (!worker_.joinable()) {
        worker_ = std::thread([this] { workerThread(); });
    }
    lock.unlock();
    std::printf("[velto-interp-burst] F8: burst requested (waiting for interpolated frames, %lld ms limit)\n",
                (long long)watchdogMs_);
    std::fflush(stdout);
    workAvailable_.notify_all();
    return true;
}

void InterpolatedBurstCapture::checkInterpolationActive(uint32_t viRate, uint32_t targetRate) {
    // This first look avoids the mutex on presents without an armed burst. It is repeated under
    // the mutex because the worker can time the burst out in between.
    if (state_.load() != uint32_t(BurstState::Armed)) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (state_.load() != uint32_t(BurstState::Armed)) {
        return;
    }
    // A game rate of 30 with a target of 60 starts capturing; 30 with 30, or an unknown game rate
    // of 0, ends the burst.
    if (viRate != 0 && targetRate > viRate) {
        state_ = uint32_t(BurstState::Capturing);
        return;
    }
    char text[192];
    std::snprintf(text, sizeof(text),
                  "no interpolation active: targetRate=%u viOriginalRate=%u (normal CURRENT/30 path; use "
                  "VELTO_TEST_INTERPOLATION_FPS=60 or 120)",
                  targetRate, viRate);
    fail(BurstResult::NoInterpolationActive, text);
}

BurstVerdict InterpolatedBurstCapture::considerFrame(const PresentSlotEntry& entry,
                                                     uint64_t presentedWorkloadId, bool sceneTargetIsRgba8) {
    std::lock_guard lock(mutex_);
    if (state_.load() != uint32_t(BurstState::Capturing)) {
        return BurstVerdict::Surplus;
    }
    candidates_++;
    BurstVerdict verdict = burstEntryVerdict(entry);
    const uint64_t key = keyOf(presentedWorkloadId, entry.frameIndex);
    // The tests from here on replace only an Interpolated verdict, so the first reason found is
    // kept and a refused frame raises just one counter.
    if (verdict == BurstVerdict::Interpolated && entry.workloadId != presentedWorkloadId) {
        verdict = BurstVerdict::MetaMismatch;
    }
    if (verdict == BurstVerdict::Interpolated && seenFrames_.count(key) != 0) {
        verdict = BurstVerdict::Duplicate;
    }
    // Accepted frames include those still being read back or queued. With a limit of 20, 20
    // accepted and 12 saved, the next one is already Surplus.
    if (verdict == BurstVerdict::Interpolated && accepted_ >= maxImages_) {
        verdict = BurstVerdict::Surplus;
    }
    if (verdict != BurstVerdict::Interpolated) {
        rejected_[uint32_t(verdict)]++;
        return verdict;
    }
    // A wrong format ends the whole burst. Surplus only tells the caller not to deliver this
    // frame; no rejection is counted.
    if (!sceneTargetIsRgba8) {
        fail(BurstResult::Error,
             "UNSUPPORTED_FORMAT: scene target is not R8G8B8A8_UNORM (HDR); refusing to mis-encode");
        return BurstVerdict::Surplus;
    }
    seenFrames_.insert(key);
    accepted_++;
    return BurstVerdict::Interpolated;
}

// Undoes the reservation considerFrame made for the same ids, so the place can be filled and the
// frame offered again. The zero check keeps the unsigned count from wrapping.
void InterpolatedBurstCapture::withdrawFrame(uint64_t workloadId, uint32_t frameIndex) {
    std::lock_guard lock(mutex_);
    if (accepted_ > 0) {
        accepted_--;
    }
    seenFrames_.erase(keyOf(workloadId, frameIndex));
}

bool InterpolatedBurstCapture::queueFrame(BurstFrame&& frame) {
    std::unique_lock lock(mutex_);
    // Blocks the caller while two frames wait, which bounds the pixel memory to those two and the
    // one being written. The end of the burst also wakes it; false then leaves the frame unmoved.
    spaceAvailable_.wait(lock, [this] {
        return stopRequested_ || state_.load() != uint32_t(BurstState::Capturing) || queue_.size() < 2;
    });
    if (stopRequested_ || state_.load() != uint32_t(BurstState::Capturing)) {
        return false;
    }
    queue_.push_back(std::move(frame));
    lock.unlock();
    workAvailable_.notify_all();
    return true;
}

void InterpolatedBurstCapture::finish(BurstResult result, const std::string& message) {
    std::lock_guard lock(mutex_);
    fail(result, message);
}

void InterpolatedBurstCapture::fail(BurstResult result, const std::string& message) {
    // The first ending wins: a later error or timeout cannot replace the recorded result. Both
    // notifications are needed, one for the worker and one for a caller blocked in queueFrame.
    const uint32_t s = state_.load();
    if (s == uint32_t(BurstState::Stopping) || s == uint32_t(BurstState::Idle)) {
        return;
    }
    result_ = result;
    message_ = message;
    state_ = uint32_t(BurstState::Stopping);
    workAvailable_.notify_all();
    spaceAvailable_.notify_all();
}

bool InterpolatedBurstCapture::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return state_.load() == uint32_t(BurstState::Idle); });
}

void InterpolatedBurstCapture::workerThread() {
    std::unique_lock lock(mutex_);
    // Each pass decides afresh from the state, because the mutex is released while waiting and
    // during disk work.
    while (!stopRequested_) {
        const uint32_t s = state_.load();
        if (s == uint32_t(BurstState::Stopping)) {
            writeStatus(lock);
            continue;
        }
        if (s == uint32_t(BurstState::Idle)) {
            workAvailable_.wait(lock, [this] { return stopRequested_ || state_.load() != 0; });
            continue;
        }
        // Tested before the queue, so frames still waiting at the deadline are dropped rather than
        // saved.
        if (nowNs() >= deadline_) {
            fail(BurstResult::Timeout, "watchdog expired after " + std::to_string(watchdogMs_) + " ms");
            continue;
        }
        if (queue_.empty()) {
            const auto wait = std::chrono::nanoseconds(deadline_ - nowNs());
            workAvailable_.wait_for(lock, wait,
                                    [&] { return stopRequested_ || !queue_.empty() || state_.load() != s; });
            continue;
        }
        if (!ensureOutputDirectory(lock)) {
            continue;
        }
        // Only this thread removes frames, so the front one is still there although creating the
        // folder released the mutex.
        BurstFrame frame = std::move(queue_.front());
        queue_.pop_front();
        const std::string folder = outputDirectory_;
        // The count rises only after a successful write, so a failed image is not reported as
        // saved. Popping first frees a place while the encoding runs unlocked.
        const uint32_t n = saved_ + 1;
        spaceAvailable_.notify_all();
        lock.unlock();
        const std::string error = writeImage(folder, n, frame);
        lock.lock();
        if (!error.empty()) {
            fail(BurstResult::Error, error);
            continue;
        }
        saved_ = n;
        char name[32];
        std::snprintf(name, sizeof(name), "image_%03u.png", n);
        std::printf("[velto-interp-burst] saved %s (%u/%u) workload=%llu frame=%u curW=%.4f\n", name, n,
                    maxImages_, (unsigned long long)frame.entry.workloadId, frame.entry.frameIndex,
                    double(frame.entry.curW));
        std::fflush(stdout);
        if (saved_ >= maxImages_) {
            fail(BurstResult::Done, "");
        }
    }
}

} // namespace RO64
