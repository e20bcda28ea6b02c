/*
 * Defines both atomics with their starting values: nothing reported, nothing pending.
 */
#include "game/options/program_values.h"

std::atomic<int32_t> interpolation_disabled{-1};
std::atomic<double> pending_window_aspect_ratio{0.0};
