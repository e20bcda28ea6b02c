/*
 * Reads the steady clock, measures it against one start instant and converts between nanoseconds
 * and counts in whole-microsecond steps. The sleeps that take an instant expect a value of
 * monotonic_now_ns, not a time since the start.
 */
#include "guestos/clock.h"

#include <chrono>
#include <limits>
#include <thread>

namespace guestos {

int64_t monotonic_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {
const int64_t g_start_instant = monotonic_now_ns();
}

int64_t get_start_time() {
    return g_start_instant;
}

int64_t time_since_start_ns() {
    return monotonic_now_ns() - g_start_instant;
}

uint64_t counts_from_ns(int64_t ns) {
    if (ns <= 0) {
        return 0;
    }
    // Dividing first drops the part microsecond: 1,999 ns is 1 microsecond, and 46875 / 1000 gives
    // 46 counts.
    return ((static_cast<uint64_t>(ns) / 1000) * 46875) / 1000;
}

// Rounds down too, so a round trip can lose time: 46 counts are 46000 / 46875, which gives 0 ns.
int64_t ns_from_counts(uint64_t counts) {
    // 128-bit intermediate: a countdown near 2^64 must not wrap into the past.
    unsigned __int128 ns = ((static_cast<unsigned __int128>(counts) * 1000) / 46875) * 1000;
    constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
    return ns > kMax ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(ns);
}

uint64_t get_count() {
    return counts_from_ns(time_since_start_ns());
}

uint64_t get_time() {
    return get_count();
}

uint32_t vi_rate_multiplier() {
    return 1;
}

void sleep_ms(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void wait_until_instant(int64_t instant) {
    int64_t now = monotonic_now_ns();
    if (now >= instant) {
        return;
    }
    // Rounds up so that the sleep is not shorter than the time left: 1,000,001 ns becomes 2 ms.
    int64_t ms = (instant - now + 999'999) / 1'000'000;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void sleep_until_instant(int64_t instant) {
    int64_t now = monotonic_now_ns();
    if (now < instant) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(instant - now));
    }
}

} // namespace guestos
