// What a velto-testgame run with --measure-frames reports as its process CPU (every thread) per game
// frame, for the benchmarks that compare two ways of running the same frames.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

// The runner's "figure cpu per frame" in ms; 0 (and the command on stderr) when the run failed.
inline double runner_cpu_per_frame_ms(const std::string& runner, const std::string& image,
                                      const std::string& options) {
    const std::string command = "'" + runner + "' --image '" + image + "' " + options + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return 0;
    }
    char line[512];
    double value = 0;
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        double figure = 0;
        if (std::sscanf(line, "figure cpu per frame %lf ms", &figure) == 1) {
            value = figure;
        }
    }
    if (::pclose(pipe) != 0 || value <= 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        return 0;
    }
    return value;
}

} // namespace bench
