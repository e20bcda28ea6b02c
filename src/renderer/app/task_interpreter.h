// Room app/ owns what all stages share: workers, timing, configuration, streaming, VI state, hooks.
// It includes no other room of src/renderer.
//
// What the renderer application hands a graphics task to: the display-list interpreter.
//
// The application owns one `TaskInterpreter`, made at set-up by the factory its settings must give. Per
// graphics task it calls `processDisplayList` (a display list in console memory, interpreted with the
// current microcode until it ends) or `processRDPCommands` (a raw RDP command buffer), then raises the SP
// interrupt itself for a display-list task. The interpreter raises the DP interrupt (on a full sync)
// through the `InterruptRaiser` it is given. Both run on the graphics thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "renderer/app/enhancement_configuration.h"
#include "renderer/app/render_worker.h"
#include "renderer/app/user_configuration.h"
#include "renderer/app/vi.h"
#include "rhi/render_records.h"

namespace rhi {
struct RenderDevice;
} // namespace rhi

namespace RO64 {

struct DebuggerState;
struct FramebufferOperation;
struct PresetLibrary;
struct Workload;

class BuiltinShaderSet;
class FramebufferChangePool;
class ProfilingTimer;
class RasterShaderCache;
class RendererTextureSource;
class TextureLoadFeed;
class WorkloadSync;
struct SharedQueueResources;

// Sets bits of the MI interrupt register and lets the runtime check them.
class InterruptRaiser {
public:
    static constexpr uint32_t kSP = 0x1;
    static constexpr uint32_t kDP = 0x20;

    InterruptRaiser(uint32_t* miInterrupt, std::function<void()> checkInterrupts)
        : miInterrupt(miInterrupt), checkInterrupts(std::move(checkInterrupts)) {}

    void raiseSPInterrupt() { raise(kSP); }
    void raiseDPInterrupt() { raise(kDP); }

private:
    void raise(uint32_t bit) {
        if (miInterrupt != nullptr) {
            *miInterrupt |= bit;
        }
        if (checkInterrupts) {
            checkInterrupts();
        }
    }

    uint32_t* miInterrupt;
    std::function<void()> checkInterrupts;
};

// What the interpreter is built with.
struct InterpreterBindings {
    uint8_t* rdram = nullptr;
    uint64_t rdramSize = 0; // committed console memory in bytes; no access beyond it
    InterruptRaiser* interrupts = nullptr;
};

// What the application's device side hands the interpreter once it exists.
struct InterpreterDevice {
    rhi::RenderDevice* device = nullptr;
    const BuiltinShaderSet* shaders = nullptr;
    // The application's texture cache as draws see it, and the feed its loads go through: sampled
    // tiles become its uploads and draws bind its slots (with their replacements). Null: tiles sample
    // texture memory directly.
    RendererTextureSource* textures = nullptr;
    TextureLoadFeed* textureLoads = nullptr;
    // The render targets' sample count at set-up.
    rhi::RenderMultisampling multisampling;
    // What the display lists' device half emulates (post-blend noise, render to RAM, copies on the GPU).
    EmulatorConfiguration emulator;
    // The machine's processors, which the shader compile threads are counted from.
    uint32_t processors = 1;
    // Draws take the uber pipelines and never the specialised ones (VX64_UBERSHADERS_ONLY, a weak GPU).
    bool ubershadersOnly = false;
    // The application's uploaders of draw data (arrays, matrices, GPU tiles): three for the frames drawn
    // at full sync, three for those the workload thread draws for presentation. Null: each drawing object
    // makes its own.
    DrawUploaders syncUploaders;
    DrawUploaders presentUploaders;
};

// What the inspector's "Render" tab shows and switches of the drawing (none while nothing draws): the
// workload processor's frame times, the interpreter's time per display list, and the two shader switches
// (lowest bit) the inspector reads and writes every frame.
struct RendererMonitor {
    const ProfilingTimer* rendererCPU = nullptr;
    const ProfilingTimer* rendererGPU = nullptr;
    const ProfilingTimer* matching = nullptr;
    const ProfilingTimer* workload = nullptr;
    const ProfilingTimer* displayList = nullptr;
    std::atomic<uint32_t>* ubershadersOnly = nullptr;
    std::atomic<uint32_t>* ubershadersVisible = nullptr;
};

class TaskInterpreter {
public:
    virtual ~TaskInterpreter() = default;
    // The application's device objects once they exist, and their end (before the texture cache and the
    // device go). An interpreter that draws makes and drops its device objects here.
    virtual void setupDevice(const InterpreterDevice& device) { (void)device; }
    virtual void releaseDevice() {}
    // The enhancements the display lists apply (the application's host configuration, on its changes).
    virtual void setEnhancementConfiguration(const EnhancementConfiguration& configuration) {
        (void)configuration;
    }
    // The player's settings each full sync reads (filtering, 2D upscaling), on every change of them.
    virtual void setUserConfiguration(const UserConfiguration& configuration) { (void)configuration; }
    // What the display lists' device half emulates, changed while the game runs (the inspector's
    // switches). Called on the graphics thread with presentation idle.
    virtual void setEmulatorConfiguration(const EmulatorConfiguration& configuration) { (void)configuration; }
    // Presentation: once the resources shared with the present thread exist (before that thread starts),
    // an interpreter that draws finished frames for presentation starts doing so into their render
    // targets, and stops in `releaseDevice`. `workloadSync` is what the present thread then waits on (null
    // while nothing is drawn for it); `latestWorkloadId` the frame a present request shows (0: none).
    virtual void attachPresentation(SharedQueueResources* shared) { (void)shared; }
    // The history of the video interface's states that the application's screen updates keep (on the
    // graphics thread, like the interpreter): each frame takes the game's frame rate and picture size
    // from it. Null until the first screen update.
    virtual void setScreenHistory(const VIHistory* history) { (void)history; }
    // The application counts its present requests (on the graphics thread): each frame the interpreter
    // finishes afterwards records the count, and its drawing for presentation waits until the present
    // thread has shown that request.
    virtual void notePresentRequest(uint64_t presentId) { (void)presentId; }
    // After a display list: the VI registers its last full sync would present at once, in the
    // presentation that presents early (each full sync's choice is taken once).
    virtual std::optional<VI> takeEarlyPresent() { return std::nullopt; }
    // A present request's framebuffer operations: where the game changed the framebuffer `vi` shows since
    // the GPU last drew it (with the CPU, say), the changed pixels go into a change of `changes` and a
    // RAM-change operation naming it onto `operations`. `image` holds the framebuffer's bytes as the
    // screen update read them. Called on the graphics thread with the pool's lock held. True when `image`
    // holds exactly the bytes the GPU last drew there: nothing was written over them since.
    virtual bool addPresentOperations(const VI& vi, const std::vector<uint8_t>& image,
                                      FramebufferChangePool& changes,
                                      std::vector<FramebufferOperation>& operations) {
        (void)vi;
        (void)image;
        (void)changes;
        (void)operations;
        return false;
    }
    virtual WorkloadSync* workloadSync() { return nullptr; }
    virtual uint64_t latestWorkloadId() const { return 0; }
    // The render targets' sample count changed: everything drawn or built for the old count goes (queued
    // shader builds, specialised pipelines, targets) and is remade for `multisampling`. Called on the
    // graphics thread once presentation is idle; returns when the interpreter's own threads are.
    virtual void rebuildForMultisampling(const rhi::RenderMultisampling& multisampling) {
        (void)multisampling;
    }
    // Resets the signal-processor state and selects the microcode whose text and data segments start at
    // these console addresses; called before each display-list task.
    virtual void setupMicrocode(uint32_t textAddress, uint32_t dataAddress) {
        (void)textAddress;
        (void)dataAddress;
    }
    // `pointer` is rdram + address.
    virtual void processDisplayList(uint32_t address, const uint8_t* pointer) = 0;
    // `end` points past the last command, or is null when the buffer's end is not known.
    virtual void processRDPCommands(uint32_t start, const uint8_t* first, const uint8_t* end) = 0;
    // While true, tasks only raise their interrupts (the inspector's debugger holds the frame).
    virtual bool debuggerPaused() const { return false; }
    // The inspector's frame debugger: its state (none without a state hub), the last frame drawn for
    // presentation, which the debugger may read and colour (null when there is none yet or the workload
    // thread stays busy with it), and, while paused, that frame drawn again with the debugger's colours.
    virtual DebuggerState* debuggerState() { return nullptr; }
    // While paused: the colour image of the held frame that the screen showed (0: none, or not paused).
    virtual uint32_t heldPictureAddress() const { return 0; }
    virtual Workload* inspectedWorkload() { return nullptr; }
    // Of the frame `inspectedWorkload` returned last: the framebuffer operations each of its pairs did
    // before its calls (none without such a frame).
    virtual const std::vector<std::vector<FramebufferOperation>>* inspectedPairOperations() const {
        return nullptr;
    }
    // For a repeat present of the held frame: returns once the workload thread is outside a workload;
    // then has the latest workload drawn again under a new id (its present id `presentId`, one already
    // shown, so it waits for nothing) and returns that id, 0 when there is nothing to draw again.
    virtual void syncRenderLock() {}
    // The idle work's dispatches so far.
    virtual uint64_t idleDispatches() const { return 0; }
    virtual uint64_t redrawInspectedWorkload(uint64_t presentId) {
        (void)presentId;
        return 0;
    }
    // True while the frame the debugger shows is still being drawn again (never waits).
    virtual bool debuggerBusy() { return false; }
    virtual RendererMonitor rendererMonitor() { return {}; }
    // The shaders the calls are drawn with, for the debugger's dumps; none while nothing draws.
    virtual const RasterShaderCache* rasterShaderCache() const { return nullptr; }
    // The presets full sync applies, for the inspector's library window; none without a state hub.
    virtual PresetLibrary* presetLibrary() { return nullptr; }
    // The frame drawn at each retrace before the game runs, so that presentation (and the menus) goes on:
    // a 320 x 240 RGBA16 colour image at `address` filled with the display processor's current fill
    // colour, ending in a full sync. Drawn through `processRDPCommands` as a command buffer of its own.
    virtual void drawPlaceholderFrame(uint32_t address);
};

// The command buffer `drawPlaceholderFrame` draws: colour image, fill cycle, scissor, fill rectangle,
// full sync, as 32-bit words in host order (two per command, as console memory holds them).
std::array<uint32_t, 10> placeholderFrameCommands(uint32_t address);

using TaskInterpreterFactory = std::function<std::unique_ptr<TaskInterpreter>(const InterpreterBindings&)>;

} // namespace RO64
