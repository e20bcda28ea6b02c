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
//
// One record per ring slot; it changes hands with its slot (written before the slot is published, read by
// the workload thread until the slot is finished). `clear` keeps the storage, so a steady stream of frames
// does not allocate.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/framebuffer/framebuffer_manager.h"

namespace RO64 {

struct CapturedTMEM {
    uint64_t hash = 0;
    std::vector<uint8_t> bytes; // 4096
};

struct WorkloadInputs {
    std::vector<CapturedTMEM> tmemImages;
    uint32_t tmemCount = 0;
    std::vector<std::vector<FramebufferOperation>> pairOperations;
    RAMUploadList ramUploads;

    void clear() {
        tmemCount = 0;
        ramUploads.clear();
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
