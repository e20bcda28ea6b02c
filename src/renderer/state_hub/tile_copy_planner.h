// Which texture loads of a workload are served by GPU copies of framebuffers instead of console memory.
//
// A game that draws a framebuffer and then loads part of it into texture memory (a blurred copy of the
// scene, a screen-wipe, a shadow drawn and then read as intensity) reads bytes that only the GPU holds
// until the pair that drew them is read back. Instead of drawing and reading back every pending pair
// before such a load, the planner walks the workload once, pair by pair, before its draw calls are
// finalised:
//   - every load cuts the texture-memory ranges it overwrites; a load from a framebuffer drawn by an
//     earlier pair of the same workload records its range and, for a region of whole rows, a tile copy
//     (a type-2 operation of the pair that loads);
//   - every tile whose texture-memory range lies inside one such range samples that copy
//     (`fromTileCopy`, its id in `textureHash`).
// After tile validation (`finish`), a tile that reads the copy with another pixel size or format gets a
// reinterpretation (a type-3 operation, shared by every tile with the same parameters through the
// framebuffer manager's reinterpretation map), and each load is marked by whether any tile still reads
// it from texture memory. Only those loads make the pending pairs draw and read back first.
//
// Limits. Tiles with a palette keep texture memory (palettes live there); so does a draw call whose
// other tiles read texture memory when the renderer samples texture memory directly, because such a
// call samples all of its tiles one way. Framebuffers bound at several widths or pixel sizes in one
// workload, or used as depth images, are read from memory.
//
// Runs on the graphics-task thread, with the framebuffer manager of the state hub's device half.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "renderer/display_list/workload.h"
#include "renderer/framebuffer/framebuffer_manager.h"

namespace RO64 {

// The parameters of one reinterpretation: equal keys share one reinterpreted copy in a frame.
struct TileReinterpretationKey {
    uint64_t sourceId = 0;
    uint64_t paletteHash = 0;
    uint64_t offset = 0;
    uint64_t step = ~uint64_t(0);
    uint8_t sourceSiz = 0;
    uint8_t sourceFmt = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t fixULS = 1;
    uint8_t unused[7] = {};

    uint64_t hash() const;
};
static_assert(sizeof(TileReinterpretationKey) == 48);

// The column correction of a texture rectangle that reads a copy at a smaller pixel size: a power-of-two
// horizontal step over whole texels makes the reinterpretation pick every step-th texel from `offset`.
// `fixULS` cleared: the rectangle's left edge lies within the first source pixel.
struct ULSCorrection {
    uint8_t fixULS = 1;
    uint64_t offset = 0;
    uint64_t step = ~uint64_t(0);
};
ULSCorrection computeULSCorrection(const DrawCallTile& tile, int16_t rectDsdx, bool fixOption);

// Whether a framebuffer that a finished pair of `workload` (the one being recorded) drew holds, in whole
// pixels, what a tile load of console memory [start, end) reads in `rows` rows of `lineTexels` texels of
// pixel size `siz`: such a load is served at full sync by a GPU copy of it (the planner's rule), so a
// background can be drawn from it as one rectangle.
bool drawnFramebufferHoldsLoad(const Workload& workload, uint64_t start, uint64_t end, uint32_t lineTexels,
                               uint32_t rows, uint8_t siz);

class TileCopyPlanner {
public:
    explicit TileCopyPlanner(FramebufferManager& manager) : manager_(manager) {}

    // Opens a workload: a frame of the framebuffer manager, no texture-memory ranges yet.
    void begin(const Workload& workload);
    // Loads and tiles of pair `pairIndex`, against the framebuffers drawn by the pairs before it. Call
    // for every pair in order, each before `registerDrawn` of the same pair.
    void trackPair(Workload& workload, uint32_t pairIndex);
    // The pair drew `color` (and wrote `depth` when not null): later loads may copy from `color`.
    void registerDrawn(Framebuffer* color, Framebuffer* depth);
    // After tile validation: reinterpretations and the loads that still need console memory.
    // `sampleTMEMDirectly`: the renderer samples raw texture memory for every tile of a call.
    void finish(Workload& workload, bool sampleTMEMDirectly, bool fixULS);

    // Per pair: its tile copies and reinterpretations, in order.
    const std::vector<FramebufferOperation>& operations(uint32_t pairIndex) const {
        return operations_[pairIndex];
    }
    // Per load: whether a tile samples what it put into texture memory (and so needs memory current).
    bool loadNeedsMemory(uint32_t loadIndex) const {
        return loadIndex >= loadNeedsMemory_.size() || loadNeedsMemory_[loadIndex] != 0;
    }
    uint32_t tilesFromCopies() const { return tilesFromCopies_; }

private:
    void trackLoad(const LoadOperation& op, std::vector<FramebufferOperation>& operations);
    void matchTile(uint32_t index, DrawCallTile& tile);
    bool copyable(const Framebuffer* entry) const;

    FramebufferManager& manager_;
    std::vector<std::vector<FramebufferOperation>> operations_;
    std::vector<uint8_t> loadNeedsMemory_;
    std::unordered_set<const Framebuffer*> drawn_;
    std::unordered_set<const Framebuffer*> unstable_;
    std::unordered_map<const Framebuffer*, uint64_t> boundAs_; // width << 8 | siz
    std::unordered_map<uint32_t, uint64_t> originalHashes_;    // by tile index, of tiles given a copy
    uint32_t loadCursor_ = 0;
    uint32_t tileCursor_ = 0;
    uint32_t tilesFromCopies_ = 0;
};

} // namespace RO64
