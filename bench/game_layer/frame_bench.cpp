// What the whole hook plan costs a frame of the game-layer scene: velto-testgame plays the scene's
// routines (side planes and object passes in the attract demo and in gameplay, the distance pass, the
// visibility limit, the detail choices, an actor's target and retention tests, the frame's end;
// TG_LAYER_FRAME_REPEATS times) every frame after its scenes, once through the game layer with its whole
// plan under a player's settings (Expand on a 1920x1080 window, Quadruple, Distant Detail) and once on its
// own registration, where the same addresses hold the routines' translations alone. The figure is the process CPU per frame; rounds alternate
// between the two and the result is the median of the per-round ratios.
//
// Figures (plain Release, 15 cores shared with seven other builds, load 39-51): median ratios 1.212x,
// 1.219x and 1.120x in three runs of 5 rounds, single rounds from 0.97x to 1.54x (target 1.10x: missed).
// The profile puts the plan's own functions at about 8.5 % of the process's samples (the object test's
// hook and its widened sphere test 5.3 %, the translation lookups 1.1 %) against 5 % in the game's own
// sphere test; the rest of a frame is the runtime's threads and their waiting.
//
// Usage: bench_game_layer_frame [ROUNDS] [SECONDS]   (default 5 rounds of 2 s per measurement)
#include "tree_paths.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "best_of_rounds.h"
#include "runner_cpu_per_frame.h"

namespace {

constexpr double kTarget = 1.10;

double cpu_per_frame_ms(const std::string& options) {
    return bench::runner_cpu_per_frame_ms(RUNNER_PATH, TESTGAME_IMAGE, options);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    const std::string span = " --layer-frames --measure-frames " + std::to_string(seconds);
    std::vector<double> plan, translations, ratios;
    for (int round = 0; round < rounds; ++round) {
        const double with_plan = cpu_per_frame_ms("--game-layer --layer-settings" + span);
        const double alone = cpu_per_frame_ms(span);
        if (with_plan <= 0 || alone <= 0) {
            return 1;
        }
        plan.push_back(with_plan);
        translations.push_back(alone);
        ratios.push_back(with_plan / alone);
        std::printf("round %d: whole plan %.4f ms, translations only %.4f ms CPU per frame (%.3fx)\n", round,
                    with_plan, alone, with_plan / alone);
    }
    const double ratio = bench::median_of(ratios);
    std::printf("game-layer scene frame: whole plan %.4f ms, translations only %.4f ms (medians); median "
                "ratio %.3fx, target <= %.2fx: %s\n",
                bench::median_of(plan), bench::median_of(translations), ratio, kTarget,
                ratio <= kTarget ? "met" : "MISSED");
    return 0;
}
