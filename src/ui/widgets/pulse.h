// The pulsing highlight of focused controls and the colour blend under it.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/core/theme.h"

namespace recompui {

// Per-channel blend: t = 0 gives a exactly, t = 1 gives b exactly; channels truncate toward zero.
Color lerp_color(const Color& a, const Color& b, float t);
// SecondaryL at the start of each period, Secondary at its middle, a triangle wave in between.
Color get_pulse_color(uint32_t period_ms);
// Milliseconds since start for the pulse and widget animations; null restores the monotonic clock
// (tests inject one).
void set_pulse_clock(std::function<uint64_t()> ms);
// Nanoseconds since start on the same clock (toggle animations).
uint64_t widget_clock_ns();

} // namespace recompui
