// Room framebuffer/ owns render targets, the framebuffer manager, console-memory uploads and readbacks.
// It may include app/, display_list/ and shaders/.
//
// The bookkeeping that keeps the game's framebuffers in console memory and their render targets on the
// GPU consistent.
//
// Terms. A framebuffer (`Framebuffer`, one per console address) is a colour or depth image the game
// bound: start address, pixel size code `siz` (0 = 4-bit … 3 = 32-bit), width, and the rows used in the
// current frame. Its console-memory range is [addressStart, addressEnd). A TMEM range
// (`FramebufferTMEMRange`) records that texture memory words [start, end) were loaded from a
// framebuffer's memory, and, when the load covered a usable region (`FramebufferTileKey`), which tile
// copy stands for it. A framebuffer operation (framebuffer_operation.h) is work run before (or after) a
// framebuffer pair is drawn: apply RAM changes to a target (1), make a tile copy (2), reinterpret a tile
// copy (3).
//
// Lifecycle. `resetTracking` and `resetFrame` open a frame; `get` creates or updates an entry each time an
// image is bound; loads record and cut TMEM ranges; `checkRAMChanges` turns the game's CPU writes into
// type-1 operations (or discards framebuffers the CPU mostly rewrote), for full sync's pairs and the
// screen update's present requests (state_hub/presented_changes.h); `uploadChanges` records a pair's
// operations into a worker. Entries live until `destroyFramebuffers` or the manager goes. Full sync hashes
// the drawn bytes once they are back in memory (`hashFramebufferRAM`); the RAM check at the start of the next
// display list compares (`collectChangedRanges`) and turns what differs into changes (`checkRAMChanges`).
//
// Console memory is always reached through `ConsoleMemory`: every read and write is bounded by its size,
// whatever addresses and sizes the game gives. Tile copies and reinterpretations need the framebuffer
// renderer's GPU work; the manager reaches it through `FramebufferTileOperations` and skips those
// operations while none is installed.
//
// A manager is used by one thread at a time (the state hub's on the graphics thread, the shared one under
// the shared queue resources' mutex).
#pragma once

#include "renderer/display_list/fixed_point_rect.h"
#include "renderer/framebuffer/console_memory.h"
#include "renderer/framebuffer/framebuffer_change.h"
#include "renderer/framebuffer/framebuffer_operation.h"
#include "renderer/framebuffer/ram_upload_list.h"
#include "renderer/framebuffer/render_target.h"

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace RO64 {

class RenderWorker;
class FramebufferManager;

// Colour-image format code that marks a depth image.
inline constexpr uint8_t kDepthImageFormat = 5;

enum class FramebufferWriteType : uint32_t { None = 0, Color = 1, Depth = 2 };

struct FramebufferTMEMRange {
    uint32_t start = 0; // 64-bit TMEM words; the upper half starts at 256
    uint32_t end = 0;
    FramebufferTileKey tileKey; // only the address when the load had no usable region
    uint64_t tileCopyId = 0;
    bool overlapsDrawn = false;
};

struct FramebufferTileMatch {
    uint64_t tileCopyId = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t lineWidth = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    bool reinterpret = false;
    bool partial = false;
};

// The framebuffer the workload thread picked for presentation.
struct FramebufferSelection {
    uint32_t address = 0;
    uint32_t width = 0;
    uint8_t siz = 0;
    bool set = false;

    bool isUnset() const { return width == 0 || !set; }
};

// A GPU copy of a framebuffer region (or a reinterpretation of one). The framebuffer renderer prepares
// and draws them; the manager hands out their ids and keeps them.
struct FramebufferTileCopy {
    uint64_t id = 0;
    std::unique_ptr<rhi::RenderTexture> texture;
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    uint32_t address = 0;
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t requestWidth = 0; // the last claim's size in framebuffer pixels
    uint32_t requestHeight = 0;
    uint64_t claimFrame = 0;
    uint8_t scaleFlags[2] = {1, 1};
    uint64_t reinterpretWords[2] = {0, ~uint64_t(0)};
    uint32_t sourceOffset[2] = {};
    uint32_t ditherIndex = 0;
    float pixelScale = 1.0f;
    bool colourTargetNew = false;
    bool depthTargetNew = false;
    bool newTexture = false;
    bool invalid = false;
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer;
};

// One framebuffer the game bound, by console address.
class Framebuffer {
public:
    // Bytes of `width` pixels of this framebuffer's size code.
    uint64_t imageRowBytes(uint32_t pixels) const { return (uint64_t(pixels) << siz) / 2; }
    bool overlaps(uint32_t start, uint32_t end) const { return start < addressEnd && addressStart < end; }
    void clearDirtyFlags() { widthChanged = sizChanged = overlapDirty = false; }
    void addCounters(const uint32_t counters[4]);
    // Index 0-3 of the largest dither counter, the first one on ties.
    uint32_t ditherIndex() const;
    void resetModifiedBounds();
    bool lastWriteDiffers(FramebufferWriteType type) const {
        return lastWriteType != FramebufferWriteType::None && lastWriteType != type;
    }

    // Decodes rows [rowStart, rowStart + rows) given as console bytes (`rows` × row bytes of them) into
    // `change`. Returns the changed pixels (all of them with `force`).
    uint32_t decodeIntoChange(RenderWorker* worker, FramebufferChange& change, const uint8_t* consoleBytes,
                              uint32_t rowStart, uint32_t rows, uint8_t format, bool force,
                              const BuiltinShaderSet& shaderSet);
    // A change of this framebuffer's rows made from console bytes; null when nothing changed or no change
    // could be made.
    FramebufferChange* makeChangeFromBytes(RenderWorker* worker, FramebufferChangePool& changePool,
                                           FramebufferWriteType type, uint8_t format,
                                           const uint8_t* consoleBytes, uint32_t rowStart, uint32_t rows,
                                           const BuiltinShaderSet& shaderSet);
    // The same from the bytes uploaded under `uploadId` at the first row's address; null when absent.
    FramebufferChange* makeChangeFromUpload(RenderWorker* worker, const RAMUploadList& uploadList,
                                            FramebufferChangePool& changePool, FramebufferWriteType type,
                                            uint8_t format, uint32_t uploadId, uint32_t rowStart,
                                            uint32_t rows, const BuiltinShaderSet& shaderSet);
    void queueReadback(RenderWorker* worker, RenderTarget& target, uint32_t pixels, uint32_t rowStart,
                       uint32_t rowEnd, uint8_t format, uint32_t sequence, const BuiltinShaderSet& shaderSet);
    // Writes rows of the next queued readback into console memory at this framebuffer's address, each byte
    // at its own address and nothing outside memory. Run after the worker's commands completed, once per
    // queued readback and in order. Returns the bytes written.
    uint64_t copyReadbackToRAM(const ConsoleMemory& memory, uint32_t pixels, uint32_t rowStart,
                               uint32_t rowEnd);

    uint32_t addressStart = 0;
    uint32_t addressEnd = 0;
    uint8_t siz = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxHeight = 0; // 0: not bound in the current frame
    uint32_t loadedHeight = 0;
    BufferPool bufferPool;
    std::vector<uint8_t> ramBytes; // console order
    FixedPointRect modifiedBounds;
    uint8_t fmt = 0;
    FramebufferWriteType lastWriteType = FramebufferWriteType::None;
    uint64_t timestamp = 0;
    uint32_t changedBytes = 0;
    uint32_t drawnBytes = 0;
    uint64_t ramHash = 0;
    std::array<uint32_t, 4> ditherCounters{};
    std::unordered_map<uint64_t, uint64_t> tileCopyIds;
    uint64_t tileCopyFrame = 0;
    uint64_t tileCopyTimestamp = 0;
    bool widthChanged = false;
    bool sizChanged = false;
    bool overlapDirty = false;
    bool presented = false;
    bool usedAsDepth = false;
};

// Fills `key` with the region of `entry` that a TMEM load from console memory [start, end) covers. False
// when the load does not start on a whole pixel, covers nothing, or the framebuffer holds 4-bit pixels.
bool computeFramebufferTileRegion(const Framebuffer& entry, uint32_t start, uint32_t end, uint32_t loadWidth,
                                  uint32_t loadHeight, FramebufferTileKey& key);

// The GPU side of tile copies and reinterpretations (type-2 and type-3 operations), supplied by the
// framebuffer renderer. `prepare` runs from `performOperations`; `beginRecording`, `record` for each
// operation in order and `finishRecording` run from `uploadChanges`.
class FramebufferTileOperations {
public:
    virtual ~FramebufferTileOperations() = default;
    virtual void prepare(FramebufferManager& manager, RenderWorker* worker,
                         const FramebufferOperation& operation, const ResolutionScale& scale,
                         RenderTargetManager& targetManager, std::vector<RenderTarget*>& resizedTargets) = 0;
    virtual void beginRecording(FramebufferManager& manager) = 0;
    virtual void record(FramebufferManager& manager, RenderWorker* worker,
                        const FramebufferOperation& operation, const RAMUploadList& uploadList,
                        RenderTargetManager& targetManager, uint32_t pairIndex, uint64_t workloadId,
                        const BuiltinShaderSet& shaderSet) = 0;
    virtual void finishRecording(FramebufferManager& manager, RenderWorker* worker,
                                 const BuiltinShaderSet& shaderSet) = 0;
};

class FramebufferManager {
public:
    FramebufferManager();
    ~FramebufferManager();
    FramebufferManager(const FramebufferManager&) = delete;
    FramebufferManager& operator=(const FramebufferManager&) = delete;

    // Entries.
    Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    Framebuffer* find(uint32_t address);
    // The entry overlapping [start, end) with the largest timestamp (the last one met on ties).
    Framebuffer* findMostRecentOverlapping(uint32_t start, uint32_t end);
    void destroyFramebuffers(const std::vector<uint32_t>& addresses);
    void resetTracking();
    void resetFrame();
    uint64_t getCurrentFrame() const { return currentFrame; }
    uint64_t nextTimestamp() { return ++timestampCounter; }
    uint64_t getTimestampCounter() const { return timestampCounter; }
    void markOverlappingDirty(const Framebuffer& entry, uint32_t start, uint32_t end);
    // Entries in creation order.
    const std::vector<Framebuffer*>& entries() const { return order; }

    // TMEM ranges.
    void addTMEMRange(uint32_t address, uint32_t tmemStart, uint32_t size, uint32_t mask, bool bothHalves,
                      bool overlapsDrawn, std::vector<FramebufferTMEMRange*>* collect);
    void removeTMEMRange(uint32_t tmemStart, uint32_t size, uint32_t mask);
    void clearTMEMRangeFlags();
    FramebufferTileMatch findTMEMRanges(uint32_t tmemStart, uint32_t tmemEnd, uint32_t line, uint8_t siz,
                                        uint8_t fmt, bool checkUpper, uint32_t palette) const;
    // A TMEM load of console memory [start, end) into `size` words at `tmemStart`: records its range and,
    // when the load stands for a framebuffer region, the tile copy for it (appending a type-2 operation to
    // `operations` when a new copy is needed). Nothing when no framebuffer overlaps the load.
    void loadTMEMFromFramebuffer(uint32_t start, uint32_t end, uint32_t tmemStart, uint32_t size,
                                 uint32_t mask, bool bothHalves, bool mayBeTile, uint32_t loadWidth,
                                 uint32_t loadHeight, std::vector<FramebufferOperation>& operations);

    // RAM tracking. An entry's drawn bytes are the console memory its targets wrote back; its RAM hash is
    // what those bytes held when the GPU last drew them, so a differing hash means a write by the CPU.
    // What a pair drawing `bytes` bytes from the entry's start records: the largest extent drawn, the
    // CPU's changes drawn over, the format, the stamp; entries overlapping the drawn bytes are marked.
    void recordDrawn(Framebuffer& entry, uint64_t bytes, uint8_t format, uint64_t stamp);
    void copyRAMRanges(RAMUploadList& uploadList, const ConsoleMemory& memory, uint32_t uploadId);
    // Appends the entries with drawn bytes that no longer hash to their RAM hash; `storeHash` keeps the
    // new one.
    void collectChangedRanges(const ConsoleMemory& memory, std::vector<Framebuffer*>& changed,
                              bool storeHash);
    // The RAM hash of every entry bound in the frame with drawn bytes, once the GPU's rows are in memory.
    void hashFramebufferRAM(const ConsoleMemory& memory);
    void checkRAMChanges(RenderWorker* worker, Framebuffer* const* checked, size_t count,
                         FramebufferChangePool& changePool, const ConsoleMemory& memory,
                         bool discardMostlyChanged, std::vector<FramebufferOperation>& operations,
                         std::vector<uint32_t>& discarded, const BuiltinShaderSet& shaderSet);

    // Tile copies.
    uint64_t findTileCopyId(uint32_t width, uint32_t height);
    void clearTileCopies();
    FramebufferTileCopy* findTileCopy(uint64_t id);
    FramebufferTileCopy& tileCopy(uint64_t id); // inserted when absent

    // Operations.
    void performOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                           const ResolutionScale& scale, RenderTargetManager& targetManager,
                           std::vector<RenderTarget*>& resizedTargets);
    void uploadChanges(RenderWorker* worker, FramebufferChangePool& changePool,
                       const RAMUploadList& uploadList, const BuiltinShaderSet& shaderSet,
                       const std::vector<FramebufferOperation>& operations,
                       RenderTargetManager& targetManager, uint32_t pairIndex, uint64_t workloadId);
    void performOperationsAndUploadChanges(RenderWorker* worker, FramebufferChangePool& changePool,
                                           const RAMUploadList& uploadList, const BuiltinShaderSet& shaderSet,
                                           const std::vector<FramebufferOperation>& operations,
                                           RenderTargetManager& targetManager, const ResolutionScale& scale,
                                           uint32_t pairIndex, uint64_t workloadId,
                                           std::vector<RenderTarget*>& resizedTargets);
    void applyRAMChange(RenderWorker* worker, FramebufferChangePool& changePool,
                        const FramebufferOperation& operation, RenderTargetManager& targetManager,
                        const BuiltinShaderSet& shaderSet);

    // Installed by the owner; null skips tile copies and reinterpretations.
    FramebufferTileOperations* tileOperations = nullptr;

    std::map<uint64_t, FramebufferTileCopy> tileCopies; // by id, so reuse prefers the oldest copy
    std::unordered_map<uint64_t, uint64_t> reinterpretationIds;
    std::list<FramebufferTMEMRange> tmemRanges;
    FramebufferChangePool changePool;

private:
    std::unordered_map<uint32_t, std::unique_ptr<Framebuffer>> framebuffers;
    std::vector<Framebuffer*> order;
    uint64_t currentFrame = 0;
    uint64_t timestampCounter = 0;
};

} // namespace RO64
