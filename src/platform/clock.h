// The monotonic clock under timers, pacing and logs.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

using MonotonicClock = std::chrono::steady_clock;

// Nanoseconds on the monotonic clock; only differences mean anything.
inline uint64_t monotonic_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(MonotonicClock::now().time_since_epoch())
            .count());
}

} // namespace platform
