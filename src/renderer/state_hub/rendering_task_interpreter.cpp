#include "renderer/state_hub/rendering_task_interpreter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "renderer/display_list/matrix_math.h"
#include "renderer/display_list/rdp.h"
#include "renderer/display_list/rsp.h"
#include "renderer/draw/rsp_processor.h"
#include "renderer/present/burst_capture.h"
#include "renderer/shaders/raster/raster_shader_cache.h"
#include "renderer/state_hub/screen_update.h"
#include "renderer/workload/call_highlights.h"
#include "renderer/workload/interpolation/local_pair_snapshot.h"
#include "renderer/workload/interpolation/rod_classify_audit.h"
#include "renderer/workload/interpolation/world_lerp_audit.h"
#include "renderer/workload/presented_pair.h"

namespace RO64 {

namespace {

// The transforms of the game's own frame as the vertex pass takes them: the world-lerp pass's worlds at
// weight 1 (its guards may hold some), the frame's own view-projections, and a word for every paired world
// and camera, which places the vertices they carry from their positions.
void currentFrameTransforms(const DrawData& current, const DrawData& previous,
                            const WorkloadPairTables& pairs, const std::vector<Matrix4>& lerped,
                            FrameTransforms& out) {
    const size_t worlds = current.worldTransforms.size();
    const size_t projections = current.viewProjectionMatrices.size();
    const bool given = lerped.size() == worlds;
    out.worlds.assign(given ? lerped.begin() : current.worldTransforms.begin(),
                      given ? lerped.end() : current.worldTransforms.end());
    out.viewProjections.assign(current.viewProjectionMatrices.begin(), current.viewProjectionMatrices.end());
    out.moves.assign(worlds + projections, 0);
    for (size_t a = 0; a < std::min(worlds, pairs.worldStates.size()); a++) {
        const TransformPairState& s = pairs.worldStates[a];
        out.moves[a] = s.paired && s.previousIndex < previous.worldTransforms.size();
    }
    for (size_t p = 0; p < std::min(projections, pairs.viewProjStates.size()); p++) {
        const TransformPairState& s = pairs.viewProjStates[p];
        out.moves[worlds + p] = s.paired && s.previousIndex < previous.viewMatrices.size();
    }
}

} // namespace

RenderingTaskInterpreter::RenderingTaskInterpreter(const InterpreterBindings& bindings, bool developerMode)
    : memory_{bindings.rdram, bindings.rdramSize & ~uint64_t(3)}, developerMode_(developerMode),
      hub_(StateHubDescription{bindings.rdram, size_t(bindings.rdramSize), developerMode}) {
    interpreter_.setStateHub(&hub_);
    InterruptRaiser* raiser = bindings.interrupts;
    hub_.setInterruptCallback([raiser](uint32_t bit) {
        if (raiser == nullptr) {
            return;
        }
        if (bit == InterruptRaiser::kDP) {
            raiser->raiseDPInterrupt();
        } else if (bit == InterruptRaiser::kSP) {
            raiser->raiseSPInterrupt();
        }
    });
    hub_.framebufferRAMCheck = [this](uint32_t pairIndex) {
        if (device_ == nullptr) {
            return;
        }
        const uint64_t before = device_->ramChangesFound() + device_->framebuffersDiscarded();
        // The changes go with the frame into its ring slot: the workload thread draws them at its scale
        // from there, and the slot is not written again before it is done with them.
        device_->checkFramebufferRAM(
            pairIndex, processor_ != nullptr ? &inputs_[processor_->writeCursor()].changes : nullptr);
        const uint64_t after = device_->ramChangesFound() + device_->framebuffersDiscarded();
        // Said when it first happens and after a while of it, not once per frame.
        for (const uint64_t reported : {uint64_t(1), kRAMChecksReported}) {
            if (before < reported && after >= reported) {
                std::fprintf(stderr,
                             "[RO64] RAM check: the game wrote over framebuffers drawn on the GPU, %llu "
                             "patched, %llu started again from console memory so far\n",
                             static_cast<unsigned long long>(device_->ramChangesFound()),
                             static_cast<unsigned long long>(device_->framebuffersDiscarded()));
            }
        }
    };
    hub_.setWorkloadSink([this](Workload& workload) {
        syncs_++;
        noteFrameRate(workload);
        if (screenHistory_ != nullptr) {
            std::vector<ImageDescriptor> drawn;
            for (const FramebufferPair& pair : workload.framebufferPairs) {
                if (!pair.empty()) {
                    drawn.push_back(pair.colorImage);
                }
            }
            earlyPresent_ = earlyPresentOf(drawn, *screenHistory_);
        }
        if (device_ == nullptr) {
            return;
        }
        workload.debuggerCamera = debugger_.camera;
        applyShaderSwitches(*device_);
        // This object's own targets resolve as the shared ones do.
        if (attachedShared_ != nullptr) {
            device_->targetManager().setHardwareResolve(
                attachedShared_->renderTargetManager.getHardwareResolve());
        }
        WorkloadInputs* capture = processor_ != nullptr ? &inputs_[processor_->writeCursor()] : nullptr;
        lastSync_ = device_->sync(workload, hub_.rdp(), capture);
        // After the frame's own drawing for memory: the tints are the debugger's, never the game's.
        tintCalls(debugger_, workload);
        for (const StateHubDevice::DrawnTarget& drawn : device_->drawnTargets()) {
            presentedChanges_->noteDrawn(drawn.address, drawn.width, drawn.siz, drawn.rows);
        }
        // Without presentation every frame is as good as another to hold.
        const uint32_t picture = shared_ != nullptr ? shownPictureAddress(workload) : 0;
        const bool shown = shared_ == nullptr || picture != 0;
        if (processor_ != nullptr) {
            handOver(workload, shown);
        }
        if (debugger_.paused && !holdingFrame_ && shown) {
            heldPicture_ = picture;
        }
        holdingFrame_ = debugger_.paused && (holdingFrame_ || shown);
        lastShown_ = shown;
        lastPicture_ = picture;
        lastDrawn_.clear();
        for (const FramebufferPair& pair : workload.framebufferPairs) {
            if (!shown && !pair.empty() && pair.colorImage.address != 0) {
                lastDrawn_.push_back(pair.colorImage.address);
            }
        }
    });
}

RenderingTaskInterpreter::~RenderingTaskInterpreter() {
    releaseDevice();
}

void RenderingTaskInterpreter::setupDevice(const InterpreterDevice& device) {
    releaseDevice();
    if (device.device == nullptr || device.shaders == nullptr) {
        return;
    }
    deviceObjects_ = device;
    // The background fast path draws a background the cache holds (a replacement's) as one rectangle.
    RendererTextureSource* textures = device.textures;
    hub_.textureCacheHas =
        textures != nullptr
            ? std::function<bool(uint64_t)>([textures](uint64_t hash) { return textures->hasTexture(hash); })
            : nullptr;
    // A background of a framebuffer the frame drew is one rectangle from a GPU copy of it, when full sync
    // makes such copies: with "Copy with GPU" on and the frame drawn into console memory.
    hub_.rdp().framebufferTileSource = [this](uint64_t start, uint64_t end, uint32_t lineTexels,
                                              uint32_t rows, uint8_t siz) {
        const uint8_t forced = interpreter_.extendedValues.configFlagOverride;
        const bool renderToRAM = forced != 0xFF ? forced != 0 : deviceObjects_.emulator.renderToRAM;
        return device_ != nullptr && deviceObjects_.emulator.copyWithGPU && renderToRAM &&
               drawnFramebufferHoldsLoad(hub_.workload(), start, end, lineTexels, rows, siz);
    };
    const uint32_t processors = std::max(device.processors, 1u);
    shaderCache_ = std::make_unique<RasterShaderCache>(RasterShaderCache::compilerThreadCount(processors),
                                                       RasterShaderCache::uberThreadCount(processors));
    shaderCache_->setUsesHDR(device.shaders->usesHDR);
    shaderCache_->setup(device.device, device.multisampling);
    makeDeviceHalf();
}

bool RenderingTaskInterpreter::addPresentOperations(const VI& vi, const std::vector<uint8_t>& image,
                                                    FramebufferChangePool& changes,
                                                    std::vector<FramebufferOperation>& operations) {
    if (device_ == nullptr || presentedChanges_ == nullptr || deviceObjects_.shaders == nullptr) {
        return false;
    }
    return presentedChanges_->addOperations(device_->worker(), *deviceObjects_.shaders, vi.fbAddress(),
                                            vi.fbSize().width, vi.fbSiz(), image, changes,
                                            operations) == PresentedFramebufferChanges::AsDrawn;
}

void RenderingTaskInterpreter::setEnhancementConfiguration(const EnhancementConfiguration& configuration) {
    enhancement_ = configuration;
    hub_.rdp().framebufferFastPath = configuration.framebufferFastPath;
    hub_.rdp().fixBilerpMismatch = configuration.fixBilerpMismatch;
    hub_.rdp().fixRectLR = configuration.fixRectLR;
    hub_.forceBranch = configuration.forceBranch;
    applySyncSettings();
}

void RenderingTaskInterpreter::setUserConfiguration(const UserConfiguration& configuration) {
    threePointFiltering_ = configuration.threePointFiltering;
    const uint32_t upscale2D = std::min(uint32_t(configuration.upscale2D), 2u);
    if (upscale2D != upscale2D_) {
        static constexpr const char* kNames[3] = {"Original", "Scaled Only", "All"};
        std::fprintf(stderr, "[RO64] Upscale 2D Mode: %s\n", kNames[upscale2D]);
    }
    upscale2D_ = upscale2D;
    applySyncSettings();
}

void RenderingTaskInterpreter::applySyncSettings() {
    if (device_ == nullptr) {
        return;
    }
    device_->setEnhancementConfiguration(enhancement_);
    device_->finalizeSettings.threePointFiltering = threePointFiltering_;
    device_->finalizeSettings.upscale2D = upscale2D_;
}

void RenderingTaskInterpreter::setEmulatorConfiguration(const EmulatorConfiguration& configuration) {
    const bool copiesChanged = configuration.copyWithGPU != deviceObjects_.emulator.copyWithGPU;
    deviceObjects_.emulator = configuration;
    if (device_ == nullptr) {
        return;
    }
    if (!copiesChanged) {
        device_->setEmulatorConfiguration(configuration);
        return;
    }
    // The GPU's framebuffer copies are part of the device half: it is made again, with the workload
    // thread stopped meanwhile.
    SharedQueueResources* shared = attachedShared_;
    stopPresentation();
    makeDeviceHalf();
    attachPresentation(shared);
}

void RenderingTaskInterpreter::makeDeviceHalf() {
    device_.reset();
    presentedChanges_.reset();
    StateHubDeviceDescription description = sharedDeviceDescription();
    description.textureLoads = deviceObjects_.textureLoads;
    description.uploaders = deviceObjects_.syncUploaders;
    device_ = std::make_unique<StateHubDevice>(description);
    if (!device_->isValid()) {
        device_.reset();
        return;
    }
    device_->presets = &presets_;
    applySyncSettings();
    presentedChanges_ = std::make_unique<PresentedFramebufferChanges>(memory_);
}

StateHubDeviceDescription RenderingTaskInterpreter::sharedDeviceDescription() const {
    StateHubDeviceDescription description;
    description.device = deviceObjects_.device;
    description.shaders = deviceObjects_.shaders;
    description.shaderCache = shaderCache_.get();
    description.memory = memory_;
    description.developerMode = developerMode_;
    description.ubershadersOnly = deviceObjects_.ubershadersOnly;
    description.textures = deviceObjects_.textures;
    description.multisampling = deviceObjects_.multisampling;
    description.renderToRAM = deviceObjects_.emulator.renderToRAM;
    description.copyWithGPU = deviceObjects_.emulator.copyWithGPU;
    description.postBlendNoise = deviceObjects_.emulator.postBlendNoise;
    description.postBlendNoiseNegative = deviceObjects_.emulator.postBlendNoiseNegative;
    return description;
}

void RenderingTaskInterpreter::releaseDevice() {
    stopPresentation();
    attachedShared_ = nullptr;
    device_.reset();
    for (WorkloadInputs& inputs : inputs_) {
        inputs.clear();
        inputs.changes.clear();
    }
    presentedChanges_.reset();
    if (shaderCache_ != nullptr) {
        // What the run compiled beside the uber shaders, and how many draws took those (none when the
        // uber shaders were asked for alone).
        std::fprintf(stderr, "[RO64] raster shaders: %u specialised, %u failed, %llu draws through them\n",
                     shaderCache_->shaderCount(), shaderCache_->failedCount(),
                     static_cast<unsigned long long>(shaderCache_->specialisedDraws()));
        std::fprintf(stderr, "[RO64] idle work: %llu dispatches\n",
                     static_cast<unsigned long long>(idleDispatches()));
        std::fprintf(stderr, "[RO64] post-blend noise: %llu draws\n",
                     static_cast<unsigned long long>(noiseDraws_));
    }
    shaderCache_.reset();
    hub_.textureCacheHas = nullptr;
    hub_.rdp().framebufferTileSource = nullptr;
    deviceObjects_ = {};
}

void RenderingTaskInterpreter::rebuildForMultisampling(const rhi::RenderMultisampling& multisampling) {
    if (shaderCache_ == nullptr) {
        return;
    }
    // Nothing draws between graphics tasks: no pass of the device half is in flight, and the workload
    // thread stops before the shader cache changes under it. Its targets go, and the pipelines queued or
    // built for the old count.
    SharedQueueResources* shared = attachedShared_;
    stopPresentation();
    device_.reset();
    presentedChanges_.reset();
    shaderCache_->flushQueue();
    shaderCache_->clearCompiled();
    deviceObjects_.multisampling = multisampling;
    shaderCache_->setup(deviceObjects_.device, multisampling);
    makeDeviceHalf();
    if (UberShaderPipelines* uber = shaderCache_->uberShaders()) {
        uber->waitForCompilation();
    }
    attachPresentation(shared);
}

void RenderingTaskInterpreter::attachPresentation(SharedQueueResources* shared) {
    stopPresentation();
    if (shared == nullptr || device_ == nullptr) {
        attachedShared_ = shared;
        return;
    }
    StateHubDeviceDescription description = sharedDeviceDescription();
    description.renderToRAM = false;
    description.targets = &shared->renderTargetManager;
    description.uploaders = deviceObjects_.presentUploaders;
    presenter_ = std::make_unique<StateHubDevice>(description);
    if (!presenter_->isValid()) {
        presenter_.reset();
        return;
    }
    attachedShared_ = shared;
    shared_ = shared;
    {
        std::lock_guard framebuffers(shared->framebufferMutex);
        targetGeneration_ = shared->renderTargetManager.getGeneration();
    }
    processor_ = std::make_unique<WorkloadProcessor>();
    processor_->ubershadersOnly = deviceObjects_.ubershadersOnly ? 1 : 0;
    processor_->ubershadersVisible = ubershadersVisible_ ? 1 : 0;
    WorkloadProcessor* processor = processor_.get();
    lastPresentId_ = 0;
    WorkloadProcessorHost host;
    host.presentedId = [shared] { return shared->presentedId.load(); };
    host.presentAlive = [shared] { return shared->presentRunning.load(); };
    host.presentNotifies = true;
    host.beginWorkload = [this](Workload& workload) { beginPresentationWorkload(workload); };
    host.targetRate = [this] { return presentFrame_.targetRate; };
    // Multisampled targets are never shown themselves: every frame of a generating workload, the game's
    // own included, is resolved into a presentation target.
    host.multisampled = [this] { return deviceObjects_.multisampling.sampleCount > 1; };
    host.framebufferSelected = [this](const Workload& workload) {
        return selectPresentedFramebuffer(workload);
    };
    host.openPresentTable = [this](const Workload& workload, const SchedulePlan& plan) {
        return openPresentTable(workload, plan);
    };
    host.claimTarget = [shared, processor](uint32_t target) {
        return shared->claimPresentationTarget(target, [processor] { return processor->running(); });
    };
    host.renderDisplayFrame = [this](Workload& workload, const DisplayFrame& frame) {
        drawForPresentation(workload, frame);
    };
    host.deviceWaitMicroseconds = [this] {
        return presenter_ != nullptr && presenter_->worker() != nullptr
                   ? presenter_->worker()->waitedMicroseconds()
                   : int64_t(0);
    };
    host.gpuTime = [this] { return presenter_ != nullptr ? presenter_->gpuTime() : GPUTimestamps::Totals{}; };
    host.publishFrame = [shared](const Workload&, const DisplayFrame&, bool done) {
        shared->publishPresentationFrame(done);
    };
    host.finishPresentTable = [shared] { shared->finishPresentTable(); };
    host.endpointCurrent = [this] { return endpointCurrent_ ? 1 : 0; };
    // The idle work has a worker of its own, made here so the idle thread only records on it: the
    // workload thread's lists stay its own.
    idleWorker_ = std::make_unique<RenderWorker>(deviceObjects_.device, "Idle Compute",
                                                 rhi::RenderCommandListType::DIRECT);
    host.idleDispatch = [this] { dispatchIdleWork(); };
    idleWorkApplied_ = false;
    {
        std::lock_guard lock(shared->presentSlotMutex);
        shared->presentListener = [processor] { processor->notifyPresented(); };
    }
    processor_->setup(std::move(host));
}

void RenderingTaskInterpreter::stopPresentation() {
    if (processor_ != nullptr) {
        processor_->stop();
        // The inspector's switches outlive a processor made again (a new sample count).
        deviceObjects_.ubershadersOnly = (processor_->ubershadersOnly.load() & 1u) != 0;
        ubershadersVisible_ = (processor_->ubershadersVisible.load() & 1u) != 0;
        idleDispatches_ += processor_->idleDispatches();
    }
    idleWorker_.reset();
    if (shared_ != nullptr) {
        {
            std::lock_guard lock(shared_->presentSlotMutex);
            shared_->presentListener = nullptr;
        }
        // The present thread may no longer show what the workload thread drew.
        std::lock_guard framebuffers(shared_->framebufferMutex);
        std::lock_guard targets(shared_->targetMutex);
        shared_->framebuffers.clear();
    }
    processor_.reset();
    shownIds_ = {};
    if (presenter_ != nullptr) {
        noiseDraws_ += presenter_->noiseDraws();
    }
    presenter_.reset();
    shared_ = nullptr;
    latestWorkloadId_ = 0;
}

void RenderingTaskInterpreter::handOver(Workload& workload, bool shown) {
    const uint32_t index = processor_->writeCursor();
    Workload& slot = processor_->writeWorkload();
    std::swap(workload, slot);
    const uint64_t id = slot.workloadId;
    shownIds_[index] = 0;
    if (processor_->advanceWriteCursor()) {
        latestWorkloadId_ = id;
        shownIds_[index] = shown ? id : 0;
    }
}

Workload* RenderingTaskInterpreter::inspectedWorkload() {
    if (processor_ == nullptr) {
        inspectedSlot_ = -1;
        return nullptr;
    }
    // The debugger shows a frame the workload thread has finished. While frames go on, nothing draws such
    // a slot again (the thread only reads the draw data of the last one, as the previous frame of the
    // next), so the debugger reads it and writes its calls' colours without waiting. Held, the frame is
    // drawn again after every inspector frame: the thread must then be done with everything handed to it
    // first.
    // A game may point the video interface at its last frame only after handing the frame over, and then
    // draw nothing more, or go on with frames the screen does not show: paused, the last frame is held once
    // the screen shows it, else the newest finished frame the screen shows.
    if (debugger_.paused && !holdingFrame_ && !lastShown_ && shared_ != nullptr) {
        std::array<uint32_t, 3> shown{};
        {
            std::lock_guard targets(shared_->targetMutex);
            shown = shared_->viShownAddresses;
        }
        for (const uint32_t address : lastDrawn_) {
            if (std::find(shown.begin(), shown.end(), address) != shown.end()) {
                lastShown_ = true;
                lastPicture_ = address;
                shownIds_[processor_->latestWorkloadIndex()] = latestWorkloadId_;
                break;
            }
        }
        const uint64_t done = processor_->workload(processor_->finishedCursor()).workloadId;
        uint64_t newest = 0;
        for (uint32_t slot = 0; slot < WorkloadProcessor::kSlots && !lastShown_; slot++) {
            if (shownIds_[slot] > newest && shownIds_[slot] <= done) {
                newest = shownIds_[slot];
                lastPicture_ = shownPictureAddress(processor_->workload(slot));
            }
        }
        lastShown_ = lastShown_ || (newest != 0 && lastPicture_ != 0);
    }
    // Idle, every frame handed over is finished, the held frame's redraws (new ids) among them.
    uint64_t finished = processor_->workload(processor_->finishedCursor()).workloadId;
    if (debuggerPaused() || redrawPending_) {
        if (!processor_->waitForIdle(std::chrono::seconds(2))) {
            inspectedSlot_ = -1;
            return nullptr;
        }
        redrawPending_ = false;
        finished = UINT64_MAX;
    }
    // Of the frames that drew a picture the screen shows (a game's other tasks, such as a depth clear, are
    // passed over, so the debugger stays on one frame), the newest the workload thread has finished.
    Workload* shown = nullptr;
    uint64_t newest = 0;
    inspectedSlot_ = -1;
    for (uint32_t slot = 0; slot < WorkloadProcessor::kSlots; slot++) {
        if (shownIds_[slot] > newest && shownIds_[slot] <= finished) {
            newest = shownIds_[slot];
            shown = &processor_->workload(slot);
            inspectedSlot_ = int32_t(slot);
        }
    }
    return shown;
}

const std::vector<std::vector<FramebufferOperation>>*
RenderingTaskInterpreter::inspectedPairOperations() const {
    // Captured with the frame into its slot's inputs, which stay until the slot is written again.
    return inspectedSlot_ >= 0 ? &inputs_[size_t(inspectedSlot_)].pairOperations : nullptr;
}

uint32_t RenderingTaskInterpreter::shownPictureAddress(const Workload& workload) const {
    std::array<uint32_t, 3> shown{};
    {
        std::lock_guard targets(shared_->targetMutex);
        shown = shared_->viShownAddresses;
    }
    for (const FramebufferPair& pair : workload.framebufferPairs) {
        if (!pair.empty() && pair.colorImage.address != 0 &&
            std::find(shown.begin(), shown.end(), pair.colorImage.address) != shown.end()) {
            return pair.colorImage.address;
        }
    }
    return 0;
}

void RenderingTaskInterpreter::syncRenderLock() {
    if (processor_ != nullptr) {
        processor_->syncRenderLock();
    }
}

uint64_t RenderingTaskInterpreter::redrawInspectedWorkload(uint64_t presentId) {
    if (processor_ == nullptr || latestWorkloadId_ == 0) {
        return 0;
    }
    // The frame the debugger coloured is drawn again, not the latest: a game's task handed over after the
    // shown frame (a depth clear) would be drawn without the colours while the screen kept its picture.
    // A new id, so the present thread waits for this drawing and not for the one it already showed; the
    // hub's count moves on with it, so no later frame takes the same id.
    const uint32_t index = inspectedSlot_ >= 0 ? uint32_t(inspectedSlot_) : processor_->latestWorkloadIndex();
    Workload& held = processor_->workload(index);
    const uint64_t id = hub_.reserveWorkloadId();
    held.workloadId = id;
    held.presentId = presentId;
    held.rerun = true;
    held.debuggerCamera = debugger_.camera;
    held.debuggerWeight = debugger_.interpolationWeight;
    held.debuggerCallLimit = debugger_.viewDrawCallIndex;
    if (shownIds_[index] != 0) {
        shownIds_[index] = id;
    }
    latestWorkloadId_ = id;
    processor_->rerunWorkload(index);
    redrawPending_ = true;
    return id;
}

void RenderingTaskInterpreter::noteFrameRate(Workload& workload) const {
    // The game's frame rate, unless its display list named one, and the size of the picture it shows.
    workload.presentId = presentRequests_;
    const uint16_t rate = interpreter_.extendedValues.workloadValueOverride;
    workload.displayRate = rate != 0xFFFF ? rate : 0;
    if (screenHistory_ == nullptr) {
        return;
    }
    if (rate == 0xFFFF) {
        workload.displayRate = screenHistory_->detectedFrameRate();
    }
    const VI& vi = screenHistory_->current();
    if (vi.visible()) {
        const FramebufferSize size = vi.fbSize();
        workload.viFramebufferSize[0] = size.width;
        workload.viFramebufferSize[1] = size.height;
    }
}

void RenderingTaskInterpreter::beginPresentationWorkload(Workload& workload) {
    SharedQueueResources& shared = *shared_;
    const FramebufferSize picture{workload.viFramebufferSize[0], workload.viFramebufferSize[1]};
    const int forced = RSPProcessor::diagnosticForceEndpointCurrent();
    endpointCurrent_ = forced != -1 ? forced == 1 : interpolationOff().load() == 1;
    presentFrame_ = updateFrameParameters(shared, picture);
    presenter_->setFrameParameters(presentFrame_, picture);
    applyShaderSwitches(*presenter_);
    bool idleWork = false;
    {
        SharedLock lock(shared);
        shared.viOriginalRate = workload.displayRate;
        idleWork = shared.configuration.idleWorkActive;
    }
    shared.applyConfigurationForWorkload([this] { return processor_->running(); });
    if (idleWork != idleWorkApplied_) {
        idleWorkApplied_ = idleWork;
        processor_->setIdleActive(idleWork);
    }
}

void RenderingTaskInterpreter::dispatchIdleWork() {
    const BuiltinShaderSet* shaders = deviceObjects_.shaders;
    if (idleWorker_ == nullptr || shaders == nullptr || shaders->idle.pipeline == nullptr) {
        return;
    }
    RenderWorkerExecution execution(idleWorker_.get());
    rhi::RenderCommandList* list = idleWorker_->commandList.get();
    list->setPipeline(shaders->idle.pipeline.get());
    list->setComputePipelineLayout(shaders->idle.layout.get());
    list->dispatch(1, 1, 1);
}

uint64_t RenderingTaskInterpreter::idleDispatches() const {
    return idleDispatches_ + (processor_ != nullptr ? processor_->idleDispatches() : 0);
}

bool RenderingTaskInterpreter::selectPresentedFramebuffer(const Workload& workload) {
    std::array<uint32_t, 3> shown{};
    {
        std::lock_guard targets(shared_->targetMutex);
        shown = shared_->viShownAddresses;
    }
    const std::optional<RenderTargetKey> image = presentedPairImage(workload, shown);
    selected_ = image.has_value();
    if (selected_) {
        selection_ = *image;
    }
    return selected_;
}

bool RenderingTaskInterpreter::openPresentTable(const Workload& workload, const SchedulePlan& plan) {
    SharedQueueResources& shared = *shared_;
    WorkloadProcessor* processor = processor_.get();
    plan_ = plan;
    requestBurstAt(workload, plan.generate);
    // Only a generating workload draws its frames into presentation targets.
    const bool multisampled = plan.generate && deviceObjects_.multisampling.sampleCount > 1;
    const bool fresh = shared.openPresentTable(
        workload.presentId, lastPresentId_, plan.generate, plan.displayFrames, workload.workloadId,
        [processor] { return processor->running(); }, multisampled);
    // The presentation targets the frames after the first go into (every frame, multisampled); the list
    // only grows.
    const size_t needed = !plan.generate ? 0 : multisampled ? plan.displayFrames : plan.displayFrames - 1;
    std::lock_guard framebuffers(shared.framebufferMutex);
    const bool hdr = shared.renderTargetManager.getUsesHDR();
    while (shared.presentationTargets.size() < needed) {
        shared.presentationTargets.push_back(std::make_unique<RenderTarget>(
            selection_.address, TargetUsage::Color, rhi::RenderMultisampling{}, hdr));
    }
    return fresh;
}

void RenderingTaskInterpreter::requestBurstAt(const Workload& workload, bool generating) {
    static const uint64_t at = readInterpBurstAtWorkload(std::getenv("VELTO_TEST_INTERP_BURST_AT_WORKLOAD"));
    // A burst asked for while the game runs at the display's rate would end at once for want of frames
    // between: it waits for the next frame that has some.
    if (at != 0 && !burstRequested_ && workload.workloadId >= at && generating) {
        burstRequested_ = true;
        interpolatedBurstCapture().requestBurst();
    }
}

void RenderingTaskInterpreter::recordBurstEntry(const Workload& workload, const DisplayFrame& frame,
                                                const DisplayFrame& input, bool paired) {
    const BurstState state = interpolatedBurstCapture().state();
    const bool msaa = deviceObjects_.multisampling.sampleCount > 1;
    const uint32_t entry = frame.slotEntry(msaa);
    // Only while the capture runs: armed, it may yet fail for want of interpolation, and every frame
    // would pay the slot table's lock for nothing.
    if (state != BurstState::Capturing || entry >= PresentSlotTable::kEntries) {
        return;
    }
    PresentSlotEntry e;
    e.valid = true;
    e.workloadId = workload.workloadId;
    e.presentId = workload.presentId;
    e.frameIndex = frame.index;
    e.displayFrames = plan_.displayFrames;
    e.curW = frame.weights.current;
    e.prevW = frame.weights.previous;
    e.inputCurW = input.weights.current;
    e.inputPrevW = input.weights.previous;
    e.targetRate = presentFrame_.targetRate;
    e.viRate = workload.displayRate;
    e.generate = plan_.generate;
    e.paused = workload.rerun;
    e.prevFrameMatched = paired;
    e.mappedWorkloads = paired && countPaired(frameState_.pairTables.worldStates) > 0 ? 1 : 0;
    e.totalWorkloads = 1;
    e.forceCurrentFrame = isForceCurrentFrameRequested();
    e.endpointCurrent = endpointCurrent_ ? 1 : 0;
    e.msaa = msaa;
    std::lock_guard lock(shared_->presentSlotMutex);
    shared_->tableInUse().entries[entry] = e;
}

void RenderingTaskInterpreter::drawForPresentation(Workload& workload, const DisplayFrame& input) {
    // The force-current-frame diagnostic draws every display frame at the current game frame.
    DisplayFrame frame = input;
    if (isForceCurrentFrameRequested()) {
        frame.weights = FrameWeights{};
    }
    uint32_t slot = 0;
    while (slot + 1 < WorkloadProcessor::kSlots && &processor_->workload(slot) != &workload) {
        slot++;
    }
    SharedQueueResources& shared = *shared_;
    std::lock_guard framebuffers(shared.framebufferMutex);
    // Targets destroyed by anyone (a discard, a new sample count) take every reference to them along.
    if (shared.renderTargetManager.getGeneration() != targetGeneration_) {
        presenter_->forgetTargets();
        targetGeneration_ = shared.renderTargetManager.getGeneration();
        std::lock_guard targets(shared.targetMutex);
        shared.framebuffers.clear();
    }
    // While the shared targets are at another sample count than this thread's pipelines (a change under
    // way, or a count the interpreter could not draw at), nothing is drawn here: the present thread shows
    // the frame from console memory.
    if (shared.renderTargetManager.getMultisampling().sampleCount !=
        deviceObjects_.multisampling.sampleCount) {
        std::lock_guard targets(shared.targetMutex);
        shared.framebuffers.clear();
        return;
    }
    // A frame of a sequence: the selected framebuffer's draws land in the presentation target, or, when
    // the targets are multisampled, its own target is drawn and then resolved into it.
    RenderTarget* interpolation = nullptr;
    const bool multisampled = deviceObjects_.multisampling.sampleCount > 1;
    if (frame.interpolationTarget && frame.targetIndex < shared.presentationTargets.size()) {
        interpolation = shared.presentationTargets[frame.targetIndex].get();
        if (multisampled) {
            presenter_->setResolveTarget(selection_, interpolation);
        } else {
            shared.renderTargetManager.setTarget(selection_, interpolation);
        }
    }
    // A frame between the previous game frame and this one places the vertices of paired world matrices
    // and the rectangles of scrolling tiles at the frame's weight; the workload's own come back
    // afterwards. The vertex pass places the vertices from the frame's transforms, unless the debugger's
    // free camera looks at them, which takes the clip positions from the CPU.
    const bool paired = pairsWithPrevious(workload, frame);
    recordBurstEntry(workload, frame, input, paired);
    // The game's own frame after frames between it and the previous one goes the same road at weight 1:
    // the world-lerp pass and its guards see it too, and the world pass carries the motion since the frame
    // shown before.
    const bool own = !paired && continuesPairs(workload, frame);
    const bool between = (paired || own) && interpolatesPositions(workload, frame);
    DrawData& dd = workload.drawData;
    const bool placed = between && !workload.debuggerCamera.enabled;
    if (placed) {
        std::swap(dd.worldTransforms, frameTransforms_.worlds);
        dd.setFrameTransforms(frameTransforms_.viewProjections, frameTransforms_.moves, frame.weights.current,
                              frameNormalTransforms_, previousFrameTransforms_.worlds,
                              frame.weights.previous);
    } else if (between) {
        interpolateClipPositions(dd, processor_->workload(previousSlot(workload)).drawData,
                                 frameState_.pairTables, frame.weights.current, interpolatedClip_,
                                 &worldLerp_.interpolatedWorldTransforms);
        std::swap(dd.clipPositions, interpolatedClip_);
    }
    const bool tilesBetween = paired && interpolatesTiles(workload, frame);
    if (tilesBetween) {
        std::swap(workload.rdpTiles, interpolatedTiles_);
    }
    // Texture coordinates that moved with their vertices' matrices, part of the way.
    const bool texcoordsBetween = paired && frameState_.pairTables.texcoordDeltas;
    if (texcoordsBetween) {
        interpolateTexcoords(dd, frame.weights.current, interpolatedTexcoords_);
        std::swap(dd.texcoords, interpolatedTexcoords_);
    }
    // Look-ats that turned since the previous frame, part of the way: the coordinates generated from them
    // follow.
    const bool lookAtsBetween = paired && frameState_.pairTables.lookAtDeltas;
    if (lookAtsBetween) {
        interpolate_lookats(dd.lookAtRecords, frameState_.pairTables.lookAtStates, frame.weights.current,
                            interpolatedLookAts_);
        std::swap(dd.lookAtRecords, interpolatedLookAts_);
    }
    // The debugger's free camera looks at the frame's (maybe interpolated) positions in its own way.
    const bool camera = cameraClipPositions(workload, workload.drawData.clipPositions, cameraClip_);
    if (camera) {
        std::swap(workload.drawData.clipPositions, cameraClip_);
    }
    // "View Draw Call" on a held frame: only the calls before the chosen one are drawn.
    const bool limited = workload.rerun && workload.debuggerCallLimit >= 0 &&
                         size_t(workload.debuggerCallLimit) < workload.drawCalls.size();
    if (limited) {
        hiddenTriangles_.clear();
        for (size_t i = size_t(workload.debuggerCallLimit); i < workload.drawCalls.size(); i++) {
            hiddenTriangles_.push_back(std::exchange(workload.drawCalls[i].triangleCount, 0));
        }
    }
    // Textures the graphics thread's later syncs evict stay alive until this frame is drawn.
    {
        const EvictionHold hold(deviceObjects_.textures);
        presenter_->redraw(workload, inputs_[slot]);
    }
    // Reported once a game has drawn noise a while too, not only when the device half goes.
    if (!noiseReported_ && noiseDraws_ + presenter_->noiseDraws() >= kNoiseDrawsReported) {
        noiseReported_ = true;
        std::fprintf(stderr, "[RO64] post-blend noise: %u draws so far\n", kNoiseDrawsReported);
    }
    if (camera) {
        std::swap(workload.drawData.clipPositions, cameraClip_);
    }
    if (limited) {
        for (size_t i = 0; i < hiddenTriangles_.size(); i++) {
            workload.drawCalls[size_t(workload.debuggerCallLimit) + i].triangleCount = hiddenTriangles_[i];
        }
    }
    if (tilesBetween) {
        std::swap(workload.rdpTiles, interpolatedTiles_);
    }
    if (texcoordsBetween) {
        std::swap(dd.texcoords, interpolatedTexcoords_);
    }
    if (lookAtsBetween) {
        std::swap(dd.lookAtRecords, interpolatedLookAts_);
    }
    if (placed) {
        std::swap(dd.worldTransforms, frameTransforms_.worlds);
        dd.setFrameTransforms({}, {}, 1.0f, {}, {}, 1.0f);
    } else if (between) {
        std::swap(dd.clipPositions, interpolatedClip_);
    }
    if (interpolation != nullptr && multisampled) {
        presenter_->setResolveTarget({}, nullptr);
        // The game's own frame drew the framebuffers' targets as any other: the present thread finds them
        // below, and shows the presentation targets for the sequence.
        if (frame.index != 0) {
            return;
        }
    } else if (interpolation != nullptr) {
        shared.renderTargetManager.removeTarget(selection_);
        return;
    }
    // Each address keeps the target that drew it last until the targets go: the image the screen shows
    // is seldom drawn by the newest workload (a game draws its next frame, or its next pass, while the
    // video interface still shows the last one).
    std::lock_guard targets(shared.targetMutex);
    const std::vector<StateHubDevice::DrawnTarget>& drawnTargets = presenter_->drawnTargets();
    for (const StateHubDevice::DrawnTarget& drawn : drawnTargets) {
        if (drawn.depth == nullptr) {
            shared.framebuffers[drawn.address] = SharedQueueResources::ShownFramebuffer{
                drawn.target, false, workload.workloadId, drawn.width, drawn.siz};
            continue;
        }
        // A depth image written as depth is shown through the colour target it has, if any.
        const auto it = shared.framebuffers.find(drawn.address);
        if (it == shared.framebuffers.end() && (drawn.target == nullptr || drawn.target->isEmpty())) {
            continue;
        }
        SharedQueueResources::ShownFramebuffer& shown = shared.framebuffers[drawn.address];
        if (it == shared.framebuffers.end() || shown.target == nullptr) {
            shown = SharedQueueResources::ShownFramebuffer{drawn.target, false, workload.workloadId,
                                                           drawn.width, drawn.siz};
        }
        shown.workloadId = workload.workloadId;
        shown.depth = drawn.depth;
        shown.depthRegion = drawn.depthRegion;
    }
    // The present thread walks them from the last pair to the first: the colour images, whose frames it
    // shows in sequences.
    shared.drawnAddresses.clear();
    for (auto drawn = drawnTargets.rbegin(); drawn != drawnTargets.rend(); ++drawn) {
        if (drawn->depth == nullptr && std::find(shared.drawnAddresses.begin(), shared.drawnAddresses.end(),
                                                 drawn->address) == shared.drawnAddresses.end()) {
            shared.drawnAddresses.push_back(drawn->address);
        }
    }
}

uint32_t RenderingTaskInterpreter::previousSlot(const Workload& workload) const {
    // The previous game frame is the last one the workload thread finished: its slot is never written
    // while it may serve as the previous frame. A held frame drawn again at the debugger's weight comes
    // after the frame handed over before it, in the slot before its own, unless the ring has gone round
    // to write that slot since (the write cursor is back at the held one): it then has no previous frame.
    if (workload.rerun) {
        for (uint32_t slot = 0; slot < WorkloadProcessor::kSlots; slot++) {
            if (&processor_->workload(slot) == &workload) {
                return processor_->writeCursor() == slot
                           ? slot
                           : (slot + WorkloadProcessor::kSlots - 1) % WorkloadProcessor::kSlots;
            }
        }
    }
    return processor_->finishedCursor();
}

namespace {

FrameWorkload frameWorkloadOf(const Workload& w) {
    return FrameWorkload{&w.drawData,         &w.drawCalls,     &w.rdpTiles,
                         &w.framebufferPairs, &w.drawCallTiles, w.workloadId};
}

} // namespace

bool RenderingTaskInterpreter::pairsWithPrevious(Workload& workload, const DisplayFrame& frame) {
    if (frame.weights.current >= 1.0f || endpointCurrent_) {
        return false;
    }
    const Workload& previous = processor_->workload(previousSlot(workload));
    if (previous.workloadId == 0 || previous.workloadId >= workload.workloadId) {
        return false;
    }
    if (frameState_.pairTables.workloadId != workload.workloadId) {
        // The previous workload's state is the one built when it was current, unless it was never paired;
        // its pairs continue when they are its own.
        std::swap(frameState_, previousFrameState_);
        const auto matchingStart = std::chrono::steady_clock::now();
        const FrameWorkload before = frameWorkloadOf(previous);
        if (!previousFrameState_.prepared || previousFrameState_.workload.workloadId != previous.workloadId) {
            build_frame_state(previousFrameState_, before);
        }
        previousFrameState_.workload = before;
        build_frame_state(frameState_, frameWorkloadOf(workload));
        pair_frame_states(frameState_, previousFrameState_);
        pairVertexDeltas(workload.drawData, previous.drawData, frameState_.pairTables);
        processor_->matchingTimer.logValue(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - matchingStart)
                .count());
    }
    return true;
}

bool RenderingTaskInterpreter::continuesPairs(const Workload& workload, const DisplayFrame& frame) const {
    if (frame.weights.current < 1.0f || workload.rerun || endpointCurrent_ ||
        frameState_.pairTables.workloadId != workload.workloadId) {
        return false;
    }
    const Workload& previous = processor_->workload(processor_->finishedCursor());
    return previous.workloadId != 0 && previous.workloadId < workload.workloadId;
}

bool RenderingTaskInterpreter::interpolatesTiles(const Workload& workload, const DisplayFrame& frame) {
    if (!frameState_.pairTables.tileDeltas) {
        return false;
    }
    interpolateTiles(workload.rdpTiles, frameState_.pairTables.tileStates, frame.weights.current,
                     interpolatedTiles_);
    return true;
}

bool RenderingTaskInterpreter::interpolatesPositions(const Workload& workload, const DisplayFrame& frame) {
    const uint32_t previousIndex = previousSlot(workload);
    const Workload& previous = processor_->workload(previousIndex);
    if (!pairTablesMove(frameState_.pairTables)) {
        return false; // nothing paired but the defaults: the frame keeps its own positions
    }
    // The world matrices at the frame's weight, repaired by the guards, place the vertices.
    WorldLerpPass pass;
    pass.workload = WorldLerpWorkload{workload.workloadId, &workload.drawData, &worldLerp_};
    pass.table = WorldPairTable{&frameState_.pairTables.worldStates, previousIndex, true};
    pass.previous = &previous.drawData;
    pass.previousWorkloadId = previous.workloadId;
    pass.previousValid = true;
    pass.wp = frame.weights.previous;
    pass.wc = frame.weights.current;
    pass.recorded = &workload;
    WorldLerpAudit& audit = worldLerpAudit();
    RodClassifyAudit& rods = rodClassifyAudit();
    const WorldLerpContext context{&worldLerpSwitches(), endpointCurrent_, audit.open() ? &audit : nullptr,
                                   rods.open() ? &rods : nullptr, localPairSnapshot()};
    build_world_lerp_pairs(pass, context);
    if (frame.weights.current >= 1.0f) {
        currentFrameTransforms(workload.drawData, previous.drawData, frameState_.pairTables,
                               worldLerp_.interpolatedWorldTransforms, frameTransforms_);
        // The normals turn with the inverse-transpose (a scaled world stretches them otherwise); the motion
        // since the frame shown before comes from the worlds at its weight.
        world_normal_transforms(worldLerp_, frameTransforms_.worlds, frameNormalTransforms_);
        interpolateTransforms(workload.drawData, previous.drawData, frameState_.pairTables,
                              frame.weights.previous, previousFrameTransforms_,
                              &worldLerp_.previousInterpolatedWorldTransforms);
        return true;
    }
    // The same three for a frame between the two, in one walk over the worlds.
    return interpolate_display_transforms(workload.drawData, previous.drawData, frameState_.pairTables,
                                          worldLerp_, frame.weights.current, frame.weights.previous,
                                          frameTransforms_, frameNormalTransforms_, previousFrameTransforms_);
}

void RenderingTaskInterpreter::ProcessorSync::waitForWorkloadId(uint64_t id) {
    if (owner_.processor_ != nullptr) {
        owner_.processor_->waitForWorkloadId(id);
    }
}

void RenderingTaskInterpreter::setupMicrocode(uint32_t textAddress, uint32_t dataAddress) {
    hub_.rsp().reset();
    interpreter_.setupMicrocode(textAddress & 0x3FFFFFF, dataAddress & 0x3FFFFFF, true);
}

void RenderingTaskInterpreter::processDisplayList(uint32_t address, const uint8_t* pointer) {
    displayListTimer_.start();
    interpreter_.processDisplayList(address, reinterpret_cast<const DisplayListCommand*>(pointer));
    displayListTimer_.logValue(double(displayListTimer_.end()) / 1000.0);
    displayListTimer_.reset();
}

void RenderingTaskInterpreter::applyShaderSwitches(StateHubDevice& device) const {
    if (processor_ != nullptr) {
        device.setShaderSwitches((processor_->ubershadersOnly.load() & 1u) != 0,
                                 (processor_->ubershadersVisible.load() & 1u) != 0);
    }
}

RendererMonitor RenderingTaskInterpreter::rendererMonitor() {
    RendererMonitor m;
    m.displayList = &displayListTimer_;
    if (processor_ != nullptr) {
        m.rendererCPU = &processor_->rendererCPUTimer;
        m.rendererGPU = &processor_->rendererGPUTimer;
        m.matching = &processor_->matchingTimer;
        m.workload = &processor_->workloadTimer;
        m.ubershadersOnly = &processor_->ubershadersOnly;
        m.ubershadersVisible = &processor_->ubershadersVisible;
    }
    return m;
}

void RenderingTaskInterpreter::processRDPCommands(uint32_t start, const uint8_t* first, const uint8_t* end) {
    // A buffer in console memory stops at its end; one of the renderer's own (the placeholder frame's) is
    // read as given.
    const uint8_t* memoryEnd = hub_.rdram() + hub_.rdramSize();
    if (end != nullptr && first >= hub_.rdram() && first < memoryEnd) {
        end = std::min(end, memoryEnd);
    }
    interpreter_.processRDPCommands(start, first, end);
}

std::unique_ptr<TaskInterpreter> makeRenderingTaskInterpreter(const InterpreterBindings& bindings) {
    return std::make_unique<RenderingTaskInterpreter>(bindings);
}

} // namespace RO64
