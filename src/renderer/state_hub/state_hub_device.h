// The state hub's per-device objects and the device half of full sync.
//
// A finished workload (the recorder closed its last call and pair) goes through `sync`: its tiles are
// validated and its calls finalised (full_sync.h) and the texture-memory loads are replayed pair by pair
// into the display processor's TMEM. With render-to-RAM on, every framebuffer pair is then drawn into
// its render targets and the drawn rows are read back into console memory, so the game (and the
// display-list runner) finds its framebuffers there; with it off the workload processor draws it later.
//
// Framebuffers. A pair draws into the colour target of (colour address, width, pixel size) and the depth
// target of its depth image (or a shared depth target when it has none). A target whose rows are not
// yet present starts with the console memory it stands for: colour rows are decoded from memory; depth
// rows are cleared to the value the memory holds when every row holds one value, else to the far plane.
// Once drawn, a target stays authoritative over the console-memory bytes it wrote back. Another target
// drawn over them makes it load its rows from memory again; the game's own writes are found by the RAM
// check at the start of the next display list (`checkFramebufferRAM`): the pixels that changed are drawn
// into the target before the next pair that draws there, and a framebuffer the game mostly rewrote
// starts again from memory. A target short of rows (a taller binding than before) takes the missing rows
// only: those it holds keep what was drawn into them. A target that draws at an address the other form
// of its framebuffer drew last (a depth buffer cleared as a colour image, a depth buffer bound as one)
// then takes that form's pixels on the GPU (target_write_record.h): memory carries them only once they
// are read back, which render-to-RAM off never does.
//
// Synchronisation. Pairs are drawn in runs. A load of a framebuffer that an earlier pair of the workload
// drew is served, where it can be, by a GPU copy of the framebuffer's region (reinterpreted when the
// tile reads it at another pixel size or format), recorded just before the pair that samples it
// (tile_copy_planner.h). A pair with a load that a tile still reads from texture memory and that reads
// memory a pending pair draws, or whose images overlap memory a pending pair draws through another
// target (a depth buffer cleared as a colour image, a framebuffer drawn at another width or pixel
// size), first has the pending run drawn and read back; its loads then replay from up-to-date memory.
// Either way a frame that renders and then samples its own framebuffer sees the right texels.
//
// Console memory bounds everything: a framebuffer that starts outside it is not drawn, one that runs
// past its end is clamped to the rows that fit, and read-back never writes outside it.
//
// Drawing again. A second device object draws finished workloads away from the graphics thread (the
// workload thread's, for presentation): `redraw` takes a workload that `sync` finished on the graphics
// thread together with the inputs `sync` captured for it (workload_inputs.h) and draws every pair in one
// submission into its target manager (a pair whose target takes the other form's pixels from a pending
// pair's target starts another), starting targets from the captured rows instead of console memory and
// reading nothing back. The RAM check's changes reach its targets as changes too (the same change,
// drawn at the target's scale), so the pixels the game did not write keep their scaled-up detail; only
// a target made anew starts from the bytes the check saw. It draws at the frame parameters it was last
// given (`setFrameParameters`):
// targets at the resolution scale (a framebuffer much taller than the picture at half of it), with the
// downsampling factor and the aspect correction of the configuration. `sync` always draws at the
// console's resolution: what it draws is read back, and console memory holds the same bytes whatever
// the scale of the presentation.
//
// Lifecycle: construct once the device exists; `sync` once per full sync (or `redraw` once per workload);
// destroy before the device. Each object runs on one thread only: the graphics-task thread for `sync`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "renderer/app/enhancement_configuration.h"
#include "renderer/app/gpu_timestamps.h"
#include "renderer/app/render_worker.h"
#include "renderer/draw/draw_buffers.h"
#include "renderer/draw/framebuffer_renderer.h"
#include "renderer/draw/rsp_processor.h"
#include "renderer/draw/tile_operations.h"
#include "renderer/draw/transform_compute_pass.h"
#include "renderer/framebuffer/console_memory.h"
#include "renderer/framebuffer/framebuffer_manager.h"
#include "renderer/framebuffer/render_target.h"
#include "renderer/framebuffer/target_write_record.h"
#include "renderer/present/frame_parameters.h"
#include "renderer/present/video_output_pass.h"
#include "renderer/state_hub/full_sync.h"
#include "renderer/state_hub/preset_use_log.h"
#include "renderer/state_hub/tile_copy_planner.h"
#include "renderer/state_hub/tmem_texture_source.h"
#include "renderer/state_hub/workload_inputs.h"

namespace RO64 {

class RDP;
class TextureLoadFeed;

struct StateHubDeviceDescription {
    rhi::RenderDevice* device = nullptr;
    const BuiltinShaderSet* shaders = nullptr;
    RasterShaderCache* shaderCache = nullptr;
    ConsoleMemory memory;
    // Of the render targets; the shader cache's pipelines are built for the same count.
    rhi::RenderMultisampling multisampling;
    bool renderToRAM = true;
    // Loads of framebuffers drawn earlier in the workload sample GPU copies of them.
    bool copyWithGPU = true;
    // Rectangles whose colour dither takes noise get the post-blend noise passes: added and subtracted
    // noise, or with `postBlendNoiseNegative` only subtracted.
    bool postBlendNoise = true;
    bool postBlendNoiseNegative = false;
    bool reinterpretationFixULS = true;
    bool developerMode = false;
    // Draws take the uber pipelines only: no specialised shader is looked up or compiled.
    bool ubershadersOnly = false;
    // Null: the hub samples texture memory directly through its own TMEM source.
    RendererTextureSource* textures = nullptr;
    // With `textures` the texture cache's: its loads (and dumps) go through this feed at the replay.
    TextureLoadFeed* textureLoads = nullptr;
    // The render targets to draw into; null: the object's own.
    RenderTargetManager* targets = nullptr;
    // Upload the draw data, its matrices and its GPU tiles; null ones: uploaders of the object's own. Used
    // by this object alone while it lives.
    DrawUploaders uploaders;
};

// What one sync did, for tools and tests.
struct SyncReport {
    uint32_t drawCalls = 0;
    uint32_t pairsRendered = 0;
    uint32_t pairsSkipped = 0; // outside console memory or a target that could not be made
    uint64_t bytesReadBack = 0;
    uint32_t runs = 0;            // submissions that drew pairs (each read back before the next)
    uint32_t tilesFromCopies = 0; // tiles that sampled a GPU copy of a framebuffer
    // What the RAM check found since the sync before: changes of the game's drawn into targets, and
    // framebuffers it rewrote so much that their targets started again from memory.
    uint32_t ramChanges = 0;
    uint32_t framebuffersDropped = 0;
    std::vector<std::string> warnings;
};

class StateHubDevice {
public:
    explicit StateHubDevice(const StateHubDeviceDescription& description);
    ~StateHubDevice();
    StateHubDevice(const StateHubDevice&) = delete;
    StateHubDevice& operator=(const StateHubDevice&) = delete;

    bool isValid() const { return valid_; }
    // The switches read at each sync; copies on the GPU are fixed when the object is made.
    void setEmulatorConfiguration(const EmulatorConfiguration& configuration) {
        description_.renderToRAM = configuration.renderToRAM;
        description_.postBlendNoise = configuration.postBlendNoise;
        description_.postBlendNoiseNegative = configuration.postBlendNoiseNegative;
    }

    // The enhancements read at each sync: the reinterpreting copies' upper-left fix and LOD scaling.
    void setEnhancementConfiguration(const EnhancementConfiguration& configuration) {
        description_.reinterpretationFixULS = configuration.reinterpretationFixULS;
        finalizeSettings.scaleLOD = configuration.scaleLOD;
    }

    // The device half of full sync for `workload`, whose loads replay into `rdp`'s texture memory. With
    // `capture`, what drawing the workload again needs is recorded there.
    SyncReport sync(Workload& workload, RDP& rdp, WorkloadInputs* capture = nullptr);
    // Draws a workload `sync` finished, from the inputs it captured, into this object's targets.
    SyncReport redraw(Workload& workload, const WorkloadInputs& inputs);
    // What `redraw` draws at from now on; `picture` is the size of the game's picture (0 x 0: unknown).
    void setFrameParameters(const FrameParameters& parameters, FramebufferSize picture);
    // The colour targets the last `sync` or `redraw` drew, with their framebuffers' addresses, in pair
    // order.
    // A colour target a pair drew; or, with `depth`, a depth image a pair wrote as depth, with the colour
    // target of the same image (null when none has a texture) and the region written, in target pixels.
    struct DrawnTarget {
        uint32_t address = 0;
        RenderTarget* target = nullptr;
        uint32_t width = 0; // the framebuffer's, in pixels
        uint32_t siz = 0;
        uint32_t rows = 0; // of the framebuffer the pair covered
        RenderTarget* depth = nullptr;
        TargetRegion depthRegion;
    };
    const std::vector<DrawnTarget>& drawnTargets() const { return drawnTargets_; }
    // Multisampled targets are shown through a single-sampled copy: the next `redraw` resolves the colour
    // target of `key` into `destination` (grown to its size) once the last pair drawing there is
    // recorded, in the same submission. Null: no resolve.
    void setResolveTarget(const RenderTargetKey& key, RenderTarget* destination) {
        resolveKey_ = key;
        resolveDestination_ = destination;
    }
    // Forgets everything that refers to render targets; call once the target manager destroyed them.
    void forgetTargets();
    // Writes the first `rows` rows of the colour target of a framebuffer into `into` as console memory
    // would hold them (at the framebuffer's address), for tools and tests. Bytes written; 0 when there is
    // no such target.
    uint64_t readBackColor(const ImageDescriptor& image, uint32_t rows, const ConsoleMemory& into);
    // The same from the depth target of a depth image `image.width` pixels wide, as 16-bit depth words.
    uint64_t readBackDepth(const ImageDescriptor& image, uint32_t rows, const ConsoleMemory& into);
    // The colour target of a framebuffer as drawn, at its resolution scale: 8-bit RGBA rows of `width` x
    // `height` texels, for tools and tests. Empty when there is no such target.
    struct TargetImage {
        uint32_t width = 0;
        uint32_t height = 0;
        ResolutionScale scale;
        std::vector<uint8_t> rgba;
    };
    TargetImage readTargetImage(const ImageDescriptor& image);
    // The same target as the present thread shows it in a window of `width` x `height`: the picture of
    // `visibleHeight` rows drawn by the video output pass with `filter`, fitted and centred on black.
    // Empty when there is no such target.
    TargetImage presentTargetImage(const ImageDescriptor& image, uint32_t visibleHeight, VideoFilter filter,
                                   uint32_t width, uint32_t height);

    // The RAM check, run at the start of each display list (`pairIndex`: the pair the workload records
    // next). Once armed by a sync that wrote its pairs back into console memory, it finds the framebuffers
    // the game wrote to since: those mostly rewritten are dropped (their targets start again from memory),
    // the others' changed pixels are decoded into changes that the next sync draws into their targets
    // before that pair. The changes are made in `changes` (null: a pool of this object's own), which must
    // stay until every drawing of the frame is done: a redraw of the frame draws them from the pool too.
    // Their bytes go into that sync's upload list, for a redraw whose target starts anew.
    void checkFramebufferRAM(uint32_t pairIndex, FramebufferChangePool* changes = nullptr);
    // Changes the RAM checks made, and framebuffers they dropped, since this object was made.
    uint64_t ramChangesFound() const { return ramChangesFound_; }
    uint64_t framebuffersDiscarded() const { return framebuffersDiscarded_; }

    FramebufferManager& framebufferManager() { return framebuffers_; }
    // The worker this object records on (its thread's).
    RenderWorker* worker() { return worker_.get(); }
    // The GPU time of the runs drawn so far, between timestamps around each run's drawing.
    GPUTimestamps::Totals gpuTime() const {
        return timestamps_ != nullptr ? timestamps_->totals() : GPUTimestamps::Totals{};
    }
    // From the next workload drawn: draws take the uber shaders only; draws the uber shaders take show
    // tinted.
    void setShaderSwitches(bool ubershadersOnly, bool ubershadersVisible) {
        description_.ubershadersOnly = ubershadersOnly;
        viewUbershaders_ = ubershadersVisible;
    }
    uint64_t noiseDraws() const { return renderer_ != nullptr ? renderer_->noiseDraws() : 0; }
    RenderTargetManager& targetManager() { return *targets_; }
    FinalizeSettings finalizeSettings;
    // Applied to every synced workload when set (not owned).
    PresetLibrary* presets = nullptr;

private:
    std::vector<uint32_t> presetCalls_; // scratch: the calls presets matched
    PresetUseLog presetUse_;            // what was said of them lately
    struct PairTargets {
        bool drawn = false;
        Framebuffer* colorEntry = nullptr;
        Framebuffer* depthEntry = nullptr;
        RenderTarget* color = nullptr;
        RenderTarget* depth = nullptr;
        uint32_t rows = 0;       // rows of the colour entry (clamped to console memory)
        uint32_t targetRows = 0; // rows the colour target holds, in framebuffer pixels
        ResolutionScale scale;   // of the targets
        uint32_t downsample = 1;
        ScaledSize scaled;
        uint32_t depthRows = 0; // rows of the depth entry, 0 without one
        uint32_t drawTop = 0;
        uint32_t drawBottom = 0;
        uint32_t depthTop = 0;
        uint32_t depthBottom = 0;
        RenderFramebufferCache::Entry* storage = nullptr;
        bool colorGrown = false; // the target got a new texture in this run
        bool depthGrown = false;
        // The other form of the framebuffer, when it drew the address last: its pixels over `bounds` go
        // into the target before the pair draws.
        struct OtherForm {
            RenderTarget* source = nullptr;
            FixedPointRect bounds;
        };
        OtherForm colorFrom;
        OtherForm depthFrom;
    };

    // What a pending pair writes: a memory range through one target.
    struct WrittenRange {
        uint32_t start = 0;
        uint32_t end = 0;
        const RenderTarget* target = nullptr;
    };
    // Rows of a target that hold what the console memory at [start, end) holds: drawing another target
    // over that memory, or a change of it the RAM check could not patch, makes them count no more.
    struct TargetRows {
        uint32_t rows = 0;
        uint32_t start = 0;
        uint32_t end = 0;
    };
    // A RAM-change operation the RAM check made, to run before the pair of that index is drawn.
    struct PendingRAMChange {
        uint32_t pairIndex = 0;
        FramebufferOperation operation;
    };

    void replayPair(Workload& workload, uint32_t pairIndex, RDP& rdp);
    // The texture feed's end of the frame: evictions.
    void finishTextureLoads(const Workload& w);
    // The presets' materials and lights into the workload; what they give it goes to standard error
    // when it changes (preset_use_log.h).
    void applyPresets(Workload& w);
    bool dependsOnPending(const Workload& workload, uint32_t pairIndex, const PairTargets& pair) const;
    // Whether the pair's images overlap memory a pending pair draws through another target.
    bool drawsOverPending(const PairTargets& pair) const;
    // Notes the pair's draws in `targetWrites_`, in pair order, and which of its targets take the other
    // form's pixels first.
    void takeOtherForms(const FramebufferPair& record, PairTargets& pair);
    void addPending(const Workload& workload, uint32_t pairIndex, const PairTargets& pair);
    uint32_t clampRows(uint32_t address, uint8_t siz, uint32_t width, uint32_t rows) const;
    // `quiet`: only the framebuffer entries (no targets, no warnings), for planning tile copies.
    bool resolvePair(Workload& workload, uint32_t index, PairTargets& out, SyncReport& report,
                     bool quiet = false);
    void recordPairOperations(Workload& workload, uint32_t lastPair);
    void loadTargetContents(PairTargets& pair, const FramebufferPair& record, uint32_t pairIndex);
    // The RAM check's changes due before pair `pairIndex` is drawn, into the targets: those it found while
    // syncing, those the sync captured when drawing again.
    void applyRAMChanges(uint32_t pairIndex);
    // What a redraw needs of the RAM check's changes, into the capture.
    void captureRAMChanges();
    void finishRAMChanges();
    void forgetRAMChecks();
    // The framebuffer entries a pair drew into: their drawn bytes, formats and stamps.
    void recordDrawn(const FramebufferPair& record, const PairTargets& pair);
    // Targets other than `except` whose rows stand for memory in [start, end) hold them no more.
    void forgetRowsOver(uint32_t start, uint32_t end, const RenderTarget* except);
    // The list the current sync puts its targets' starting rows in (the capture's, else its own), and
    // the one a redraw starts them from.
    RAMUploadList& syncUploads() { return capture_ != nullptr ? capture_->ramUploads : uploadList_; }
    const std::vector<FramebufferOperation>& pairOperations(uint32_t pairIndex) const;
    void renderRun(Workload& workload, std::vector<PairTargets>& pairs, SyncReport& report);
    void warn(SyncReport& report, std::string text);
    uint64_t readBack(const RenderTargetKey& key, uint8_t format, uint32_t rows, const ConsoleMemory& into);

    StateHubDeviceDescription description_;
    bool viewUbershaders_ = false;
    bool valid_ = false;
    std::unique_ptr<RenderWorker> worker_;
    std::unique_ptr<GPUTimestamps> timestamps_;
    std::unique_ptr<FramebufferRenderer> renderer_;
    std::unique_ptr<RSPProcessor> rsp_;
    TransformComputePass worldPass_;
    std::unique_ptr<DrawBuffers> drawBuffers_;
    std::vector<std::unique_ptr<BufferUploader>> ownUploaders_;
    DrawUploaders uploaders_;
    std::unique_ptr<RenderFramebufferCache> framebufferCache_;
    std::unique_ptr<TMEMTextureSource> tmemSource_;
    std::unique_ptr<RenderTarget> sharedDepth_;
    std::unique_ptr<FramebufferTileWork> tileWork_;
    FramebufferManager framebuffers_;
    TileCopyPlanner planner_{framebuffers_};
    // The rows a sync started its targets from, by pair, when it captures none for a redraw: a tile copy
    // that makes its framebuffer's target anew starts it from them.
    RAMUploadList uploadList_;
    RenderTargetManager ownTargets_;
    RenderTargetManager* targets_;
    uint32_t readbackSequence_ = 0;
    std::unordered_map<const RenderTarget*, TargetRows> targetRows_;
    TargetWriteRecord targetWrites_;
    // The RAM check's: armed by each sync that reads back, for every display list until a sync that does
    // not; its changes, made in a pool of their own that lives until the sync that draws them; the bytes
    // it copied from memory.
    bool ramCheckArmed_ = true;
    FramebufferChangePool ramChanges_;
    FramebufferChangePool* checkChanges_ = &ramChanges_; // the pool the pending changes are in
    std::vector<PendingRAMChange> pendingRAMChanges_;
    RAMUploadList checkedRAM_;
    uint64_t ramChangesFound_ = 0;
    uint64_t framebuffersDiscarded_ = 0;
    uint64_t ramChangesSynced_ = 0; // the two counts at the last sync
    uint64_t framebuffersDiscardedSynced_ = 0;

    // Per-sync state.
    std::vector<uint32_t> pending_;
    std::vector<WrittenRange> written_;
    uint32_t loadCursor_ = 0;
    uint32_t tileCursor_ = 0;
    uint32_t preparedCursor_ = 0; // pairs whose tile operations were prepared
    uint32_t recordedCursor_ = 0; // pairs whose tile operations were recorded
    bool planned_ = false;
    bool renderToRAM_ = true; // the option, or what the workload's own commands asked for
    bool workloadStarted_ = false;
    WorkloadInputs* capture_ = nullptr;      // `sync` records into it
    const WorkloadInputs* inputs_ = nullptr; // `redraw` draws from it
    std::vector<DrawnTarget> drawnTargets_;
    RenderTargetKey resolveKey_;
    RenderTarget* resolveDestination_ = nullptr;
    FrameParameters frame_;
    FramebufferSize picture_;
    // The captured rows a redraw drew into each target (by their range's index in the list), and the
    // captured changes it drew.
    std::vector<std::pair<const RenderTarget*, uint32_t>> loadedTargets_;
    std::vector<uint8_t> ramChangesDrawn_;
};

} // namespace RO64
