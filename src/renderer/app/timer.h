// Clock readings, frame-time rings and the precise sleep of the renderer's threads.
//
// Every time point is a signed 64-bit nanosecond count of one monotonic clock with an arbitrary origin.
// A `ProfilingTimer` keeps the last N frame times in milliseconds (a ring whose oldest sample sits at
// `getIndex()`), plus an accumulator for work measured in several pieces per frame. It has no lock: the
// thread that owns it writes it; other threads only read the ring for display.
#pragma once

#include <cstdint>
#include <vector>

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

    uint32_t getIndex() const { return index; }
    uint64_t getHistorySize() const { return history.size(); }
    const double* getHistory() const { return history.data(); }
    double getAverage() const;

private:
    void store(double milliseconds);

    std::vector<double> history;
    uint32_t index = 0;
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
