/*
 * Takes a snapshot of the console memory behind a drawn colour image and later turns differences
 * from it into framebuffer operations. `noteDrawn` registers the framebuffer and stores its bytes
 * under the same address; `addOperations` needs both entries and a matching shape before it
 * compares anything. A plain byte compare settles the unchanged case; past it, the snapshot is
 * decoded on the worker as the state to check against, and the operations found are appended to
 * the caller's list.
 */
#include "renderer/state_hub/presented_changes.h"

#include <algorithm>
#include <cstring>

#include "renderer/app/render_worker.h"
#include "renderer/app/vi.h"

namespace RO64 {

namespace {

// Rows of `entry` whose bytes begin inside console memory: the rows the manager's check reads.
uint32_t rowsInside(const Framebuffer& entry, const ConsoleMemory& memory) {
    const uint64_t rowBytes = entry.imageRowBytes(entry.width);
    const uint64_t inside = memory.clampLength(entry.addressStart, rowBytes * entry.height);
    // Rounds up so that a partly covered row counts: with 640-byte rows and 1000 bytes inside,
    // (1000 + 639) / 640 gives 2. The zero test guards the division.
    return rowBytes == 0 ? 0 : uint32_t((inside + rowBytes - 1) / rowBytes);
}

} // namespace

void PresentedFramebufferChanges::noteDrawn(uint32_t address, uint32_t width, uint32_t siz, uint32_t rows) {
    if (siz < 2 || width == 0 || rows == 0) {
        return;
    }
    Framebuffer& entry = framebuffers_.get(address, uint8_t(siz), width, rows);
    entry.fmt = 0;
    std::vector<uint8_t>& kept = kept_[address];
    // Sized from the entry, not from `rows`, because `addOperations` recomputes this same product
    // and rejects a snapshot of another size.
    kept.resize(entry.imageRowBytes(width) * rowsInside(entry, memory_));
    readConsoleBytes(memory_, address, kept.size(), kept.data());
}

PresentedFramebufferChanges::Found
PresentedFramebufferChanges::addOperations(RenderWorker* worker, const BuiltinShaderSet& shaders,
                                           uint32_t address, uint32_t width, uint32_t siz,
                                           const std::vector<uint8_t>& image, FramebufferChangePool& changes,
                                           std::vector<FramebufferOperation>& operations) {
    Framebuffer* entry = framebuffers_.find(address);
    const auto kept = kept_.find(address);
    if (worker == nullptr || entry == nullptr || kept == kept_.end() || entry->width != width ||
        entry->siz != siz) {
        return NotKept;
    }
    const uint32_t rows = rowsInside(*entry, memory_);
    const uint64_t rowBytes = entry->imageRowBytes(width);
    // The entry's height may differ from when the snapshot was taken; decoding `rows` rows from a
    // shorter buffer would read past its end.
    if (rows == 0 || kept->second.size() != rowBytes * rows) {
        return NotKept;
    }
    // The rows the picture shows tell whether anything changed at all, without the GPU.
    const uint64_t shown = std::min<uint64_t>(image.size(), kept->second.size());
    if (std::memcmp(kept->second.data(), image.data(), shown) == 0) {
        return AsDrawn;
    }
    keptChanges_.reset();
    FramebufferChange* keptChange = keptChanges_.use(worker, ChangeType::Color, width, rows);
    // `WrittenOver` reports the difference itself, so it can come back with nothing appended to
    // `operations`.
    if (keptChange == nullptr) {
        return WrittenOver;
    }
    std::vector<FramebufferOperation> found;
    std::vector<uint32_t> discarded;
    {
        RenderWorkerExecution execution(worker);
        entry->bufferPool.reset();
        entry->bufferPool.decode(worker, *keptChange, width, rows, 0, siz, entry->fmt, kept->second.data(),
                                 true, shaders);
        framebuffers_.checkRAMChanges(worker, &entry, 1, changes, memory_, false, found, discarded, shaders);
    }
    operations.insert(operations.end(), found.begin(), found.end());
    return WrittenOver;
}

} // namespace RO64
