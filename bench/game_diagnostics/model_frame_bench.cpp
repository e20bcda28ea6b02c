// What the diagnostics' host functions cost the game with every switch off.
//
// The frame: velto-testgame plays the model road's frames (backpack, player scope and model-tree draws;
// every wrapped routine, the frame hooks) --road-repeats times a retrace after its scenes, once through
// the game layer with every host function in place and once with the image as it would be without them
// (--unwrapped: the translations stand in the section table where it names the wrappers). Calls reach
// both through the function lookup. The figure is the process CPU per retrace; rounds alternate between
// the two and the result is the median of the per-round ratios (target <= 1.05x).
//
// The calls: in this process each section-table wrapper, bound to a translation that only counts, is
// called with every switch off; its time per call beside the translation's own through the same
// pointer, and the heap allocations of all those calls after the first (target: none).
//
// Figures (Release, 15 cores shared with seven other builds, load 18-42): 64 repeats, 5 rounds: host
// functions 1.305 ms, unwrapped 1.269 ms, median ratio 1.045x (met); 9 rounds: 1.053x (missed); 256
// repeats, 7 rounds: 1.130x (missed), single rounds spreading from 0.89x to 1.29x. A profile of the
// 256-repeat run with the host functions puts all of the diagnostics' code (wrappers, getters, the
// switchboard's parse check, the probes' switch tests) at 4.7 % of the process's samples, the road's own
// routines and the frame loop's clock reads above it. Each wrapper's call with the switches off: +2 to
// +27 ns over the bare translation (3-5 ns) on this load; no allocation in 32 million calls.
// Measured again with more rounds (Release, load 36-51): 64 repeats, 15 rounds: 1.283 against 1.315 ms,
// median 1.006x (met), rounds 0.89-1.23x; 256 repeats, 11 rounds: 1.166x (missed; ten rounds above
// 1.05x). The profile of that run put the switchboard's getters (a call into the board and into its
// parse check at every test) at 1.35 % of the samples and the diagnostics at 6.0 %; with the check
// inline (one load once parsed): 256 repeats, 11 rounds at load 48: 1.104x (missed, rounds 0.90-1.18x),
// the diagnostics at 4.3 % of the samples.
// The section-table wrappers now run only their translation when every switch their probes test is off
// (one cached test instead of a call into each probe to test its own). Since the CPU figures spread
// 0.90-1.42x a round at load 45-60, the road's own frames were counted in instructions instead
// (callgrind, the inclusive count of road_frame over model frames 11 to 40 of backpack+sway+tree): the
// unwrapped image 1,124,301; with the host functions 1,233,913 before (1.097x, the CPU figure's 1.10x)
// and 1,176,061 after (1.046x, met). The CPU median at load 45 after it: 1.089x over 9 rounds.
//
// Usage: bench_game_diagnostics_frame [ROUNDS] [SECONDS] [REPEATS]   (default 5 rounds of 2 s, 64 repeats)
#include "tree_paths.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_counter.h"
#include "best_of_rounds.h"
#include "game/diagnostics/section_wrappers.h"
#include "runner_cpu_per_frame.h"

namespace {

constexpr double kTarget = 1.05;

double cpu_per_frame_ms(const std::string& options) {
    return bench::runner_cpu_per_frame_ms(RUNNER_PATH, TESTGAME_IMAGE, options);
}

uint64_t g_calls = 0;
void counting_translation(uint8_t*, GuestCpuContext* ctx) {
    ++g_calls;
    ctx->gpr[2] = g_calls;
}

struct Named {
    std::string name;
    GuestFunction* function;
};
std::vector<Named> g_wrappers;

void calls() {
    velto_diag::register_section_wrappers([](std::string_view name, GuestFunction* f) {
        g_wrappers.push_back({std::string(name), f});
    });
    std::vector<recomp::WrappedTranslation> bound;
    for (uint32_t address : velto_diag::wrapped_addresses()) {
        bound.push_back({address, counting_translation});
    }
    velto_diag::bind_wrapped_translations(bound);
    std::vector<uint8_t> memory(16u << 20, 0);
    GuestCpuContext ctx{};
    ctx.gpr[29] = 0xFFFFFFFF80100000ull;
    constexpr int kCalls = 2'000'000;
    using Clock = std::chrono::steady_clock;
    auto per_call_ns = [&](GuestFunction* function) {
        // Read through a volatile so the call stays indirect and is not folded into the loop.
        GuestFunction* volatile f = function;
        const auto start = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            f(memory.data(), &ctx);
        }
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCalls;
    };
    for (const Named& w : g_wrappers) {
        w.function(memory.data(), &ctx); // the switches' one parse
    }
    const long before = bench::allocations();
    double worst = 0;
    for (const Named& w : g_wrappers) {
        const double wrapped = per_call_ns(w.function);
        const double alone = per_call_ns(counting_translation);
        worst = std::max(worst, wrapped - alone);
        std::printf("%s: %.2f ns a call, translation alone %.2f ns (+%.2f ns)\n", w.name.c_str(), wrapped,
                    alone, wrapped - alone);
    }
    std::printf(
        "wrappers, switches off: at most +%.2f ns a call; %ld allocations in %zu x %d calls (target 0): "
        "%s\n",
        worst, bench::allocations() - before, g_wrappers.size(), kCalls,
        bench::allocations() == before ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 64;
    calls();
    const std::string span = " --scenario backpack+sway+tree --road-repeats " + std::to_string(repeats) +
                             " --measure-frames " + std::to_string(seconds);
    std::vector<double> hosted, unwrapped, ratios;
    for (int round = 0; round < rounds; ++round) {
        const double with_hosts = cpu_per_frame_ms("--game-layer" + span);
        const double without = cpu_per_frame_ms("--unwrapped" + span);
        if (with_hosts <= 0 || without <= 0) {
            return 1;
        }
        hosted.push_back(with_hosts);
        unwrapped.push_back(without);
        ratios.push_back(with_hosts / without);
        std::printf(
            "round %d: host functions in place %.4f ms, unwrapped image %.4f ms CPU per retrace (%.3fx)\n",
            round, with_hosts, without, with_hosts / without);
        std::fflush(stdout);
    }
    const double ratio = bench::median_of(ratios);
    std::printf("model road, %d model frames a retrace: host functions %.4f ms, unwrapped %.4f ms (medians); "
                "median ratio %.3fx, target <= %.2fx: %s\n",
                repeats, bench::median_of(hosted), bench::median_of(unwrapped), ratio, kTarget,
                ratio <= kTarget ? "met" : "MISSED");
    return 0;
}
