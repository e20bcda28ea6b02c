/*
 * Computes the focus highlight by blending two theme colours along a triangle wave, timed by a
 * clock that can be replaced.
 */
#include "ui/widgets/pulse.h"

#include <cmath>

#include "platform/clock.h"

namespace recompui {
namespace {
std::function<uint64_t()> pulse_clock;
const uint64_t start_ns = platform::monotonic_ns();

uint8_t channel(uint8_t a, uint8_t b, float t) {
    float x = a, y = b;
    float r = (x == 0 || y == 0) ? t * y + (1 - t) * x : x + t * (y - x);
    // Halfway from 10 to 15 is 12.5, stored as 12.
    return uint8_t(int32_t(r) & 0xFF);
}
} // namespace

Color lerp_color(const Color& a, const Color& b, float t) {
    return Color{channel(a.r, b.r, t), channel(a.g, b.g, t), channel(a.b, b.b, t), channel(a.a, b.a, t)};
}

Color get_pulse_color(uint32_t period_ms) {
    // Also keeps the modulo below from dividing by zero.
    if (period_ms == 0)
        return get_theme_color(ThemeColor::SecondaryL);
    uint64_t ms = pulse_clock ? pulse_clock() : (platform::monotonic_ns() - start_ns) / 1'000'000;
    uint32_t phase = uint32_t(ms % period_ms);
    // For a period of 750, phase 0 gives 1, phase 375 gives 0, and the value climbs back towards 1
    // until the phase wraps.
    float t = std::fabs(float(phase) * 2.0f / float(period_ms) - 1.0f);
    return lerp_color(get_theme_color(ThemeColor::Secondary), get_theme_color(ThemeColor::SecondaryL), t);
}

uint64_t widget_clock_ns() {
    return pulse_clock ? pulse_clock() * 1'000'000 : platform::monotonic_ns() - start_ns;
}

void set_pulse_clock(std::function<uint64_t()> ms) {
    pulse_clock = std::move(ms);
}

} // namespace recompui
