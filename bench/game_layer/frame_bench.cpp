// What the whole hook plan costs a frame of the game-layer scene: velto-testgame plays the scene's
// routines (side planes and object passes in the attract demo and in gameplay, the distance pass, the
// visibility limit, the detail choices, an actor's target and retention tests, the frame's end;
// TG_LAYER_FRAME_REPEATS times) every frame after its scenes, once through the game layer with its whole
// plan under a player's settings (Expand on a 1920x1080 window, Quadruple, Distant Detail) and once on its
// own registration, where the same addresses hold the routines' translations alone. What is measured is
// the process CPU per frame.
//
// The whole process's CPU is the runtime's threads and their waiting as much as the plan, and a shared
// machine disturbs single rounds by more than the plan costs (0.97x to 1.54x in one run of five). So every
// run is pinned to one core of those the benchmark may use (the last; children inherit it), the rounds
// alternate between the two, and the figure is the ratio of each side's least disturbed round: the best
// of ROUNDS. The median ratio of the rounds is printed beside it as the spread.
//
// Figures (plain Release, pinned to one of 13 cores shared with seven other helpers' builds and tests):
// before the object test kept its pass's turned planes and read its switches without calls, 1.243x,
// 1.270x and 1.245x in three runs of 9 rounds (load 12-16); after, 1.113x (median of the rounds 1.138x) at
// load 40-44, and 1.085x on the batched Release tree: the 1.10x target missed by a little on the plain
// build at that load. Under callgrind (instructions, the game-layer scene's frames only) the plan's own
// cost per frame fell from 1.47 to 0.82 times the translations' whole frame: the object test's hook had
// turned the side planes and compared the camera record's 25 words on every call, where the pass's first
// call now turns them for the rest of the pass. With the object test's common case (an object the game
// refused in a pass whose factor is kept) run without its census and first-test paths, the factor found
// without a memory check and the position read in one aligned copy, the hook's own instructions fell from
// 138 to 102 a call and the hooked frame from 1.82 to 1.64 times the translations' frame (callgrind, layer
// frames only). The process-CPU ratio cannot tell the two builds apart at load 51-60: single runs spread
// from 0.99x to 1.24x, and eight interleaved pairs of both builds gave median ratios of 1.147x and 1.080x
// before against 1.097x and 1.088x after. With the usual case of the object test (a refused object of a
// pass whose factor this camera's first test found) checked first, the four planes tested at once, the
// demo-1 switch read without a guard and the game's mode word read as one halfword, the hook's own
// instructions fell from 110 to 85 a call and the hooked frame from 1.64 to 1.54 times the translations'
// (callgrind, layer frames only); at load 46-51, three runs of 5 rounds alternating the two builds gave
// best-of ratios of 1.29x, 1.09x and 1.15x before against 0.94x, 1.03x and 1.12x after (medians of the
// rounds 1.12x, 1.12x, 1.06x against 1.08x, 0.99x, 1.07x). With the demo-1 and census switches read in
// one check, the pass's turned planes kept in one state, the position read straight into registers, a
// kept factor that says whether its pass widens and every hook's kept translation checked against one
// counter, the hook's own instructions fell from 85 to 70 a call and the hooked frame from 1.545 to 1.466
// times the translations' (callgrind, layer frames only). At load 23-45 the process-CPU ratio spreads
// far more than that: one run of 9 rounds before gave 1.091x (median of the rounds 1.204x); after the
// first four steps 1.139x, 1.008x and 1.040x (medians 1.106x, 1.128x, 1.173x); after all five 1.182x,
// 1.038x and 1.542x (medians 1.136x, 1.117x, 1.107x), the last from one undisturbed round of the
// translations alone. With the object test of a pass that does not widen run as the hook's last step (a
// jump, no frame), a pass entered without clearing its turned planes, the turned planes taken from the
// thread's last ones where the camera record and factor are the same and the expanded aspect kept per
// view, the object hook's instructions fell from 69.5 to 53.3 a call (18 instead of 45 in gameplay, 85
// instead of 92 in the attract demo) and the plan's own instructions from 378k to 304k a frame
// (callgrind, whole process, frames after the scenes). At load 20-24, three runs of interleaved rounds of
// both builds (9, 11 and 11 rounds) put the plan's extra CPU a frame at medians of 101, 111 and 46 us
// before against 67, 26 and 37 us after (medians of the rounds' ratios 1.137x before against 1.037x after
// in the second, 1.051x against 1.044x in the third); three runs of this benchmark after gave 1.089x,
// 1.089x and 1.011x (medians of the rounds 1.076x, 1.116x, 1.023x), one before 1.041x (median 1.074x).
// With an object of a widening pass whose planes are ready tested against them before the game's test
// (it reads only the position and the pass's planes), an object outside them keeps the game's answer and
// the game's test is the hook's last step again, a jump: the object test's instructions fell from 217k to
// 179k a frame, about 19 fewer in each of the attract demo's 1980 calls, and the plan's own from 289k to
// 252k (callgrind, the plan's functions, runs of 2 s and 8 s, their difference divided by the frames').
// At load 21-35, three runs of this benchmark after gave 1.021x, 1.019x and 0.866x (medians of the rounds
// 1.025x, 1.070x, 1.027x), the last from one undisturbed round of the whole plan.
//
// Usage: bench_game_layer_frame [ROUNDS] [SECONDS]   (default 9 rounds of 2 s per measurement)
#include "tree_paths.h"

#include <sched.h>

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

// Pins this process, and so every runner it starts, to the last core it may run on; -1 when it cannot.
int pin_to_one_core() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) {
        return -1;
    }
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            return sched_setaffinity(0, sizeof(one), &one) == 0 ? cpu : -1;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    const std::string span = " --layer-frames --measure-frames " + std::to_string(seconds);
    const int core = pin_to_one_core();
    if (core < 0) {
        std::fprintf(stderr, "cannot pin the runs to one core\n");
        return 1;
    }
    std::printf("runs pinned to core %d\n", core);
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
    const double ratio = bench::best_of(plan) / bench::best_of(translations);
    std::printf("game-layer scene frame: whole plan %.4f ms, translations only %.4f ms (best of %d rounds); "
                "ratio %.3fx (median of the rounds' ratios %.3fx), target <= %.2fx: %s\n",
                bench::best_of(plan), bench::best_of(translations), rounds, ratio, bench::median_of(ratios),
                kTarget, ratio <= kTarget ? "met" : "MISSED");
    return 0;
}
