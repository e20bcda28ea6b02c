// What the graphics thread, the workload thread and the "RO64 Present" thread exchange outside of a
// workload: swap-chain size and display rates, the configurations with their hand-over flags, the render
// targets used for presentation, and the double-buffered schedule of frames to present.
//
// Locks: `framebufferMutex` comes first, then `mutex` (fields marked (A)), then `presentSlotMutex` or
// `targetMutex`, never the reverse. The present thread draws under `framebufferMutex`; targets are only
// discarded under it. Nobody waits on `presentSlotCondition` while holding `mutex`: the present thread needs
// `mutex` before it consumes a table, so such a wait could never end. `waitForTableConsumed` is the one
// way to wait for consumption, and it asserts the rule.
#pragma once

#include "renderer/app/enhancement_configuration.h"
#include "renderer/framebuffer/framebuffer_manager.h"
#include "renderer/framebuffer/render_target.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace RO64 {

enum class RefreshRateMode : uint32_t { Original = 0, Display = 1, Manual = 2 };

// The workload thread's record of one frame of a sequence, written while a burst capture runs.
struct PresentSlotEntry {
    bool valid = false;
    uint64_t workloadId = 0;
    uint64_t presentId = 0;
    uint32_t frameIndex = 0;
    uint32_t displayFrames = 0;
    float curW = 1.0f;
    float prevW = 0.0f;
    float inputCurW = 1.0f;
    float inputPrevW = 0.0f;
    uint32_t targetRate = 0;
    uint32_t viRate = 0;
    bool generate = false;
    bool paused = false;
    bool prevFrameMatched = false;
    uint32_t mappedWorkloads = 0;
    uint32_t totalWorkloads = 0;
    bool forceCurrentFrame = false;
    int32_t endpointCurrent = 0;
    bool msaa = false;
};

// One workload's frame sequence as the present thread takes it: `totalCount` frames planned, of which the
// workload thread has rendered `renderedCount` into presentation targets and the present thread has shown
// `consumedCount`; `finished` says no more will come.
struct PresentSlotTable {
    static constexpr uint32_t kEntries = 17;
    uint32_t consumedCount = 0;
    uint32_t renderedCount = 0;
    uint32_t totalCount = 0;
    bool finished = false;
    // Every frame of the sequence, the game's own included, is in a presentation target (the
    // framebuffers' targets are multisampled); else the first frame is the framebuffer's own target.
    bool allInTargets = false;
    uint64_t workloadId = 0;
    std::array<PresentSlotEntry, kEntries> entries{};

    void reset(uint32_t total = 0) {
        consumedCount = renderedCount = 0;
        totalCount = total;
        finished = false;
        for (PresentSlotEntry& entry : entries) {
            entry.valid = false;
        }
    }
};

// What the workload and present threads need of the user configuration.
struct PresentConfiguration {
    enum class Resolution : int32_t { Original = 0, WindowIntegerScale = 1, Manual = 2 };
    enum class AspectRatio : int32_t { Original = 0, Expand = 1, Manual = 2 };

    RefreshRateMode refreshRate = RefreshRateMode::Original;
    uint32_t refreshRateTarget = 60;
    VideoFilter filtering = VideoFilter::Nearest;
    Resolution resolution = Resolution::Original;
    float resolutionMultiplier = 1.0f;
    uint32_t downsampleMultiplier = 1;
    AspectRatio aspectRatio = AspectRatio::Original;
    float aspectTarget = 16.0f / 9.0f;
    AspectRatio extAspectRatio = AspectRatio::Original;
    float extAspectTarget = 16.0f / 9.0f;
    // The workload processor's idle work (a trivial dispatch while it waits).
    bool idleWorkActive = false;
};

struct SharedQueueResources {
    // (A)
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    uint32_t displayRefreshRate = 0;
    // Without a display (headless) nothing shows the frames at a rate of its own: a Manual target is
    // not held to the display's rate.
    bool displayLimitsTarget = true;
    ResolutionScale resolutionScale;
    uint32_t targetRefreshRate = 0;
    uint32_t viOriginalRate = 0;
    PresentConfiguration configuration;
    EnhancementConfiguration enhancementConfiguration;
    bool swapChainResized = false;
    bool newConfiguration = true;
    bool discardFramebuffers = true;
    bool configurationApplied = false;
    std::mutex mutex;

    RenderTargetManager renderTargetManager;
    // The workload thread's and the present thread's framebuffer bookkeeping (under `mutex`).
    FramebufferManager framebufferManager;
    // Framebuffers the newest workload drew, by address, with their on-screen mark (targetMutex).
    struct ShownFramebuffer {
        RenderTarget* target = nullptr;
        bool onScreen = false;
        uint64_t workloadId = 0; // the workload that drew it last
        uint32_t width = 0;      // the framebuffer's width in pixels and its pixel size
        uint32_t siz = 0;
        // Last written as depth: the depth target holding it and the region written, which go into
        // `target` before it is shown.
        RenderTarget* depth = nullptr;
        TargetRegion depthRegion;
    };
    std::unordered_map<uint32_t, ShownFramebuffer> framebuffers;
    // The framebuffers the newest rendered workload drew, from its last pair to its first, each once
    // (targetMutex).
    std::vector<uint32_t> drawnAddresses;
    std::mutex targetMutex;
    std::vector<std::unique_ptr<RenderTarget>> presentationTargets;

    // Addresses of the framebuffers the video interface showed in its last three states (targetMutex):
    // a double-buffered game draws into the one shown two states ago, so only these are interpolated.
    std::array<uint32_t, 3> viShownAddresses{};

    std::array<PresentSlotTable, 2> presentSlotTables;
    uint32_t presentSlotIndex = 0;
    std::mutex presentSlotMutex;
    std::condition_variable presentSlotCondition;
    std::mutex framebufferMutex;

    PresentSlotTable& tableInUse() { return presentSlotTables[presentSlotIndex]; }

    // The present thread's progress: the last request it completed and whether it runs. The listener
    // (set by the workload side while it is attached, under `presentSlotMutex`) is called, under that
    // mutex, after each completed request and when the thread ends.
    std::atomic<uint64_t> presentedId{0};
    std::atomic<bool> presentRunning{false};
    std::function<void()> presentListener;
    void notePresented(uint64_t id);
    // The present thread takes the table in use for a request. The other table's frames will never be
    // shown now: they count as consumed, so the workload thread never waits for them.
    PresentSlotTable& takeTableForPresent();
    void notePresentEnded();

    // The workload side of the slot tables (workload thread). Every wait also ends once `keepWaiting`
    // answers false or the present thread has ended, and looks at both at least every few milliseconds.
    using KeepWaiting = std::function<bool()>;
    // Opens the table for a workload's `frames` display frames: a new present id moves to the other table
    // (the one in use may still be on screen) and answers true; the same id with interpolated frames
    // first waits until the present thread is done with the table, then reuses it. `allInTargets`: the
    // workload's first frame goes into a presentation target too (PresentSlotTable::allInTargets).
    bool openPresentTable(uint64_t presentId, uint64_t& lastPresentId, bool generate, uint32_t frames,
                          uint64_t workloadId, const KeepWaiting& keepWaiting, bool allInTargets = false);
    // Before presentation target `t` is drawn in a fresh table: waits while the other table still has it
    // to show. True when the present thread was behind.
    bool claimPresentationTarget(uint32_t t, const KeepWaiting& keepWaiting);
    // A frame was rendered into the next presentation target; `done` ends the sequence there.
    void publishPresentationFrame(bool done);
    void finishPresentTable();

    // Waits until the present thread has taken every rendered frame of the table in use, or has ended;
    // false when `keepWaiting` gave up first. Must be called without `mutex` held (the present thread
    // takes it before it consumes anything).
    bool waitForTableConsumed(const KeepWaiting& keepWaiting = {});

    // The workload side of the configuration hand-over for one workload: takes the flags under `mutex`,
    // waits for the present thread outside of it when targets must be discarded, then discards them.
    // Returns true when the configuration was new; a wait that `keepWaiting` ended discards and applies
    // nothing.
    bool applyConfigurationForWorkload(const KeepWaiting& keepWaiting = {});

    // True while the calling thread holds `mutex` (checked by the waits above).
    bool mutexHeldByThisThread() const;
    void noteMutexOwner(bool held);

private:
    std::atomic<std::thread::id> mutexOwner{};
};

// Locks `resources.mutex` and records the owner, so that waits can refuse to run under it.
class SharedLock {
public:
    explicit SharedLock(SharedQueueResources& resources) : resources(resources), lock(resources.mutex) {
        resources.noteMutexOwner(true);
    }
    ~SharedLock() { resources.noteMutexOwner(false); }

private:
    SharedQueueResources& resources;
    std::lock_guard<std::mutex> lock;
};

} // namespace RO64
