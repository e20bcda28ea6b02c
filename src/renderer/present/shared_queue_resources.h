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

#include "renderer/framebuffer/framebuffer_manager.h"
#include "renderer/framebuffer/render_target.h"
#include "renderer/present/enhancement_configuration.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace RO64 {

enum class RefreshRateMode : uint32_t { Original = 0, Display = 1, Manual = 2 };

struct PresentSlotTable {
    static constexpr uint32_t kEntries = 17;
    uint32_t consumedCount = 0;
    uint32_t renderedCount = 0;
    uint32_t totalCount = 0;
    bool finished = false;
    std::array<bool, kEntries> ready{};

    void reset(uint32_t total = 0) {
        consumedCount = renderedCount = 0;
        totalCount = total;
        finished = false;
        ready.fill(false);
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
};

struct SharedQueueResources {
    // (A)
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    uint32_t displayRefreshRate = 0;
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
    };
    std::unordered_map<uint32_t, ShownFramebuffer> framebuffers;
    std::mutex targetMutex;
    std::vector<std::unique_ptr<RenderTarget>> presentationTargets;

    std::array<PresentSlotTable, 2> presentSlotTables;
    uint32_t presentSlotIndex = 0;
    std::mutex presentSlotMutex;
    std::condition_variable presentSlotCondition;
    std::mutex framebufferMutex;

    PresentSlotTable& tableInUse() { return presentSlotTables[presentSlotIndex]; }

    // Waits until the present thread has taken every rendered frame of the table in use. Must be called
    // without `mutex` held (the present thread takes it before it consumes anything).
    void waitForTableConsumed();

    // The workload side of the configuration hand-over for one workload: takes the flags under `mutex`,
    // waits for the present thread outside of it when targets must be discarded, then discards them.
    // Returns true when the configuration was new.
    bool applyConfigurationForWorkload();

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
