// Clock readings, frame-time rings and the precise sleep of the renderer's threads.
//
// Every time point is a signed 64-bit nanosecond count of one monotonic clock with an arbitrary origin.
// A `ProfilingTimer` keeps the last N frame times in milliseconds (a ring whose oldest sample sits at
// `getIndex()`), plus an accumulator for work measured in several pieces per frame. It has no lock: the
// thread that owns it writes it; other threads only read the ring for display, while it is written.
// The ring's samples and its index are therefore relaxed atomics: a reader sees each sample whole, old
// or new, at the cost of plain loads and stores. The accumulator and the start are the owner's alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace RO64 {

class ProfilingTimer {
public:
    explicit ProfilingTimer(uint64_t historySize);

    void reset();
    void start();
    // Microseconds since `start`, added (in milliseconds) to the accumulator.
    int64_t end();
    void log();
    void logValue(double milliseconds);
    // Logs the interval since the previous call plus what `end` accumulated in between.
    void logAndRestart();

    uint32_t getIndex() const { return index.load(std::memory_order_relaxed); }
    uint64_t getHistorySize() const { return historySize; }
    // The N samples in ring order; read each with a relaxed load.
    const std::atomic<double>* getHistory() const { return history.get(); }
    double getAverage() const;

private:
    void store(double milliseconds);

    uint64_t historySize;
    std::unique_ptr<std::atomic<double>[]> history;
    std::atomic<uint32_t> index{0};
    double accumulated = 0.0;
    int64_t startTime = 0;
};

// Thread-local statistics of `Timer::adaptiveSleep`, exposed for tests and diagnostics.
struct SleepStatistics {
    double estimate = 0.0001;
    double mean = 0.0001;
    double m2 = 0.0;
    uint64_t count = 1;
};

class Timer {
public:
    static int64_t current();
    static int64_t deltaMicroseconds(int64_t timePoint);
    // Returns at or just after `deadline`: sleeps while the remaining time exceeds what one short sleep is
    // expected to cost on this thread, then spins. Returns at once when the deadline has passed.
    static void adaptiveSleep(int64_t deadline);
    static SleepStatistics& threadSleepStatistics();
};

} // namespace RO64
