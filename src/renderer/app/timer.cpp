/*
 * Times work on the monotonic clock, keeps recent results in a ring of milliseconds and waits for
 * deadlines with a sleep cost learnt per thread. `start` opens an interval, `end` adds it to an
 * accumulator, `log` copies that sum into the ring and `reset` clears it for the next frame. After
 * construction, ring writes go through `store`, which relies on a single writing thread.
 */
#include "renderer/app/timer.h"

#include "platform/clock.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace RO64 {

namespace {
// Samples of a short sleep that took this long or more are a descheduled thread, not the sleep's cost.
constexpr double kOutlierSeconds = 0.002;
constexpr std::chrono::nanoseconds kShortSleep{100000};
} // namespace

ProfilingTimer::ProfilingTimer(uint64_t historySize)
    : historySize(historySize), history(std::make_unique<std::atomic<double>[]>(historySize)) {
    for (uint64_t i = 0; i < historySize; i++) {
        history[i].store(0.0, std::memory_order_relaxed);
    }
}

void ProfilingTimer::reset() {
    accumulated = 0.0;
}

void ProfilingTimer::start() {
    startTime = Timer::current();
}

int64_t ProfilingTimer::end() {
    // Whole microseconds: 1,234,567 ns becomes 1234, and the accumulator grows by 1.234 ms.
    const int64_t elapsed = (Timer::current() - startTime) / 1000;
    accumulated += elapsed / 1000.0;
    startTime = 0;
    return elapsed;
}

void ProfilingTimer::store(double milliseconds) {
    if (historySize == 0) {
        return;
    }
    // With one writer, a separate load and store are enough; the index names the next slot to
    // overwrite.
    const uint32_t at = index.load(std::memory_order_relaxed);
    history[at].store(milliseconds, std::memory_order_relaxed);
    index.store(static_cast<uint32_t>((at + 1) % historySize), std::memory_order_relaxed);
}

void ProfilingTimer::log() {
    store(accumulated);
}

void ProfilingTimer::logValue(double milliseconds) {
    store(milliseconds);
}

void ProfilingTimer::logAndRestart() {
    if (startTime == 0) {
        accumulated = 0.0;
        startTime = Timer::current();
    }
    const int64_t elapsed = (Timer::current() - startTime) / 1000;
    store(elapsed / 1000.0 + accumulated);
    accumulated = 0.0;
    startTime = Timer::current();
}

double ProfilingTimer::getAverage() const {
    if (historySize == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (uint64_t i = 0; i < historySize; i++) {
        sum += history[i].load(std::memory_order_relaxed);
    }
    // Slots not yet written count as zero, so two samples of 16 ms in a ring of four average 8.
    return sum / static_cast<double>(historySize);
}

int64_t Timer::current() {
    return static_cast<int64_t>(platform::monotonic_ns());
}

int64_t Timer::deltaMicroseconds(int64_t timePoint) {
    return (current() - timePoint) / 1000;
}

SleepStatistics& Timer::threadSleepStatistics() {
    thread_local SleepStatistics statistics;
    return statistics;
}

void Timer::adaptiveSleep(int64_t deadline) {
    int64_t previous = current();
    const int64_t remaining = deadline - previous;
    if (remaining < 0) {
        return;
    }
    SleepStatistics& stats = threadSleepStatistics();
    double remainingSeconds = remaining / 1e9;
    while (remainingSeconds > stats.estimate) {
        std::this_thread::sleep_for(kShortSleep);
        const int64_t now = current();
        const double observed = (now - previous) / 1e9;
        previous = now;
        remainingSeconds -= observed;
        // An outlier has already shortened the remaining time; it is only kept out of the
        // statistics.
        if (observed < kOutlierSeconds) {
            // Running mean and variance by Welford's method; `count` starts at 1, so the divisor
            // below is at least 1. A first sleep of 160 us moves the mean from 100 to 130 us and
            // the estimate to about 215 us.
            stats.count += 1;
            const double delta = observed - stats.mean;
            stats.mean += delta / static_cast<double>(stats.count);
            stats.m2 += (observed - stats.mean) * delta;
            const double deviation = std::sqrt(stats.m2 / static_cast<double>(stats.count - 1));
            stats.estimate = stats.mean + 2.0 * deviation;
        }
    }
    while (current() < deadline) {
    }
}

} // namespace RO64
