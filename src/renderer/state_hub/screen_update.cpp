#include "renderer/state_hub/screen_update.h"

#include <cstdio>

#include <xxhash.h>

namespace RO64 {

ScreenUpdate::Decision ScreenUpdate::update(const VI& vi, bool early, bool presentEarly,
                                            std::vector<uint8_t>& image) {
    Decision d;
    image.clear();
    const bool visible = vi.visible();
    const uint32_t address = vi.fbAddress();
    const uint32_t siz = vi.fbSiz();
    const FramebufferSize size = vi.fbSize();
    if (!early) {
        d.viChanged = vi.differentFrom(lastVI_);
        lastVI_ = vi;
        if (visible && d.viChanged) {
            history_.push(vi, size.width);
            history_.pushCount(updatesSinceChange_ + 1);
            updatesSinceChange_ = 0;
        } else if (visible) {
            updatesSinceChange_++;
        }
        if (presentEarly) {
            return d; // full sync presents
        }
    }
    bool hashChanged = false;
    if (visible) {
        const uint64_t bytes = imageRowBytes(size.width, siz) * size.height;
        image.assign(bytes, 0);
        const uint64_t inside = readConsoleBytes(memory_, address, bytes, image.data());
        if (inside < bytes) {
            d.outsideMemory = true;
            if (!warnedOutside_) {
                std::fprintf(stderr,
                             "VI framebuffer at 0x%08X (%ux%u) reaches past the end of console memory (%llu "
                             "bytes); the part outside shows black.\n",
                             address, size.width, size.height, static_cast<unsigned long long>(memory_.size));
                warnedOutside_ = true;
            }
        }
        const uint64_t hash = XXH3_64bits(image.data(), image.size());
        hashChanged = hash != lastImageHash_;
        d.memoryChanged = hashChanged;
        lastImageHash_ = hash;
        d.present = d.viChanged || early || hashChanged;
    } else {
        d.present = d.viChanged || early;
    }
    if (d.present && hashChanged && !d.viChanged && !early) {
        // A game that keeps its registers and redraws one buffer: the redraws give the frame rate.
        history_.pushCount(updatesSinceChange_);
        updatesSinceChange_ = 0;
    }
    return d;
}

} // namespace RO64
