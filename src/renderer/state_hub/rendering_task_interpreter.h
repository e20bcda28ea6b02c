// Room state_hub/ owns full sync, load replay, framebuffer pairs, the screen update, the drawing interpreter.
// It may include app/, display_list/, draw/, framebuffer/, present/, shaders/, textures/ and workload/.
//
// The renderer application's task interpreter that draws: the display-list interpreter records each
// graphics task into the state hub, and at full sync the hub's device half (state_hub_device.h) renders
// the workload and writes the framebuffers back into console memory, where the application's screen
// updates find them.
//
// The application makes the interpreter before its device exists; `setupDevice` brings the device half
// (with a raster shader cache of its own, built for the targets' sample count) once it does, and
// `releaseDevice` drops it before the device goes. Until then, and after, tasks are recorded and their
// interrupts raised, but nothing is drawn. With the application's texture cache, sampled tiles become
// its uploads and draws bind its slots, replacements included. A change of the sample count rebuilds
// the shader cache and the device half (its targets reload from console memory).
//
// Presentation. Once the application attaches the resources it shares with the present thread, every
// finished workload also goes to a workload processor: full sync captures what drawing it again needs
// (workload_inputs.h) into the inputs of the ring slot at the write cursor, hands the workload itself over
// by swapping it with that slot's (storage and all; the hub records the next frame into what the slot
// held) and publishes the slot. The "RO64 Workload" thread then draws the slot's workload with a device
// half of its own into the shared render targets, under the shared framebuffer lock (the present thread
// draws under it too), holding the texture cache's evictions off meanwhile, and lists the colour targets
// it drew by framebuffer address for the present thread, which shows the one the video interface points
// at once the workload a request names is drawn. Each slot's workload and inputs belong to the graphics
// thread until published and to the workload thread until it finished them; the targets, to whoever
// holds the framebuffer lock. `releaseDevice` and a change of the sample count stop the workload thread
// first.
//
// Runs on the graphics thread only, except the drawing for presentation (the workload thread).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "renderer/app/task_interpreter.h"
#include "renderer/display_list/display_list_interpreter.h"
#include "renderer/display_list/state_hub.h"
#include "renderer/present/present_queue.h"
#include "renderer/state_hub/presented_changes.h"
#include "renderer/state_hub/presets.h"
#include "renderer/state_hub/state_hub_device.h"
#include "renderer/state_hub/workload_inputs.h"
#include "renderer/textures/texture_cache_source.h"
#include "renderer/textures/texture_load_feed.h"
#include "renderer/workload/debugger_state.h"
#include "renderer/workload/interpolation/world_lerp.h"
#include "renderer/workload/interpolation/world_pairs.h"
#include "renderer/workload/workload_processor.h"

namespace RO64 {

class RasterShaderCache;

class RenderingTaskInterpreter final : public TaskInterpreter {
public:
    explicit RenderingTaskInterpreter(const InterpreterBindings& bindings, bool developerMode = false);
    ~RenderingTaskInterpreter() override;

    void setupDevice(const InterpreterDevice& device) override;
    void releaseDevice() override;
    void setEnhancementConfiguration(const EnhancementConfiguration& configuration) override;
    void setEmulatorConfiguration(const EmulatorConfiguration& configuration) override;
    void setUserConfiguration(const UserConfiguration& configuration) override;
    void rebuildForMultisampling(const rhi::RenderMultisampling& multisampling) override;
    void setupMicrocode(uint32_t textAddress, uint32_t dataAddress) override;
    void processDisplayList(uint32_t address, const uint8_t* pointer) override;
    void processRDPCommands(uint32_t start, const uint8_t* first, const uint8_t* end) override;
    void attachPresentation(SharedQueueResources* shared) override;
    WorkloadSync* workloadSync() override { return processor_ != nullptr ? &workloadSync_ : nullptr; }
    uint64_t latestWorkloadId() const override { return latestWorkloadId_; }
    void setScreenHistory(const VIHistory* history) override { screenHistory_ = history; }
    void notePresentRequest(uint64_t presentId) override { presentRequests_ = presentId; }
    std::optional<VI> takeEarlyPresent() override { return std::exchange(earlyPresent_, std::nullopt); }
    bool addPresentOperations(const VI& vi, const std::vector<uint8_t>& image, FramebufferChangePool& changes,
                              std::vector<FramebufferOperation>& operations) override;

    DisplayListInterpreter& interpreter() { return interpreter_; }
    StateHub& stateHub() { return hub_; }
    // What the next full sync finalises the game's draw calls with (null without a device).
    const FinalizeSettings* syncSettings() const {
        return device_ != nullptr ? &device_->finalizeSettings : nullptr;
    }
    // What the last full sync did (draw calls, pairs drawn, bytes written back).
    const SyncReport& lastSync() const { return lastSync_; }
    uint64_t syncs() const { return syncs_; }
    // Presets full sync applies (empty until read or added).
    PresetLibrary& presets() { return presets_; }
    PresetLibrary* presetLibrary() override { return &presets_; }
    // The debugger's pause holds the frame once a frame that draws a picture the screen shows has been
    // handed over (a game's other tasks, such as a depth clear, may come after it), at once when the last
    // frame handed over was such a frame (a game that draws nothing more is held too); going on is at once.
    bool debuggerPaused() const override { return debugger_.paused && (holdingFrame_ || lastShown_); }
    DebuggerState* debuggerState() override { return &debugger_; }
    uint32_t heldPictureAddress() const override {
        return debuggerPaused() ? (holdingFrame_ ? heldPicture_ : lastPicture_) : 0;
    }
    Workload* inspectedWorkload() override;
    const std::vector<std::vector<FramebufferOperation>>* inspectedPairOperations() const override;
    void syncRenderLock() override;
    uint64_t redrawInspectedWorkload(uint64_t presentId) override;
    uint64_t idleDispatches() const override;
    bool debuggerBusy() override {
        return processor_ != nullptr && (debuggerPaused() || redrawPending_) &&
               !processor_->waitForIdle(std::chrono::milliseconds(0));
    }
    const RasterShaderCache* rasterShaderCache() const override { return shaderCache_.get(); }
    RendererMonitor rendererMonitor() override;

private:
    // The processor's shader switches into a device, once per workload it draws.
    void applyShaderSwitches(StateHubDevice& device) const;
    class ProcessorSync final : public WorkloadSync {
    public:
        explicit ProcessorSync(RenderingTaskInterpreter& owner) : owner_(owner) {}
        void waitForWorkloadId(uint64_t id) override;

    private:
        RenderingTaskInterpreter& owner_;
    };

    // The device half over the shader cache as it is.
    void makeDeviceHalf();
    // The enhancement and user settings full sync reads, into the game's device half.
    void applySyncSettings();
    // What the game's device half and the presentation half share: device, shaders, memory, textures.
    StateHubDeviceDescription sharedDeviceDescription() const;
    void handOver(Workload& workload, bool shown);
    // The colour image of a pair of the workload that the screen showed lately (0: none).
    uint32_t shownPictureAddress(const Workload& workload) const;
    // Full sync's frame rate and picture size of the workload (from the screen history).
    void noteFrameRate(Workload& workload) const;
    // On the workload thread: the frame parameters of a workload, the framebuffer its interpolated
    // frames stand for, and the drawing of one display frame (into the game framebuffers' own targets, or
    // with the selected framebuffer's draws going into a presentation target instead).
    void beginPresentationWorkload(Workload& workload);
    bool selectPresentedFramebuffer(const Workload& workload);
    bool openPresentTable(const Workload& workload, const SchedulePlan& plan);
    void drawForPresentation(Workload& workload, const DisplayFrame& frame);
    // The slot of the game frame `workload` follows (its own slot when it has none).
    uint32_t previousSlot(const Workload& workload) const;
    // For a frame between the previous game frame and `workload` (a held frame drawn again at the
    // debugger's weight among them): the pairs of the two frames (made once per workload), false when the
    // frame shows the workload as it is (the current frame, the current positions asked for, or no
    // previous frame).
    // The pairing writes the workload's vertex deltas.
    bool pairsWithPrevious(Workload& workload, const DisplayFrame& frame);
    // For the game's own frame of `workload` after frames between it and the previous game frame: whether
    // the pairs made for those still hold.
    bool continuesPairs(const Workload& workload, const DisplayFrame& frame) const;
    // Fill `frameTransforms_` (with the world pass's `frameNormalTransforms_` and
    // `previousFrameTransforms_`) and `interpolatedTiles_` for such a frame; false when the frame keeps
    // the workload's own positions, or tiles.
    bool interpolatesPositions(const Workload& workload, const DisplayFrame& frame);
    // The burst capture: requested once, at the first workload from VELTO_TEST_INTERP_BURST_AT_WORKLOAD on
    // that draws frames between game frames (`generating`); while one runs, every display frame's record
    // goes into the present-slot table.
    void requestBurstAt(const Workload& workload, bool generating);
    void recordBurstEntry(const Workload& workload, const DisplayFrame& frame, const DisplayFrame& input,
                          bool paired);
    SchedulePlan plan_;
    bool burstRequested_ = false;
    bool interpolatesTiles(const Workload& workload, const DisplayFrame& frame);
    void stopPresentation();
    // The idle thread's trivial dispatch.
    void dispatchIdleWork();

    ConsoleMemory memory_;
    bool developerMode_;
    StateHub hub_;
    PresetLibrary presets_;
    DebuggerState debugger_;
    bool holdingFrame_ = false;       // paused, and the frame to hold was handed over
    uint32_t heldPicture_ = 0;        // the shown picture that frame drew
    bool lastShown_ = false;          // the last frame handed over drew a picture the screen shows
    uint32_t lastPicture_ = 0;        // that picture
    std::vector<uint32_t> lastDrawn_; // otherwise, the colour images it drew
    bool redrawPending_ = false;      // the held frame was handed to the workload thread again
    ProfilingTimer displayListTimer_{WorkloadProcessor::kTimerHistory}; // time in each display list
    bool ubershadersVisible_ = false; // kept across processors, as the uber-shaders-only switch is
    bool idleWorkApplied_ = false;    // the idle work as last handed to the processor (workload thread)
    std::unique_ptr<RenderWorker> idleWorker_; // used by the idle thread while the processor runs
    uint64_t idleDispatches_ = 0;              // of processors stopped before
    uint64_t noiseDraws_ = 0;                  // of presentation halves dropped before
    static constexpr uint32_t kNoiseDrawsReported = 60;
    static constexpr uint64_t kRAMChecksReported = 60;
    bool noiseReported_ = false; // the count reached kNoiseDrawsReported (workload thread)
    // Per ring slot, the id of the frame handed over into it when that frame drew a shown picture, else 0.
    std::array<uint64_t, WorkloadProcessor::kSlots> shownIds_{};
    DisplayListInterpreter interpreter_;
    InterpreterDevice deviceObjects_;
    // Kept for the device halves made later (a multisampling or emulator change makes them again).
    EnhancementConfiguration enhancement_;
    bool threePointFiltering_ = true;
    uint32_t upscale2D_ = uint32_t(UserConfiguration::Upscale2D::ScaledOnly);
    std::unique_ptr<RasterShaderCache> shaderCache_;
    std::unique_ptr<StateHubDevice> device_;
    std::unique_ptr<PresentedFramebufferChanges> presentedChanges_; // of what `device_` drew, with it
    SyncReport lastSync_;
    uint64_t syncs_ = 0;

    SharedQueueResources* shared_ = nullptr;         // while the workload thread draws
    SharedQueueResources* attachedShared_ = nullptr; // as attached, kept across a sample-count change
    std::array<WorkloadInputs, WorkloadProcessor::kSlots> inputs_;
    int32_t inspectedSlot_ = -1;                // of the frame the debugger was handed last (graphics thread)
    std::unique_ptr<StateHubDevice> presenter_; // the workload thread's
    uint64_t targetGeneration_ = 0;             // the workload thread's
    const VIHistory* screenHistory_ = nullptr;
    std::optional<VI> earlyPresent_; // the last full sync's, until the application takes it
    std::unique_ptr<WorkloadProcessor> processor_;
    ProcessorSync workloadSync_{*this};
    std::atomic<uint64_t> latestWorkloadId_{0};
    std::atomic<uint64_t> presentRequests_{0}; // the application's count of present requests
    // The workload thread's.
    FrameParameters presentFrame_;
    RenderTargetKey selection_;
    bool selected_ = false;
    uint64_t lastPresentId_ = 0;
    // Interpolated frames take the current frame's positions (the diagnostic switch, else the setting).
    bool endpointCurrent_ = false;
    // The frame states of the workload being drawn (its pairs with the one before) and of that one (built
    // when it was current; its pairs continue), swapped per workload, and a frame's transforms, its clip
    // positions when the CPU places them, and its texture tiles.
    WorkloadFrameState frameState_;
    WorkloadFrameState previousFrameState_;
    // The world matrices of the frame between two game frames, after the guards.
    WorldLerpArrays worldLerp_;
    FrameTransforms frameTransforms_;
    // The world pass's further inputs for such a frame: the inverse-transposes of its world matrices and
    // its transforms at the weight of the frame shown before.
    std::vector<Matrix4> frameNormalTransforms_;
    FrameTransforms previousFrameTransforms_;
    std::vector<Float4> interpolatedClip_;
    std::vector<RDPTile> interpolatedTiles_;
    std::vector<Float2> interpolatedTexcoords_;
    std::vector<LookAtRecord> interpolatedLookAts_;
    std::vector<Float4> cameraClip_;        // the free camera's positions of the frame being drawn
    std::vector<uint32_t> hiddenTriangles_; // triangle counts of the calls "View Draw Call" leaves out
};

// The factory the renderer application's settings take.
std::unique_ptr<TaskInterpreter> makeRenderingTaskInterpreter(const InterpreterBindings& bindings);

} // namespace RO64
