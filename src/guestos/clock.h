// Time since the program's start: the clock of the timers, the count register, the video interface
// and menu animations. The start instant is taken during static initialisation.
#pragma once

#include <cstdint>

namespace guestos {

// Nanoseconds of the monotonic clock at the program's start.
int64_t get_start_time();
int64_t time_since_start_ns();

// The console's count register: 46.875 counts per microsecond since the start instant.
uint64_t get_count();
uint64_t get_time();

// Conversions between counts and nanoseconds since start. Large counts saturate instead of wrapping.
uint64_t counts_from_ns(int64_t ns);
int64_t ns_from_counts(uint64_t counts);

uint32_t vi_rate_multiplier();

void sleep_ms(uint32_t ms);
// Sleeps until `instant` (monotonic nanoseconds) in whole milliseconds rounded up; returns at once when
// the instant has passed.
void wait_until_instant(int64_t instant);
int64_t monotonic_now_ns();
// Sleeps until `instant` as closely as the host allows (the retrace pacing; no rounding to milliseconds).
void sleep_until_instant(int64_t instant);

} // namespace guestos
