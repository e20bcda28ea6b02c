// What a workload needs besides its recording to be drawn again away from the graphics thread: full sync
// captures it while texture memory and console memory still hold the frame's state, and the workload
// thread draws the workload from it later, when both have moved on.
//
// - Texture-memory images: the 4 KB contents the frame's tiles sample, by the hash their tiles carry.
// - Tile-copy operations: per framebuffer pair, the copies and reinterpretations of framebuffers drawn
//   earlier in the frame that its tiles sample.
// - Framebuffer rows: what console memory held for a framebuffer when full sync started its target from
//   memory (a framebuffer first drawn, or one the game wrote to since it was last drawn), in the frame's
//   RAM upload list under the index of the pair that read them.
// - Changes of framebuffers the GPU drew that the game wrote over with the CPU: the RAM check decodes the
//   pixels that differ into a change of the slot's pool, and the workload thread draws the same change
//   into its own target at its own scale, so the pixels the game left alone keep their detail. The pool
//   lives with the slot: a change is reused only once the slot comes round again, after the workload
//   thread finished with it.
//
// One record per ring slot; it changes hands with its slot (written before the slot is published, read by
// the workload thread until the slot is finished). `clear` keeps the storage, so a steady stream of frames
// does not allocate.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "renderer/framebuffer/framebuffer_manager.h"

namespace RO64 {

struct CapturedTMEM {
    uint64_t hash = 0;
    std::vector<uint8_t> bytes; // 4096
};

// A change drawn before pair `pairIndex` into the target of `target`, over `rows` rows of `width` pixels.
struct CapturedRAMChange {
    uint32_t pairIndex = 0;
    uint64_t changeId = 0; // in the slot's `changes`
    RenderTargetKey target;
    uint32_t width = 0;
    uint32_t rows = 0;
    // Which range of `ramUploads` holds the framebuffer's bytes as checked (a target made anew starts from
    // them), UINT32_MAX when none does.
    uint32_t uploadIndex = UINT32_MAX;
};

struct WorkloadInputs {
    std::vector<CapturedTMEM> tmemImages;
    uint32_t tmemCount = 0;
    std::vector<std::vector<FramebufferOperation>> pairOperations;
    RAMUploadList ramUploads;
    std::vector<CapturedRAMChange> ramChanges;
    // Filled by the RAM check while the slot's frame is recorded, before full sync captures the rest, so
    // `clear` leaves it alone: the check resets it when it starts on a new frame.
    FramebufferChangePool changes;

    // Whether range `index` of `ramUploads` holds bytes a captured change patches its target with.
    bool patches(uint32_t index) const {
        return std::any_of(ramChanges.begin(), ramChanges.end(),
                           [&](const CapturedRAMChange& c) { return c.uploadIndex == index; });
    }

    void clear() {
        tmemCount = 0;
        ramUploads.clear();
        ramChanges.clear();
        for (auto& operations : pairOperations) {
            operations.clear();
        }
        pairOperations.clear();
    }
    void addTMEM(uint64_t hash, const uint8_t* bytes, size_t size) {
        if (tmemCount == tmemImages.size()) {
            tmemImages.emplace_back();
        }
        CapturedTMEM& image = tmemImages[tmemCount++];
        image.hash = hash;
        image.bytes.assign(bytes, bytes + size);
    }
};

} // namespace RO64
