// The local-pair snapshot: a one-shot binary record of the interpolation data around the few world
// matrices the diagnostics single out (the local pairs), armed while the game runs by creating an arm
// file. With VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT on, a watcher thread removes any arm file left from an
// earlier run, then polls for a new one every 250 ms; once it has consumed one, each world-lerp pass makes
// one capture attempt (at most four). The first attempt that records a frame, fails for a reason other
// than "nothing recorded" (12), or is the fourth ends the capture, and a writer thread writes the record
// once: "P09LPSN1", the size 91136, the record and its FNV-1a hash (91152 bytes) to
// "<folder>/p09-local-pair-<pid>-<workload>.bin". The record says why a capture failed (`ok`, `reason`,
// `failures`); a file that cannot be written prints "IO_FAILED" once.
//
// The local pairs come from a source the game's diagnostics provide (`setLocalPairSource`); without one
// nothing is recorded, and the fourth attempt ends the capture with reason 11.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "renderer/workload/interpolation/world_lerp.h"

namespace RO64 {

struct Workload;

constexpr uint32_t kLocalPairRecordSize = 91136;
constexpr uint32_t kLocalPairFrameSize = 45536;
constexpr uint32_t kLocalPairFileSize = 8 + 4 + kLocalPairRecordSize + 4;

struct LocalPair {
    uint32_t worldIndex = 0;
    uint32_t values[4] = {};
    uint8_t hasValues = 1;
    uint8_t flag = 0;
};

// The diagnostics' copy of the local pairs recorded for a workload: the count copied, 0 when none,
// -1 when a record is incomplete, capacity + 1 when more match than fit.
using LocalPairSource = int32_t (*)(uint64_t workloadId, LocalPair* pairs, uint32_t capacity);
void setLocalPairSource(LocalPairSource source);
LocalPairSource localPairSource();

struct LocalPairRange {
    uint32_t pairIndex = 0, projectionIndex = 0, drawIndex = 0, firstIndex = 0, triangleCount = 0,
             pairValue = 0;
    uint8_t valid = 1;
};

using LocalPairMatrixFetch = void (*)(const void* context, uint32_t worldIndex, int which, float out[16]);

// What one world-lerp pass hands the capture. Each list is empty when the pass has none.
struct LocalPairFrameInput {
    uint64_t workloadId = 0, previousWorkloadId = 0;
    uint32_t previousSlot = 0;
    bool pairTableValid = false, previousMissing = false;
    uint32_t worldCount = 0, matrixCount = 0;
    std::span<const uint8_t> worldValid; // per world: paired with the previous frame
    std::span<const uint32_t> worldSlot; // per world: its partner's slot there
    std::span<const float> positions;    // 3 per vertex
    std::span<const uint32_t> triangleIndices;
    std::span<const uint16_t> vertexWorldIndices; // per vertex
    std::span<const uint8_t> vertexBytes;         // per vertex
    std::span<const uint16_t> vertexShorts;       // per vertex
    std::span<const LocalPair> pairs;
    std::span<const LocalPairRange> ranges;
    LocalPairMatrixFetch fetchMatrix = nullptr;
    const void* fetchContext = nullptr;
};

using LocalPairSnapshot = std::array<uint8_t, kLocalPairRecordSize>;

// Fills the next frame slot of `working` from `input`; false when the attempt failed or had failed.
bool record_local_pair_frame(LocalPairSnapshot& working, const LocalPairFrameInput& input);
// Sets `ok` 0, the reason, counts it and drops the recorded frames.
void fail_local_pair_attempt(LocalPairSnapshot& working, uint8_t reason);
bool write_local_pair_snapshot(const char* path, const uint8_t* record);

class LocalPairSnapshotState {
public:
    struct Config {
        std::string folder;  // of the snapshot file
        std::string armPath; // the file whose appearance arms the capture
        std::chrono::milliseconds poll{250};
    };
    static Config environmentConfig();
    explicit LocalPairSnapshotState(Config config);
    ~LocalPairSnapshotState(); // stops and joins both threads
    LocalPairSnapshotState(const LocalPairSnapshotState&) = delete;
    LocalPairSnapshotState& operator=(const LocalPairSnapshotState&) = delete;

    // Starts the arm watcher, once.
    void start();
    void stop();
    // Waits until the snapshot file was written or failed (tests); false on timeout.
    bool waitWritten(std::chrono::milliseconds timeout);
    // Waits until the watcher has removed the arm file left from before and polls (tests).
    bool waitWatching(std::chrono::milliseconds timeout);
    std::string writtenPath();
    bool armedForTest();

    std::mutex mutex;
    uint32_t attempts = 0;
    bool completed = false;
    LocalPairSnapshot working{};
    LocalPairSnapshot published{};
    bool armed = false, captureActive = false, written = false, stopRequested = false, writerDone = false,
         watching = false;

private:
    friend bool begin_snapshot_attempt(LocalPairSnapshotState&);
    friend void finish_snapshot_attempt(LocalPairSnapshotState&);
    void watch();
    Config config_;
    std::once_flag started_;
    std::condition_variable wake_;
    std::string path_;
    std::thread writerThread_;
    std::thread watcherThread_;
};

// The process's snapshot state while VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT is on (started on first use;
// stopped at exit), else null.
LocalPairSnapshotState* localPairSnapshot();

bool begin_snapshot_attempt(LocalPairSnapshotState& state);
// Records the pass's workload, while the attempt has not failed.
void record_workload_for_snapshot(LocalPairSnapshotState& state, const WorldLerpPass& pass);
void finish_snapshot_attempt(LocalPairSnapshotState& state);

} // namespace RO64
