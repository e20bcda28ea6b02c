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
std::atomic<int> setting{1};
// Width in the high half, height in the low half: one load gives a consistent pair.
std::atomic<uint64_t> window{0};
} // namespace

void set_aspect_mode(int mode) {
    setting.store(mode, std::memory_order_relaxed);
}

int aspect_mode() {
    return setting.load(std::memory_order_relaxed);
}

void set_window_size(int width, int height) {
    window.store(uint64_t{static_cast<uint32_t>(width)} << 32 | static_cast<uint32_t>(height),
                 std::memory_order_relaxed);
}

void window_size(int& width, int& height) {
    const uint64_t both = window.load(std::memory_order_relaxed);
    width = static_cast<int>(static_cast<uint32_t>(both >> 32));
    height = static_cast<int>(static_cast<uint32_t>(both));
}

float current_expanded_aspect() {
    int width = 0;
    int height = 0;
    window_size(width, height);
    return velto::expanded_aspect_ratio(aspect_mode(), width, height, velto::kAspect4x3);
}

} // namespace velto_widescreen
