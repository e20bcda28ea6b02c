#include "renderer/state_hub/screen_update.h"

#include <algorithm>
#include <cstdio>

#include <xxhash.h>

namespace RO64 {

namespace {

bool sameFramebuffer(const VI& a, const VI& b) {
    return a.fbAddress() == b.fbAddress() && a.fbSiz() == b.fbSiz() && a.fbSize().width == b.fbSize().width;
}

} // namespace

ScreenUpdate::Decision ScreenUpdate::update(const VI& vi, bool early, bool presentEarly,
                                            std::vector<uint8_t>& image, uint32_t retraces) {
    Decision d;
    bool alreadyShown = false;
    uint64_t earlyImageHash = 0; // of the bytes presented early, when the VI now shows them
    image.clear();
    const bool visible = vi.visible();
    const uint32_t address = vi.fbAddress();
    const uint32_t siz = vi.fbSiz();
    const FramebufferSize size = vi.fbSize();
    if (!early) {
        d.viChanged = vi.differentFrom(lastVI_);
        const bool swapped = d.viChanged && visible && lastVI_.visible();
        lastVI_ = vi;
        if (visible && d.viChanged) {
            history_.push(vi, size.width);
            // The retraces this update replaced may have shown the new frame already: which ones is not
            // known, so the frame before gets them all, and the rate's median evens out the two.
            history_.pushCount(updatesSinceChange_ + retraces);
            updatesSinceChange_ = 0;
        } else if (visible) {
            updatesSinceChange_ += retraces;
        }
        updatesSinceSwap_ = swapped ? 0 : std::min(updatesSinceSwap_ + retraces, kSwapsForgotten);
        // Full sync presented this framebuffer already; its bytes still become the ones shown.
        // The frame may be the one the VI shows already (a game drawing into one buffer) or the one it
        // is about to point at. Full sync may have run a frame or two ahead of the VI: the frames
        // presented early before this one were overtaken, the ones after it still wait. A VI moving to
        // a framebuffer none of them drew ends the wait.
        const auto shown =
            std::find_if(earlyPresents_.begin(), earlyPresents_.end(), [&](const EarlyPresent& e) {
                return presentEarly && visible && sameFramebuffer(e.vi, vi);
            });
        alreadyShown = shown != earlyPresents_.end();
        if (alreadyShown) {
            earlyImageHash = shown->imageHash;
            earlyPresents_.erase(earlyPresents_.begin(), shown + 1);
        } else if (d.viChanged) {
            earlyPresents_.clear();
        }
        d.shownEarly = alreadyShown;
    } else {
        std::erase_if(earlyPresents_, [&](const EarlyPresent& e) { return sameFramebuffer(e.vi, vi); });
        if (earlyPresents_.size() == kEarlyPresentsKept) {
            earlyPresents_.erase(earlyPresents_.begin());
        }
        earlyPresents_.push_back({vi, 0});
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
        // The hash follows what the VI shows: an early present of another framebuffer leaves it.
        const uint64_t hash = XXH3_64bits(image.data(), image.size());
        if (!early) {
            hashChanged = hash != lastImageHash_;
            shownImageHash_ = lastImageHash_;
            lastImageHash_ = hash;
        } else {
            earlyPresents_.back().imageHash = hash;
        }
        d.memoryChanged = hashChanged;
        // The frame presented early is on the screen unless the game wrote into it since (with the CPU,
        // over the finished frame): then the update presents what the VI shows now.
        d.present = alreadyShown ? hash != earlyImageHash : (d.viChanged || early || hashChanged);
    } else {
        d.present = !alreadyShown && (d.viChanged || early);
    }
    if (d.present && hashChanged && !d.viChanged && !early && updatesSinceSwap_ >= kSwapsForgotten) {
        // A game that keeps its registers and redraws one buffer: the redraws give the frame rate. While
        // a game swaps buffers its swaps do; a change of the shown buffer between two swaps (the frame's
        // last bytes written late, or a game catching up on missed retraces that starts its next frame
        // in the buffer still shown) is shown but is no frame: counted, it would cut a frame of two
        // updates into two of one.
        history_.pushCount(updatesSinceChange_);
        updatesSinceChange_ = 0;
    }
    return d;
}

std::optional<VI> earlyPresentOf(const std::vector<ImageDescriptor>& colorImages, const VIHistory& history) {
    std::vector<uint32_t> seen;
    for (size_t i = colorImages.size(); i > 0; i--) {
        const ImageDescriptor& image = colorImages[i - 1];
        if (std::find(seen.begin(), seen.end(), image.address) != seen.end()) {
            continue;
        }
        seen.push_back(image.address);
        if (image.siz < 2) {
            continue;
        }
        for (uint32_t age = 0; age < 3; age++) {
            const VIHistory::Slot& slot = history.recent(age);
            if (slot.vi.visible() && slot.vi.fbAddress() == image.address && slot.fbWidth == image.width &&
                slot.vi.fbSiz() == image.siz) {
                return slot.vi;
            }
        }
    }
    return std::nullopt;
}

} // namespace RO64
