// Room present/ owns the presentation: the present queue and thread, the VI output pass, burst capture.
// It may include app/, framebuffer/, shaders/ and workload/.
//
// The present queue and the "RO64 Present" thread.
//
// The graphics thread turns screen updates into present requests in a ring of four entries (the entry at
// the write cursor always belongs to the producer, so at most three wait). The present thread takes them
// in order, drops every request that already has a successor waiting (it catches up by showing only the
// newest), drops them while the window is minimised, thins them when a lower target rate than the game's
// is configured, and shows the rest: the framebuffer's render target and, when the newest workload marked
// it, the workload's whole frame sequence; otherwise the framebuffer's bytes copied from console memory.
//
// Every request ends with a completion, shown or dropped, drawn or not: its present id is published
// (`waitForPresentId`) and the frames of the present-slot table it used are marked consumed, so neither
// the producer nor the workload thread ever waits for a present that will not come.
//
// Threads: producer operations run on the graphics thread; `threadLoop` on "RO64 Present". Locks, in the
// order the present thread takes them: presentMutex, then framebufferMutex, then one of the others.
#pragma once

#include "renderer/app/render_worker.h"
#include "renderer/app/timer.h"
#include "renderer/app/vi.h"
#include "renderer/framebuffer/framebuffer_change.h"
#include "renderer/framebuffer/framebuffer_operation.h"
#include "renderer/present/burst_capture.h"
#include "renderer/present/present_overlay.h"
#include "renderer/present/shared_queue_resources.h"
#include "renderer/present/video_output_pass.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace RO64 {

// The window as the present thread sees it.
class PresentWindow {
public:
    virtual ~PresentWindow() = default;
    // Asks the display the window is on for its rate again (after a resize or a move).
    virtual void detectRefreshRate() = 0;
    virtual uint32_t refreshRate() const = 0;
    // True once after the window moved to another place (the display's rate may differ there).
    virtual bool detectWindowMoved() = 0;
};

// What the present thread waits for on the workload side.
class WorkloadSync {
public:
    virtual ~WorkloadSync() = default;
    virtual void waitForWorkloadId(uint64_t workloadId) = 0;
};

class PresentQueue {
public:
    static constexpr uint32_t kEntryCount = 4;
    static constexpr uint32_t kRAMChangesReported = 60;

    struct Context {
        PresentWindow* window = nullptr;
        rhi::RenderDevice* device = nullptr;
        rhi::RenderSwapChain* swapChain = nullptr;
        RenderWorker* presentWorker = nullptr;
        WorkloadSync* workload = nullptr;
        SharedQueueResources* sharedResources = nullptr;
        const BuiltinShaderSet* shaderSet = nullptr;
        // Draws the menus over each frame (command list, swap-chain framebuffer); may be empty.
        std::function<void(rhi::RenderCommandList*, const rhi::RenderFramebuffer*)> uiFrame;
    };

    struct Entry {
        VI vi;
        std::vector<uint8_t> ramImage; // the shown framebuffer as the console's byte stream
        // Run before the picture is chosen (framebuffer_operation.h): RAM changes name changes of
        // `operationsChangePool`. Written by the producer and read by the present thread under
        // `changesMutex`; a repeat present carries none (they ran when the entry was shown first).
        std::vector<FramebufferOperation> framebufferOperations;
        uint32_t preferredAddress = 0;
        bool preferredAddressValid = false;
        bool workloadPresent = false;
        uint64_t presentId = 0;
        uint64_t workloadId = 0;
    };

    PresentQueue() : presentTimer(120) {}
    ~PresentQueue();
    PresentQueue(const PresentQueue&) = delete;
    PresentQueue& operator=(const PresentQueue&) = delete;

    void start(const Context& context);
    // Stops and joins the thread; waiters of `waitForPresentId` are released. Safe to call twice.
    void stop();

    // Producer side (graphics thread).
    Entry& writeEntry() { return entries[writeCursor]; }
    Entry& previousEntry() { return entries[previousWriteIndex()]; }
    // Waits (without spinning) until the entry after the write cursor is free, then publishes the entry.
    // An entry is free once the present thread is done with it; after `stop` once the thread has ended.
    void advanceWriteCursor();
    // Whether `advanceWriteCursor` would return at once.
    bool canAdvanceWriteCursor();
    void requestPresent();
    uint32_t previousWriteIndex() const { return writeCursor == 0 ? kEntryCount - 1 : writeCursor - 1; }
    void waitForIdle();
    void waitForPresentId(uint64_t id);
    uint64_t presentedIdValue();

    std::atomic<bool> showRAMFramebuffers{false};
    ProfilingTimer presentTimer;

    // The changes that entries' RAM-change operations name, and the lock of both. The producer claims a
    // change for each operation it adds; the present thread releases them once it is done with the entry.
    std::mutex changesMutex;
    FramebufferChangePool operationsChangePool;
    // Producer side, under `changesMutex`: empties an entry's operations, releasing their changes.
    void clearOperations(Entry& entry);

    // Successful swap-chain presents since the process started.
    static std::atomic<uint64_t>& presentedFrameCount();

    // What happened to requests, for tests and the inspector.
    struct Counters {
        std::atomic<uint64_t> shown{0};
        std::atomic<uint64_t> dropped{0};
        std::atomic<uint64_t> thinned{0}; // of the dropped, those a lower target rate left out
        std::atomic<uint64_t> framesDrawn{0};
        std::atomic<uint64_t> resizes{0};
        // Shown requests that showed the game's newer frame instead of the one the VI points at.
        std::atomic<uint64_t> newerFramebuffers{0};
        // VI updates held back: they pointed at a frame older than one already shown.
        std::atomic<uint64_t> olderThanShown{0};
        std::atomic<uint64_t> repeated{0}; // repeat presents shown
        // RAM changes drawn into a shown target before its picture was chosen; the count is reported
        // when it reaches kRAMChangesReported.
        std::atomic<uint64_t> ramChangesDrawn{0};
        // The same changes drawn again into the frames shown between the game's frames.
        std::atomic<uint64_t> ramChangesDrawnBetween{0};
        // Shown framebuffers last written as depth, their depth drawn into the colour target first.
        std::atomic<uint64_t> depthShown{0};
        // Frames drawn through the output pass, by its filter (nearest, linear, anti-aliased scaling).
        std::array<std::atomic<uint64_t>, 3> framesByFilter{};
    } counters;

    // The developers' overlay (F1): created and turned off by the application, built on the state hub's
    // thread, drawn here over the menus. Every use holds `inspectorMutex`; a present holds it only while it
    // records the overlay, not while its list runs, so the next frame is built meanwhile.
    std::mutex inspectorMutex;
    std::unique_ptr<PresentOverlay> inspector;
    // Turns the overlay off (the caller holds `inspectorMutex`). A present's list may still read its
    // buffers: it is destroyed once the list in flight has run, or with the queue.
    void retireInspector() { retiredInspectors.push_back(std::move(inspector)); }
    const Context& startContext() const { return context; }

private:
    std::vector<std::unique_ptr<PresentOverlay>> retiredInspectors; // under `inspectorMutex`
    void threadLoop();
    void updateSwapChain(bool& valid);
    bool decideShown(const Entry& entry, bool skip);
    void present(const Entry& entry, bool& valid);
    // Publishes the request's completion; with a table, every frame of it counts as consumed.
    void complete(const Entry& entry, PresentSlotTable* consumeTable);
    // Runs the entry's framebuffer operations on the targets the workload thread drew (under
    // `framebufferMutex`, held by the caller).
    void performOperations(const Entry& entry);
    // Draws the entry's RAM changes of the framebuffer at `address` (`width` pixels wide) into a
    // presentation target the workload thread drew that framebuffer into for a frame between the game's
    // frames: the game wrote them over its frame after the GPU drew it, so every frame drawn from it shows
    // them (under `framebufferMutex`, held by the caller).
    void drawChangesBetween(const Entry& entry, uint32_t address, uint32_t width, RenderTarget* target);
    RenderTarget* uploadRamImage(const Entry& entry, FramebufferSize size, uint32_t address, uint32_t siz);
    // A burst capture's frame being read back: the copy of the shown scene colour recorded into `buffer`
    // (rows `rowPixels` wide) before the video-interface pass.
    struct BurstReadback {
        BurstFrame frame;
        std::unique_ptr<rhi::RenderBuffer> buffer;
        uint32_t rowPixels = 0;
        bool recorded = false;
    };
    // Offers the frame about to be shown to the burst capture; a readback when it accepts it.
    std::unique_ptr<BurstReadback> offerToBurst(const Entry& entry, const PresentSlotTable* table, uint32_t w,
                                                bool sequence, RenderTarget* target);
    // Presents `frame`: false when the swap chain did not. `readback`, when given, is filled.
    bool drawFrame(const Entry& entry, RenderTarget* target, uint32_t targetRate, uint32_t viRate,
                   BurstReadback* readback = nullptr);
    void recordBurstCopy(rhi::RenderCommandList* list, rhi::RenderTexture* shown, uint32_t width,
                         uint32_t height, const RenderTarget& target, uint32_t divisor,
                         BurstReadback& readback);
    void readBurstCopy(BurstReadback& readback);
    void stopSequence();

    Context context;
    bool nextEntryFree() const; // under cursorMutex
    std::array<Entry, kEntryCount> entries;
    uint32_t presentCursor = 0;
    uint32_t writeCursor = 0;
    uint32_t readCursor = 0;
    // Entries the present thread still reads although `readCursor` has passed them: the one it is handling,
    // and a repeat present it has not taken yet. kEntryCount when none. The producer never advances onto
    // either, whatever the entry's `workloadPresent` says.
    static constexpr uint32_t kNoEntry = kEntryCount;
    uint32_t handlingIndex = kNoEntry;
    uint32_t repeatIndex = kNoEntry;
    // True from `start` until the present thread has left its loop; once it is false nothing reads the ring.
    bool threadActive = false;
    std::mutex cursorMutex;
    std::condition_variable cursorCondition;
    uint64_t presentedId = 0;
    std::mutex presentedIdMutex;
    std::condition_variable presentedIdCondition;
    // The workload that drew the newest frame a VI update showed (present thread only).
    uint64_t newestShownFrame = 0;
    std::thread thread;
    std::mutex presentMutex;
    std::atomic<bool> running{false};

    // Present-thread state.
    BufferPool ramBuffers;
    FramebufferChangePool ramChangePool;
    std::vector<std::unique_ptr<rhi::RenderFramebuffer>> swapChainFramebuffers;
    std::unique_ptr<rhi::RenderCommandSemaphore> acquireSemaphore;
    std::vector<std::unique_ptr<rhi::RenderCommandSemaphore>> presentSemaphores;
    std::unique_ptr<VideoOutputPass> outputPass;
    int64_t lastPresentTime = 0;
    VIHistory viHistory;
    // The device can wait for earlier presents (bounding the frames in flight) and tell the swap chain's
    // refresh cycle; the last rate it told, kUnknownRate before.
    static constexpr uint32_t kUnknownRate = 0xFFFFFFFF;
    bool presentWaitSupported = false;
    bool displayTiming = false;
    uint32_t swapChainRefreshRate = kUnknownRate;
    uint32_t lastTarget = 0;
    uint32_t lastVi = 0;
    uint32_t accumulator = 0;
    bool headless = false;
};

} // namespace RO64
