// Runs the headless test game twice, once playing frames and once idling, and prints the runner's
// figures beside a reference measured in the same run: a bare host thread that only sleeps to the same
// 60 Hz targets, which is the least CPU any paced loop can cost.
//
// Usage: bench_testgame [SECONDS]   (default 5 per measurement)
#include <time.h>

#include "tree_paths.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

uint64_t cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

int run_runner(const std::string& options) {
    const std::string command =
        std::string("'") + RUNNER_PATH + "' --image '" + TESTGAME_IMAGE + "' " + options;
    std::printf("$ %s\n", command.c_str());
    std::fflush(stdout);
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char line[512];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        const std::string text = line;
        if (text.rfind("figure", 0) == 0 || text.rfind("scenes:", 0) == 0 ||
            text.rfind("renderer:", 0) == 0) {
            std::fputs(line, stdout);
        }
    }
    return ::pclose(pipe);
}

void reference(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const uint64_t cpu_start = cpu_ns();
    int frames = 0;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        frames++;
        std::this_thread::sleep_until(start + std::chrono::microseconds(frames * 1000000 / 60));
    }
    const double cpu_ms = static_cast<double>(cpu_ns() - cpu_start) / 1e6;
    std::printf("reference: bare 60 Hz sleep loop, %d frames, cpu per frame %.4f ms\n", frames,
                cpu_ms / frames);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const std::string duration = std::to_string(seconds);
    reference(seconds);
    const int frames = run_runner("--measure-frames " + duration);
    const int idle = run_runner("--measure-idle " + duration);
    return frames == 0 && idle == 0 ? 0 : 1;
}
