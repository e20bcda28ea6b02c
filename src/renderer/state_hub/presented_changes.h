// The game's own writes into a framebuffer the GPU drew, carried to the screen.
//
// A frame the GPU drew is shown from its render target, not from console memory, so a game that changes
// the framebuffer with the CPU once the frame is drawn (a counter or a cursor over the finished picture)
// would see its pixels only when the GPU draws the framebuffer again. After each full sync this keeps,
// for every 16- or 32-bit colour image the sync drew, the bytes console memory held for it then (with
// render-to-RAM on, what the GPU drew). At a present request the bytes of the framebuffer the VI shows are
// compared with those; where they differ, the framebuffer manager checks the framebuffer against them
// (`FramebufferManager::checkRAMChanges`): the pixels that differ, and only those, are decoded into a
// change, and a RAM-change operation naming it goes on the request. The present thread draws the change
// into the shown target before the picture is chosen, so at a higher resolution the rest of the target
// keeps its detail.
//
// The kept bytes stay until the next sync draws the framebuffer: every request until then carries the
// changes again, so a request that is dropped loses nothing, and drawing the same change twice gives the
// same picture.
//
// Runs on the graphics thread (full sync and the screen updates).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "renderer/framebuffer/console_memory.h"
#include "renderer/framebuffer/framebuffer_change.h"
#include "renderer/framebuffer/framebuffer_manager.h"
#include "renderer/framebuffer/framebuffer_operation.h"

namespace RO64 {

class RenderWorker;

class PresentedFramebufferChanges {
public:
    explicit PresentedFramebufferChanges(const ConsoleMemory& memory) : memory_(memory) {}

    // After a sync: a colour image it drew (`rows` rows of `width` pixels of size `siz`).
    void noteDrawn(uint32_t address, uint32_t width, uint32_t siz, uint32_t rows);
    // A present request showing the framebuffer at `address` (`width` pixels of size `siz`) whose bytes
    // the screen update read as `image`: when console memory no longer holds the bytes kept for it, the
    // framebuffer manager checks it against them, appending a RAM-change operation with its change made in
    // `changes`. Returns what it found.
    enum Found { NotKept, AsDrawn, WrittenOver };
    Found addOperations(RenderWorker* worker, const BuiltinShaderSet& shaders, uint32_t address,
                        uint32_t width, uint32_t siz, const std::vector<uint8_t>& image,
                        FramebufferChangePool& changes, std::vector<FramebufferOperation>& operations);

private:
    ConsoleMemory memory_;
    // One entry per framebuffer drawn; the kept bytes are the rows the manager checks (its height, within
    // console memory).
    FramebufferManager framebuffers_;
    std::unordered_map<uint32_t, std::vector<uint8_t>> kept_;
    // The kept bytes are decoded first, so that the manager's check compares console memory with them.
    FramebufferChangePool keptChanges_;
};

} // namespace RO64
