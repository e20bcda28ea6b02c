// The interpreter's hub: owns the signal-processor (`RSP`) and display-processor (`RDP`) state, the
// draw call under construction and the workload being recorded, and is the one road by which
// command handlers reach console memory and the renderer.
//
// Draw-state protocol: a setter whose state the draw call mirrors calls `markChanged(attribute)`; a
// geometry emitter calls `flushIfChanged()` and, when that closed the previous call,
// `updateDrawCallState()` before appending its geometry. `fullSync` finishes the workload and hands
// it to the sink, then begins the next one.
//
// Console memory: every access a display list drives goes through `rdramPointer`/`readRDRAM`, which
// check the range against the console memory the hub was given. An address outside it ends that
// command; in developer mode a warning names it. Nothing faults.
//
// Runs on the graphics thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "renderer/display_list/draw_call.h"
#include "renderer/display_list/gbi.h"
#include "renderer/display_list/workload.h"

namespace RO64 {

class RSP;
class RDP;
class DisplayListInterpreter;

// Where a finished workload's worlds go before the workload is handed on: its id and, for each world
// (index 0 the identity's, operand 0), the operand of the matrix command the world was drawn under, as
// the display list wrote it. The game's diagnostics bind the matrices they traced to the worlds drawn
// with them. Unset (the default), nothing is called. Runs on the graphics thread, once a workload.
using WorldMatrixBinder = void (*)(uint64_t workloadId, std::span<const uint32_t> matrixOperands);
void setWorldMatrixBinder(WorldMatrixBinder binder);

struct StateHubDescription {
    uint8_t* rdram = nullptr; // host copy of console memory (32-bit words in host order)
    size_t rdramSize = 0;     // bytes a display list may reach
    bool developerMode = false;
    bool textureResidencyTracked = false;
    bool forceBranch = false;
    uint32_t walkBudget = 1u << 24; // commands one walk may run
};

class StateHub {
public:
    // Calls nest at most this deep.
    static constexpr size_t kMaxDisplayListDepth = 64;

    explicit StateHub(const StateHubDescription& description);
    ~StateHub();
    StateHub(const StateHub&) = delete;
    StateHub& operator=(const StateHub&) = delete;

    RSP& rsp() { return *rsp_; }
    RDP& rdp() { return *rdp_; }
    DisplayListInterpreter* interpreter() { return interpreter_; }
    void setInterpreter(DisplayListInterpreter* interpreter) { interpreter_ = interpreter; }
    const GBI* currentGBI() const;

    // Console memory.
    uint8_t* rdram() const { return rdram_; }
    size_t rdramSize() const { return rdramSize_; }
    // Host pointer of [address, address + length), or null (with a developer warning) when the range
    // leaves console memory.
    uint8_t* rdramPointer(uint32_t address, uint32_t length = 8);
    // Copies host bytes; false when out of range.
    bool readRDRAM(uint32_t address, void* destination, uint32_t length);
    // The command's address in console memory (commands are always inside it).
    uint32_t rdramAddressOf(const void* hostPointer) const {
        return uint32_t(static_cast<const uint8_t*>(hostPointer) - rdram_);
    }
    uint64_t outOfRangeAccesses() const { return outOfRangeAccesses_; }
    void warnOutOfRange(const char* what, uint32_t address, uint32_t length);

    // Display-list call stack. A push beyond the depth limit fails.
    bool pushDisplayList(const DisplayListCommand* cmd);
    const DisplayListCommand* popDisplayList();
    void clearDisplayListStack() { displayListStack_.clear(); }
    size_t displayListDepth() const { return displayListStack_.size(); }

    // Draw-call tracking.
    void markChanged(uint32_t attribute) { changedAttributes_ |= 1u << (attribute & 31); }
    uint32_t changedAttributes() const { return changedAttributes_; }
    bool flushIfChanged();
    void flushDrawCall();
    void updateDrawCallState();
    DrawCall& drawCall() { return drawCall_; }

    // Framebuffer pairs.
    void finishFramebufferPair(FlushReason reason);

    // Ends the frame: closes the last call and pair, hands the workload to the sink and begins the
    // next one.
    void fullSync();
    void setWorkloadSink(std::function<void(Workload&)> sink) { sink_ = std::move(sink); }
    Workload& workload() { return workload_; }
    uint64_t fullSyncCount() const { return fullSyncCount_; }
    // A workload id no full sync gives: the count moves past it.
    uint64_t reserveWorkloadId() { return ++fullSyncCount_; }

    // Display-list bookkeeping.
    void beginDisplayList(uint32_t address);
    uint32_t currentDisplayListAddress() const { return displayListAddress_; }
    uint64_t displayListCounter() const { return displayListCounter_; }

    // Interrupts: the host's callback runs after the bit is set.
    void setInterruptCallback(std::function<void(uint32_t bit)> callback) {
        interruptCallback_ = std::move(callback);
    }
    void raiseDPInterrupt();
    void raiseSPInterrupt();
    uint32_t miInterruptRegister = 0;

    // Run at the start of each display list with the index of the pair the workload records next: the
    // renderer's check of what the game wrote into its framebuffers since the last frame (unset: none).
    std::function<void(uint32_t pairIndex)> framebufferRAMCheck;

    // The texture cache's question "do you hold this hash?"; unset until a cache is bound.
    std::function<bool(uint64_t)> textureCacheHas;

    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;
    bool extendedAddressing = false;
    bool developerMode = false;
    bool textureResidencyTracked = false;
    bool forceBranch = false;
    uint32_t walkBudget;

private:
    // The call's finest level of detail (triangles, rectangle steps) into each of its tiles.
    void noteTileLods(const DrawCall& call);
    // The RSP's lights in force (directional ones, then the ambient one) into the projection's sums.
    void accumulateLights(Projection& projection) const;
    void rebuildTiles();
    void buildTile(uint32_t index, uint32_t rdpTile, uint32_t tileNumber);

    uint8_t* rdram_;
    size_t rdramSize_;
    std::unique_ptr<RSP> rsp_;
    std::unique_ptr<RDP> rdp_;
    DisplayListInterpreter* interpreter_ = nullptr;
    std::vector<const DisplayListCommand*> displayListStack_;
    DrawCall drawCall_;
    uint32_t changedAttributes_ = kAllDrawAttributes;
    bool lightsPresent_ = false;
    uint32_t previousLoadCount_ = 0;
    Workload workload_;
    std::function<void(Workload&)> sink_;
    std::function<void(uint32_t)> interruptCallback_;
    uint64_t fullSyncCount_ = 0;
    uint64_t outOfRangeAccesses_ = 0;
    uint32_t displayListAddress_ = 0;
    uint64_t displayListCounter_ = 0;
    bool vertexTestWindowOpen_ = false;
};

} // namespace RO64
