// Timing for the benchmark programs, which run on machines shared with other work: a body timed once,
// the best of several rounds (the round least disturbed by the neighbours), and two bodies timed in
// alternating rounds so that clock ramps and neighbours affect both alike. Times are in seconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace bench {

template <typename F> double seconds_of(F&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename F> double best_seconds(int rounds, F&& body) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        best = std::min(best, seconds_of(body));
    }
    return best;
}

template <typename A, typename B> std::pair<double, double> best_pair(int rounds, A&& a, B&& b) {
    double best_a = 1e30, best_b = 1e30;
    for (int r = 0; r < rounds; ++r) {
        best_a = std::min(best_a, seconds_of(a));
        best_b = std::min(best_b, seconds_of(b));
    }
    return {best_a, best_b};
}

// Of times gathered round by round: the best, and the median for how steady they were.
inline double best_of(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}
inline double median_of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace bench
