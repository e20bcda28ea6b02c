#include "renderer/state_hub/presented_changes.h"

#include <algorithm>
#include <cstring>

#include "renderer/app/render_worker.h"
#include "renderer/present/vi.h"

namespace RO64 {

void PresentedFramebufferChanges::noteDrawn(const ConsoleMemory& memory, uint32_t address, uint32_t width,
                                            uint32_t siz, uint32_t rows) {
    if (siz < 2 || width == 0 || rows == 0) {
        return;
    }
    Drawn& drawn = drawn_[address];
    drawn.width = width;
    drawn.siz = siz;
    drawn.rows = rows;
    drawn.bytes.resize(imageRowBytes(width, siz) * rows);
    readConsoleBytes(memory, address, drawn.bytes.size(), drawn.bytes.data());
}

uint32_t PresentedFramebufferChanges::addOperations(RenderWorker* worker, const BuiltinShaderSet& shaders,
                                                    uint32_t address, uint32_t width, uint32_t siz,
                                                    const std::vector<uint8_t>& image,
                                                    FramebufferChangePool& changes,
                                                    std::vector<FramebufferOperation>& operations) {
    const auto found = drawn_.find(address);
    if (worker == nullptr || found == drawn_.end()) {
        return 0;
    }
    const Drawn& drawn = found->second;
    const uint64_t rowBytes = imageRowBytes(width, siz);
    if (drawn.width != width || drawn.siz != siz || rowBytes == 0) {
        return 0;
    }
    // The rows both the drawn frame and the shown picture have.
    const uint32_t rows = uint32_t(std::min<uint64_t>(drawn.rows, image.size() / rowBytes));
    const uint64_t n = rowBytes * rows;
    if (rows == 0 || std::memcmp(drawn.bytes.data(), image.data(), n) == 0) {
        return 0;
    }
    FramebufferChange* change = changes.use(worker, ChangeType::Color, width, rows);
    keptChanges_.reset();
    FramebufferChange* kept = keptChanges_.use(worker, ChangeType::Color, width, rows);
    if (change == nullptr || kept == nullptr) {
        if (change != nullptr) {
            changes.release(change->id);
        }
        return 0;
    }
    uint32_t changed = 0;
    {
        RenderWorkerExecution execution(worker);
        buffers_.reset();
        buffers_.decode(worker, *kept, width, rows, 0, siz, 0, drawn.bytes.data(), true, shaders);
        changed = buffers_.decode(worker, *change, width, rows, 0, siz, 0, image.data(), false, shaders);
    }
    if (changed == 0) {
        changes.release(change->id);
        return 0;
    }
    operations.push_back(FramebufferOperation::makeRAMChange(address, change->id));
    return changed;
}

} // namespace RO64
