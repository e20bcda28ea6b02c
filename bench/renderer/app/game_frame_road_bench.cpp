// CPU per frame of the whole frame road in the test game's process, headless: velto-testgame plays its
// graphics scenes every frame through the renderer application (display-list interpreter, full sync, the
// workload thread drawing for presentation, the present thread onto an offscreen image), and its process
// CPU time over a measured span is divided by the game frames played meanwhile.
//
// Beside it, measured in the same run, the runtime alone: the same program with its recording renderer
// (`velto-testgame --measure-frames`, the figure bench_testgame prints), so the difference is what the
// renderer costs per frame. Every scene is measured; the heaviest is the one the figure is about.
//
// Then the inspector's cost on the heaviest scene: developer mode with the inspector open on its
// "Debugger" tab (built every frame over the frame's calls) against developer mode with it closed, in
// alternating rounds; the median ratio is the figure (target: at most 1.15).
//
// Usage: bench_game_frame_road [SECONDS [ROUNDS]]   (default 5 per measurement, 3 rounds)
// The graphics API is Vulkan unless VX64_GRAPHICS_API says otherwise (on this machine: lavapipe).
#include "tree_paths.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Run {
    bool ok = false;
    double cpuPerFrameMs = 0;
    double framesPerSecond = 0;
    std::vector<std::string> threads; // the runner's per-thread lines
};

Run measure(const std::string& options) {
    const std::string command =
        std::string("'") + RUNNER_PATH + "' --image '" + TESTGAME_IMAGE + "' " + options + " 2>&1";
    Run run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char line[512];
    unsigned frames = 0;
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        const std::string text = line;
        double value = 0;
        if (std::sscanf(line, "figure cpu per frame %lf ms", &value) == 1) {
            run.cpuPerFrameMs = value;
        } else if (std::sscanf(line, "figure frames %u (%lf per second)", &frames, &value) == 2) {
            run.framesPerSecond = value;
        } else if (text.rfind("figure thread", 0) == 0) {
            run.threads.push_back(text.substr(0, text.find_last_not_of('\n') + 1));
        }
    }
    run.ok = ::pclose(pipe) == 0 && run.cpuPerFrameMs > 0;
    if (!run.ok) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
    }
    return run;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string span = " --measure-frames " + std::to_string(seconds);
    ::setenv("VX64_GRAPHICS_API", "vulkan", 0);
    std::printf("graphics API: %s; %.1f s per measurement; process CPU (every thread) per game frame\n",
                std::getenv("VX64_GRAPHICS_API"), seconds);

    const Run alone = measure(span);
    if (!alone.ok) {
        return 1;
    }
    std::printf("runtime alone (recording renderer):   %.3f ms CPU per frame, %.1f frames/s\n",
                alone.cpuPerFrameMs, alone.framesPerSecond);

    static const char* const kScenes[] = {"first", "lit", "2D"};
    int heaviest = -1;
    Run worst;
    for (int scene = 0; scene < 3; scene++) {
        const Run road = measure("--draw --scene " + std::to_string(scene) + span);
        if (!road.ok) {
            return 1;
        }
        std::printf("scene %d (%-5s) through the renderer:   %.3f ms CPU per frame, %.1f frames/s "
                    "(+%.3f ms over the runtime alone)\n",
                    scene, kScenes[scene], road.cpuPerFrameMs, road.framesPerSecond,
                    road.cpuPerFrameMs - alone.cpuPerFrameMs);
        if (road.cpuPerFrameMs > worst.cpuPerFrameMs) {
            worst = road;
            heaviest = scene;
        }
    }
    std::printf("frame road, heaviest scene (%d, %s): %.3f ms CPU per frame of the process; runtime alone "
                "%.3f ms; the renderer's share %.3f ms (%.1fx)\n",
                heaviest, kScenes[heaviest], worst.cpuPerFrameMs, alone.cpuPerFrameMs,
                worst.cpuPerFrameMs - alone.cpuPerFrameMs, worst.cpuPerFrameMs / alone.cpuPerFrameMs);
    std::printf("where the heaviest scene's CPU goes:\n");
    for (const std::string& line : worst.threads) {
        std::printf("  %s\n", line.c_str());
    }

    const std::string heaviestScene = "--draw --developer --scene " + std::to_string(heaviest) + span;
    std::vector<double> ratios;
    Run open;
    for (int round = 0; round < rounds; round++) {
        const Run closed = measure(heaviestScene);
        open = measure(heaviestScene + " --inspector");
        if (!closed.ok || !open.ok) {
            return 1;
        }
        ratios.push_back(open.cpuPerFrameMs / closed.cpuPerFrameMs);
        std::printf("round %d: inspector on the Debugger tab %.3f ms CPU per frame (%.1f frames/s), closed "
                    "%.3f ms (%.1f frames/s): %.3fx\n",
                    round + 1, open.cpuPerFrameMs, open.framesPerSecond, closed.cpuPerFrameMs,
                    closed.framesPerSecond, ratios.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("inspector open on its Debugger tab: median %.3fx the CPU per game frame without it (rounds "
                "%.3f-%.3f; target <= 1.15)\n",
                ratios[ratios.size() / 2], ratios.front(), ratios.back());
    std::printf("where the CPU goes with the inspector open (last round):\n");
    for (const std::string& line : open.threads) {
        std::printf("  %s\n", line.c_str());
    }
    return 0;
}
