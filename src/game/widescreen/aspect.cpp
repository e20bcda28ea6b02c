#include "game/widescreen/aspect.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace velto {

namespace {
bool valid_aspect(float aspect) {
    return std::isfinite(aspect) && aspect > 0.0f;
}
} // namespace

void clamp_min_resolution(int* width, int* height, int min_width, int min_height) {
    min_width = std::max(min_width, 1);
    min_height = std::max(min_height, 1);
    *width = std::max(*width, min_width);
    *height = std::max(*height, min_height);
}

float expanded_aspect_ratio(int mode, int width, int height, float aspect) {
    if (!valid_aspect(aspect)) {
        aspect = kAspect4x3;
    }
    if (mode == 1 && width > 0 && height > 0) {
        return std::max(aspect, static_cast<float>(width) / static_cast<float>(height));
    }
    return aspect;
}

float target_aspect_ratio(int mode, int width, int height, float aspect) {
    if (!valid_aspect(aspect)) {
        aspect = kAspect4x3;
    }
    switch (mode) {
    case 0:
        return aspect;
    case 2:
        return width > 0 && height > 0
                   ? std::max(aspect, static_cast<float>(width) / static_cast<float>(height))
                   : aspect;
    default:
        return kAspect16x9;
    }
}

} // namespace velto

namespace velto_widescreen {

namespace {
// The view the hooks read, in one word so that one load gives a setting and a window that were published
// together: the setting in the top byte, the width and the height in 28 bits each. A hook must never pair
// a newly published window with a setting from before (a wide window with a stale Expand widens a game
// set to Original). Until the program publishes anything the hooks see the game's own view: Original and
// no window.
constexpr int kSizeBits = 28;
constexpr uint64_t kSizeMask = (uint64_t{1} << kSizeBits) - 1;
std::atomic<uint64_t> view{0};

uint64_t clamp_size(int value) {
    return value <= 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(value), kSizeMask);
}

uint64_t pack(int mode, uint64_t width, uint64_t height) {
    return uint64_t{static_cast<uint8_t>(mode)} << (2 * kSizeBits) | width << kSizeBits | height;
}

int mode_of(uint64_t word) {
    return static_cast<int>(word >> (2 * kSizeBits));
}

template <class Change> void change_view(Change change) {
    uint64_t word = view.load(std::memory_order_relaxed);
    while (!view.compare_exchange_weak(word, change(word), std::memory_order_release,
                                       std::memory_order_relaxed)) {
    }
}
} // namespace

void set_view(int mode, int width, int height) {
    view.store(pack(mode, clamp_size(width), clamp_size(height)), std::memory_order_release);
}

void set_aspect_mode(int mode) {
    change_view(
        [mode](uint64_t word) { return pack(mode, (word >> kSizeBits) & kSizeMask, word & kSizeMask); });
}

int aspect_mode() {
    return mode_of(view.load(std::memory_order_acquire));
}

void set_window_size(int width, int height) {
    change_view([&](uint64_t word) { return pack(mode_of(word), clamp_size(width), clamp_size(height)); });
}

void window_size(int& width, int& height) {
    const uint64_t word = view.load(std::memory_order_acquire);
    width = static_cast<int>((word >> kSizeBits) & kSizeMask);
    height = static_cast<int>(word & kSizeMask);
}

float current_expanded_aspect() {
    // The culling hooks ask several times a pass, and the view changes when the player changes it: each
    // thread keeps the answer for the last view it saw, which spares a division a question.
    thread_local bool known = false;
    thread_local uint64_t known_word = 0;
    thread_local float known_aspect = 0.0f;
    const uint64_t word = view.load(std::memory_order_acquire);
    if (!known || word != known_word) {
        known_aspect =
            velto::expanded_aspect_ratio(mode_of(word), static_cast<int>((word >> kSizeBits) & kSizeMask),
                                         static_cast<int>(word & kSizeMask), velto::kAspect4x3);
        known_word = word;
        known = true;
    }
    return known_aspect;
}

} // namespace velto_widescreen
