// The game rates a run of the renderer worked with, read from its log, and the weights the frames it
// draws between two game frames may have at them: for the tests that judge those frames on a machine
// whose load holds the game below its own rate.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <set>
#include <string>

namespace velto_test {

// The game rates below `target` the renderer held the game at in a run: its workload thread prints a
// state line ("... targetRate=T viRate=R ...") whenever the rate it works with changes. A loaded machine
// holds the game below its own rate, as low as a few frames a second.
inline std::set<uint32_t> detectedGameRates(const std::string& output, uint32_t target = 60) {
    std::set<uint32_t> rates;
    const std::string state = "[velto-interp] workload=", rate = " viRate=";
    const std::string targetRate = " targetRate=" + std::to_string(target) + rate;
    for (size_t at = output.find(state); at != std::string::npos; at = output.find(state, at + 1)) {
        const size_t end = output.find('\n', at);
        const size_t found = output.find(targetRate, at);
        if (found == std::string::npos || found > end) {
            continue;
        }
        const uint32_t r = uint32_t(std::strtoul(output.c_str() + found + targetRate.size(), nullptr, 10));
        if (r > 0 && r < target) {
            rates.insert(r);
        }
    }
    return rates;
}

// The weights a frame between two game frames may have at these game rates and the target: the display
// frames of a game frame step by rate / target, and a rate that does not divide the target (8 a second at
// 60) drifts through every multiple of gcd(rate, target) / target below 1.
inline std::set<double> weightsBetween(const std::set<uint32_t>& rates, uint32_t target = 60) {
    std::set<double> weights;
    for (uint32_t r : rates) {
        const uint32_t step = std::gcd(r, target);
        for (uint32_t k = step; k < target; k += step) {
            weights.insert(double(k) / target);
        }
    }
    return weights;
}

} // namespace velto_test
