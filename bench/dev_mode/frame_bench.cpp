// What developer mode's game hooks cost a frame of the game: velto-testgame plays its developer
// fixture's frame loop (the five hooked functions called through the function map every frame, both
// cheats on, developer mode unlocked), once with the program's player hooks over them (the co-op layer's,
// which run developer mode's steps) and once without them, where the same addresses run the fixture's own
// functions. The figure is the process CPU per
// game frame; rounds alternate between the two and the result is the median of the per-round ratios.
// The target is at most 1.05x.
//
// Figures (Release, 15 cores shared with other builds, load 30-47): median ratio 1.008x and 1.068x in two
// runs of 7 rounds, single rounds from 0.91x to 1.26x. The process's CPU per frame is mostly the graphics
// thread and the test game's preemption scene waiting (clock reads and yields), whose amount follows the
// machine's load; a profile of a 4 s run puts developer mode's own functions at 0.33 % of the samples.
//
// Usage: bench_dev_mode_frame [ROUNDS] [SECONDS]   (default 7 rounds of 4 s per measurement)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "best_of_rounds.h"
#include "runner_cpu_per_frame.h"
#include "tree_paths.h"

namespace {

constexpr double kTarget = 1.05;

double cpu_per_frame_ms(const std::string& options) {
    return bench::runner_cpu_per_frame_ms(RUNNER_PATH, TESTGAME_IMAGE, options);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 4.0;
    const std::string span = " --dev --measure-frames " + std::to_string(seconds);
    std::vector<double> hooked, plain, ratios;
    for (int round = 0; round < rounds; ++round) {
        const double with_hooks = cpu_per_frame_ms(span);
        const double without = cpu_per_frame_ms(span + " --dev-hooks off");
        if (with_hooks <= 0 || without <= 0) {
            return 1;
        }
        hooked.push_back(with_hooks);
        plain.push_back(without);
        ratios.push_back(with_hooks / without);
        std::printf("round %d: with the hooks %.4f ms, without %.4f ms CPU per frame (%.3fx)\n", round,
                    with_hooks, without, with_hooks / without);
    }
    const double ratio = bench::median_of(ratios);
    std::printf("developer fixture frame: with the hooks %.4f ms, without %.4f ms (medians); median ratio "
                "%.3fx, target <= %.2fx: %s\n",
                bench::median_of(hooked), bench::median_of(plain), ratio, kTarget,
                ratio <= kTarget ? "met" : "MISSED");
    return ratio <= kTarget ? 0 : 1;
}
