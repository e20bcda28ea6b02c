// What a workload needs besides its recording to be drawn again away from the graphics thread: full sync
// captures it while texture memory and console memory still hold the frame's state, and the workload
// thread draws the workload from it later, when both have moved on.
//
// - Texture-memory images: the 4 KB contents the frame's tiles sample, by the hash their tiles carry.
// - Tile-copy operations: per framebuffer pair, the copies and reinterpretations of framebuffers drawn
//   earlier in the frame that its tiles sample.
// - Framebuffer rows: what console memory held for a framebuffer when full sync started its target from
//   memory (a framebuffer first drawn, or one the game wrote to since it was last drawn).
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

struct CapturedRows {
    uint32_t address = 0;
    uint32_t width = 0;
    uint8_t siz = 0;
    bool depth = false;
    uint32_t rows = 0;
    std::vector<uint8_t> bytes; // console byte order, rows x row bytes
};

struct WorkloadInputs {
    std::vector<CapturedTMEM> tmemImages;
    uint32_t tmemCount = 0;
    std::vector<std::vector<FramebufferOperation>> pairOperations;
    std::vector<CapturedRows> rows;
    uint32_t rowsCount = 0;

    void clear() {
        tmemCount = rowsCount = 0;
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
    CapturedRows& addRows() {
        if (rowsCount == rows.size()) {
            rows.emplace_back();
        }
        return rows[rowsCount++];
    }
    // The rows captured last for the framebuffer at `address` of this kind; null when none.
    const CapturedRows* findRows(uint32_t address, bool depth) const {
        for (uint32_t i = rowsCount; i > 0; i--) {
            if (rows[i - 1].address == address && rows[i - 1].depth == depth) {
                return &rows[i - 1];
            }
        }
        return nullptr;
    }
};

} // namespace RO64
