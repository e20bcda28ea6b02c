// The interpolated-frame burst capture: saves a short run of frames between game frames as the present
// thread shows them (the resolved scene colour before the video-interface pass) to PNG images with a CSV
// manifest and a status file, for looking at what interpolation drew.
//
// A burst is requested by the workload thread (at the first workload drawing frames between game frames
// from the id VELTO_TEST_INTERP_BURST_AT_WORKLOAD names on). The next present checks that interpolation
// runs above the game's rate; then each presented frame is offered, filtered (it must be an interpolated
// frame with matched pairs, seen once), and up to 20 are read back by the present thread and handed to
// the capture's worker thread, which writes "interpolated-burst-<local time>[-n]/image_NNN.png" and a
// "manifest.csv" row each. The burst ends
// when 20 images are saved, when its 10-second watchdog expires, or at the first error; the worker then
// writes "status.txt" (not when the folder could not be made) and one console line.
//
// Threads: the workload thread requests, the present thread checks and offers frames and queues the
// accepted ones (it waits while two are queued), the worker writes. One mutex guards everything but the
// state, which the present thread reads without it on every present.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "renderer/present/shared_queue_resources.h"

namespace RO64 {

enum class BurstState : uint32_t { Idle = 0, Armed = 1, Capturing = 2, Stopping = 3 };
enum class BurstResult : uint32_t { None = 0, Done = 1, Timeout = 2, NoInterpolationActive = 3, Error = 4 };
enum class BurstVerdict : uint32_t {
    Interpolated = 0,
    NoMeta = 1,
    Native = 2,
    Paused = 3,
    ForcedCurrent = 4,
    EndpointCurrent = 5,
    WeightRange = 6,
    Unmatched = 7,
    MetaMismatch = 8,
    Duplicate = 9,
    Surplus = 10,
};
const char* burstVerdictName(BurstVerdict verdict);
const char* burstResultText(BurstResult result);
// The verdict of the entry's own tests (1 to 7; 0 when none applies).
BurstVerdict burstEntryVerdict(const PresentSlotEntry& entry);

struct BurstFrame {
    PresentSlotEntry entry;
    uint64_t presentId = 0;
    uint32_t width = 0, height = 0;
    float resolutionScaleX = 1.0f, resolutionScaleY = 1.0f;
    uint32_t downsample = 1;
    std::vector<uint8_t> pixels; // RGBA8, rows top to bottom
};

// 8-bit RGB PNG of RGBA pixels (alpha dropped), compression level 6; false when encoding failed.
bool encodeBurstPng(const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& png);

// VELTO_TEST_INTERP_BURST_AT_WORKLOAD: 0 (off) when unset or empty, else its decimal value.
uint64_t readInterpBurstAtWorkload(const char* value);
// VELTO_DIAG_FORCE_CURRENT_FRAME, else RO64_DIAG_FORCE_CURRENT_FRAME: set, not empty, not '0' (read once).
bool isForceCurrentFrameRequested();

class InterpolatedBurstCapture {
public:
    InterpolatedBurstCapture(int64_t watchdogMs = 10000, uint32_t maxImages = 20,
                             std::string baseDirectory = "");
    ~InterpolatedBurstCapture(); // wakes and joins the worker, without writing a status
    InterpolatedBurstCapture(const InterpolatedBurstCapture&) = delete;
    InterpolatedBurstCapture& operator=(const InterpolatedBurstCapture&) = delete;

    bool requestBurst();
    void checkInterpolationActive(uint32_t viRate, uint32_t targetRate);
    BurstVerdict considerFrame(const PresentSlotEntry& entry, uint64_t presentedWorkloadId,
                               bool sceneTargetIsRgba8);
    void withdrawFrame(uint64_t workloadId, uint32_t frameIndex);
    bool queueFrame(BurstFrame&& frame);
    // Ends the burst with `result` (no effect when idle or already stopping); takes the mutex.
    void finish(BurstResult result, const std::string& message);
    BurstState state() const { return BurstState(state_.load()); }
    // Waits until the burst has ended and its status is written (tests).
    bool waitIdle(std::chrono::milliseconds timeout);

private:
    void fail(BurstResult result, const std::string& message); // with the mutex held
    void workerThread();
    bool ensureOutputDirectory(std::unique_lock<std::mutex>& lock);
    std::string writeImage(const std::string& folder, uint32_t number, const BurstFrame& frame);
    void writeStatus(std::unique_lock<std::mutex>& lock);
    std::string summary() const;
    static uint64_t keyOf(uint64_t workloadId, uint32_t frameIndex) {
        return (workloadId << 8) + (frameIndex & 0xFF);
    }

    std::mutex mutex_;
    std::condition_variable workAvailable_, spaceAvailable_, idle_;
    std::atomic<uint32_t> state_{0};
    std::thread worker_;
    bool stopRequested_ = false;
    const int64_t watchdogMs_;
    const uint32_t maxImages_;
    const std::string baseDirectory_;
    std::string outputDirectory_;
    std::string message_;
    uint32_t saved_ = 0, accepted_ = 0, candidates_ = 0;
    uint32_t rejected_[11] = {};
    std::unordered_set<uint64_t> seenFrames_;
    std::deque<BurstFrame> queue_;
    BurstResult result_ = BurstResult::None;
    int64_t deadline_ = 0;
};

// The process's capture (created on first use, destroyed at exit).
InterpolatedBurstCapture& interpolatedBurstCapture();

} // namespace RO64
