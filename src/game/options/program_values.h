// Process-wide values through which the option callbacks hand results to other threads.
#pragma once

#include <atomic>
#include <cstdint>

// −1 until the interpolation policy first reports, then 1 while interpolation is off and 0 while it is on.
// Written on the thread that changes the Graphics page; the frame-interpolation workload thread reads it
// once per workload and treats only 1 as "switched off".
extern std::atomic<int32_t> interpolation_disabled;

// A window width-to-height ratio requested by an applied aspect-ratio change, 0 when none is pending. The
// main thread's window-update callback takes it with an exchange against 0.
extern std::atomic<double> pending_window_aspect_ratio;
