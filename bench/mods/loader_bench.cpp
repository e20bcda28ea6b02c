// Mod loading and hook speed, each against a reference measured in the same run:
// - load_mod_symbols of a mod with an 8 MiB code file and 10^6 word relocations, against a byte-swapping
//   copy of 8 MiB plus a bare loop adding a delta to the same 10^6 words (target: at most 3 times);
// - a game function hooked at entry and at return (one empty callback each) against the same function
//   unhooked; the difference against the four register-record copies run_hook makes for the two slots
//   (target: at most 2 times).
// Prints the best of several rounds of each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "mods/code_handles.h"
#include "mods/hooks_events.h"
#include "mods/mod_context.h"
#include "mods/mod_fixtures.h"
#include "mods/parallel_parts.h"
#include "mods/syms_file.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace mods_test;

template <typename F> double best_seconds(int rounds, F&& run) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Processor time of the whole process, the loader's helper threads included: on a machine shared with
// other work the wall clock also counts the time the scheduler gave to others, which a long body
// collects more of than a short reference.
double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall and processor time of a body, one sample per round.
struct Times {
    std::vector<double> wall, cpu;
    static double best(const std::vector<double>& samples) {
        return *std::min_element(samples.begin(), samples.end());
    }
    static double median(std::vector<double> samples) {
        std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
        return samples[samples.size() / 2];
    }
};
template <typename F> void time_round(Times& times, F&& run) {
    const auto start = Clock::now();
    const double cpu_start = process_cpu_seconds();
    run();
    times.cpu.push_back(process_cpu_seconds() - cpu_start);
    times.wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
}

template <typename T> void keep(T& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

constexpr size_t kCodeBytes = 8u << 20;
constexpr size_t kRelocations = 1000000;
constexpr size_t kFunctions = 1024;

void symbols_benchmark() {
    TempDir dir;
    // One section: the code file in functions of 8 KiB, a relocated word every 8 bytes.
    SymsFile syms;
    SectionRecord section;
    section.ram = 0x80800000;
    section.size = kCodeBytes;
    for (size_t f = 0; f < kFunctions; ++f) {
        section.funcs.push_back({static_cast<uint32_t>(f * (kCodeBytes / kFunctions)),
                                 static_cast<uint32_t>(kCodeBytes / kFunctions)});
    }
    for (size_t r = 0; r < kRelocations; ++r) {
        section.relocs.push_back({static_cast<uint32_t>(r * 8), 2, 0, 0x80000000});
    }
    syms.sections.push_back(std::move(section));
    const Bytes symbol_bytes = syms.bytes();
    std::string binary(kCodeBytes, '\0');
    for (size_t r = 0; r < kRelocations; ++r) {
        const uint32_t word = __builtin_bswap32(static_cast<uint32_t>(0x80800000 + r * 8));
        std::memcpy(binary.data() + r * 8, &word, 4);
    }
    const fs::path mod = dir / "mods" / "big";
    write_file(mod / "mod.json", manifest_json("big"));
    write_file(mod / "mod_syms.bin", std::string(symbol_bytes.begin(), symbol_bytes.end()));
    write_file(mod / "mod_binary.bin", binary);

    recomp::mods::ModContext context(std::chrono::milliseconds(1));
    context.register_game("game");
    std::fflush(stdout);
    context.scan_mod_folder(dir / "mods");
    recomp::ConsoleMemory memory;
    if (!memory.valid() || context.num_opened_mods() != 1) {
        std::printf("set-up failed\n");
        return;
    }
    const std::unordered_map<uint32_t, uint16_t> no_sections;
    uint32_t used = 0;
    bool good = true;
    auto load_once = [&] {
        good &= context.load_mod_symbols(memory.rdram(), no_sections, context.opened_mod_for_loading(0),
                                         static_cast<int32_t>(0x81000000), true,
                                         used) == recomp::mods::CodeModLoadError::Good;
    };

    // Reference: the bytes swapped into place, then the delta added to the relocated words.
    std::vector<uint32_t> source(kCodeBytes / 4), target(kCodeBytes / 4);
    std::memcpy(source.data(), binary.data(), kCodeBytes);
    auto reference_once = [&] {
        for (size_t i = 0; i < source.size(); ++i) {
            target[i] = __builtin_bswap32(source[i]);
        }
        keep(target);
        const uint32_t delta = 0x81000000 - 0x80800000;
        for (size_t r = 0; r < kRelocations; ++r) {
            target[r * 2] += delta;
        }
        keep(target);
    };
    // Alternating rounds, so that neighbours and clock changes fall on both alike.
    Times load, reference;
    for (int round = 0; round < 15; ++round) {
        time_round(load, load_once);
        time_round(reference, reference_once);
    }
    // The loader splits its large passes over up to kMaxParts threads (the caller and helpers); the
    // reference runs on one. Wall time is what a player waits; processor time sums every thread. The
    // figure is the best round of each side; the medians show what a busy machine made of the rest.
    const double ratio = Times::best(load.wall) / Times::best(reference.wall);
    std::printf("load_mod_symbols, 8 MiB code, 10^6 relocations (%s, loader on up to %zu threads, reference "
                "on 1): wall %.2f ms against reference %.2f ms, ratio %.2f (target <= 3: %s)\n",
                good ? "loaded" : "FAILED", recomp::mods::parts_for(kCodeBytes), Times::best(load.wall) * 1e3,
                Times::best(reference.wall) * 1e3, ratio, ratio <= 3 ? "met" : "MISSED");
    std::printf(
        "  medians: wall %.2f ms against %.2f ms, ratio %.2f; processor time of all threads: best %.2f "
        "ms against %.2f ms, ratio %.2f; medians %.2f ms against %.2f ms, ratio %.2f\n",
        Times::median(load.wall) * 1e3, Times::median(reference.wall) * 1e3,
        Times::median(load.wall) / Times::median(reference.wall), Times::best(load.cpu) * 1e3,
        Times::best(reference.cpu) * 1e3, Times::best(load.cpu) / Times::best(reference.cpu),
        Times::median(load.cpu) * 1e3, Times::median(reference.cpu) * 1e3,
        Times::median(load.cpu) / Times::median(reference.cpu));
}

// addu v0,a0,a1; jr ra; nop
recomp::mods::LiveRecompilerCodeHandle make_function(std::unordered_map<size_t, size_t> entry,
                                                     std::unordered_map<size_t, size_t> at_return) {
    Recompiler::Context context;
    context.sections.resize(1);
    context.sections[0].ram_addr = 0x80100000;
    context.sections[0].size = 12;
    Recompiler::Function function;
    function.vram = 0x80100000;
    for (uint32_t word : {0x03E00008u, 0x00851021u, 0x00000000u}) {
        function.words.push_back(__builtin_bswap32(word));
    }
    context.add_function(function);
    return recomp::mods::LiveRecompilerCodeHandle(context, recomp::mods::runtime_code_handle_inputs(0),
                                                  std::move(entry), std::move(at_return), {0}, true);
}

void empty_callback(uint8_t*, GuestCpuContext*) {}

void hook_benchmark() {
    recomp::mods::reset_hook_slots(2);
    recomp::mods::add_hook(0, 0, &empty_callback);
    recomp::mods::add_hook(1, 0, &empty_callback);
    recomp::mods::set_hook_slot_flag(1, 1);
    auto plain_handle = make_function({}, {});
    auto hooked_handle = make_function({{0, 0}}, {{0, 1}});
    GuestFunction* plain = std::get<GuestFunction*>(plain_handle.get_function_handle(0));
    GuestFunction* hooked = std::get<GuestFunction*>(hooked_handle.get_function_handle(0));
    constexpr int kCalls = 1000000;
    GuestCpuContext ctx{};
    ctx.gpr[4] = 2, ctx.gpr[5] = 3;
    const double plain_time = best_seconds(7, [&] {
        for (int i = 0; i < kCalls; ++i) {
            plain(nullptr, &ctx);
        }
    });
    const double hooked_time = best_seconds(7, [&] {
        for (int i = 0; i < kCalls; ++i) {
            hooked(nullptr, &ctx);
        }
    });
    // Each slot pushes the record and copies it back after its callback.
    std::vector<GuestCpuContext> stack;
    stack.reserve(4);
    GuestCpuContext copy{};
    const double copies = best_seconds(7, [&] {
        for (int i = 0; i < kCalls; ++i) {
            for (int slot = 0; slot < 2; ++slot) {
                stack.push_back(ctx);
                keep(stack);
                copy = stack.back();
                keep(copy);
                stack.pop_back();
            }
        }
    });
    const double overhead = (hooked_time - plain_time) / kCalls;
    std::printf("hooked call over unhooked: %.1f ns (hooked %.1f ns, unhooked %.1f ns); four record copies "
                "%.1f ns; ratio %.2f (target <= 2)%s\n",
                overhead * 1e9, hooked_time / kCalls * 1e9, plain_time / kCalls * 1e9, copies / kCalls * 1e9,
                overhead / (copies / kCalls), ctx.gpr[2] == 5 ? "" : " WRONG RESULT");
    recomp::mods::clear_hooks();
}

} // namespace

// With an argument, runs only the benchmark it names ("symbols" or "hooks"), e.g. under a profiler.
int main(int argc, char** argv) {
    const std::string_view only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "symbols") {
        symbols_benchmark();
    }
    if (only.empty() || only == "hooks") {
        hook_benchmark();
    }
    return 0;
}
