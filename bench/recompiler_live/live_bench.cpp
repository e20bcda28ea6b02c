// Prints the live generator's figures:
//   - recompilation speed in MIPS instructions per second (core + live generator + finish);
//   - for four kernels (integer loop, memory copy, float loop, calls) the run time of the emitted
//     code and of the same MIPS written the way the C++ generator emits it (register record in
//     memory, the shared semantics helpers), compiled with this build's optimisation, and the ratio.
// Both sides run in the same process on the same record, so the ratio survives a noisy machine.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "recompiler/live/live_generator.h"
#include "recompiler/semantics.h"
#include "recompiler_live/mips_builder.h"
#include "recompiler_live/test_console.h"

namespace {

using namespace live_test;
namespace sem = Recompiler::semantics;

// Takes its operands in assembler order, destination first, and reorders them for cop1, which
// wants ft, fs, fd and then the function code (2 for multiply, 0 for add below).
uint32_t mul_s(uint32_t fd, uint32_t fs, uint32_t ft) {
    return cop1(kFmtS, ft, fs, fd, 2);
}
uint32_t add_s(uint32_t fd, uint32_t fs, uint32_t ft) {
    return cop1(kFmtS, ft, fs, fd, 0);
}

std::vector<FunctionSource> kernels() {
    // The address of the fifth entry, with the functions laid end to end from kCodeBase: the four
    // before it have 8, 8, 6 and 7 words, so it starts 29 words, or 116 bytes, in. Changing the
    // length or order of a kernel means changing this sum too.
    const uint32_t callee = kCodeBase + 4 * (8 + 8 + 6 + 7);
    // Branch offsets count from the word after the branch. In int_loop the bne is word 5, so -5
    // leads back to word 1 and the clearing of v0 runs once; in the other loops the branch leads
    // back to word 0. main picks the compiled functions by their position in this list.
    return {
        {"int_loop",
         {addu(v0, zero, zero), addu(v0, v0, a0), sll(t0, v0, 3), xor_(v0, v0, t0), addiu(a0, a0, -1),
          bne(a0, zero, -5), kNop, jr(ra)}},
        {"copy",
         {lw(t0, 0, a0), addiu(a0, a0, 4), sw(t0, 0, a1), addiu(a2, a2, -1), bne(a2, zero, -5),
          addiu(a1, a1, 4), jr(ra), kNop}},
        {"float_loop", {mul_s(0, 0, 2), add_s(0, 0, 4), addiu(a0, a0, -1), bne(a0, zero, -4), kNop, jr(ra)}},
        {"calls", {jal(callee), kNop, addiu(a0, a0, -1), bne(a0, zero, -4), kNop, jr(ra), kNop}},
        {"callee", {jr(ra), addiu(v0, v0, 1)}},
    };
}

// The same kernels as the C++ generator writes them.
__attribute__((noinline)) void ref_int_loop(uint8_t*, GuestCpuContext* ctx) {
    // Registers are indexed by number: 2 is v0, 4 is a0 and 8 is t0. The loop tests a0 after
    // decrementing it, so a0 has to start above zero.
    ctx->gpr[2] = sem::add32(0, 0);
    do {
        ctx->gpr[2] = sem::add32(ctx->gpr[2], ctx->gpr[4]);
        ctx->gpr[8] = sem::sll32(ctx->gpr[2], 3);
        ctx->gpr[2] = ctx->gpr[2] ^ ctx->gpr[8];
        ctx->gpr[4] = sem::add32(ctx->gpr[4], static_cast<uint64_t>(-1));
    } while (ctx->gpr[4] != 0);
}
__attribute__((noinline)) void ref_copy(uint8_t* rdram, GuestCpuContext* ctx) {
    do {
        ctx->gpr[8] = sem::lw(rdram, sem::add32(ctx->gpr[4], 0));
        ctx->gpr[4] = sem::add32(ctx->gpr[4], 4);
        sem::sw(rdram, sem::add32(ctx->gpr[5], 0), ctx->gpr[8]);
        ctx->gpr[6] = sem::add32(ctx->gpr[6], static_cast<uint64_t>(-1));
        // The condition is taken before a1 advances, because that addition sits in the branch's
        // delay slot: it runs on the last pass as well, after the branch has been decided.
        const bool taken = ctx->gpr[6] != 0;
        ctx->gpr[5] = sem::add32(ctx->gpr[5], 4);
        if (!taken) {
            break;
        }
    } while (true);
}
__attribute__((noinline)) void ref_float_loop(uint8_t*, GuestCpuContext* ctx) {
    do {
        // Multiply and add are two steps with f0 written back to the record in between, matching
        // the two separate instructions of the MIPS kernel.
        sem::set_f32(ctx, 0, sem::get_f32(ctx, 0) * sem::get_f32(ctx, 2));
        sem::set_f32(ctx, 0, sem::get_f32(ctx, 0) + sem::get_f32(ctx, 4));
        ctx->gpr[4] = sem::add32(ctx->gpr[4], static_cast<uint64_t>(-1));
    } while (ctx->gpr[4] != 0);
}
// Without noinline the compiler could merge this into ref_calls, and the loop would no longer
// measure a call.
__attribute__((noinline)) void ref_callee(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[2] = sem::add32(ctx->gpr[2], 1);
}
__attribute__((noinline)) void ref_calls(uint8_t* rdram, GuestCpuContext* ctx) {
    do {
        ref_callee(rdram, ctx);
        ctx->gpr[4] = sem::add32(ctx->gpr[4], static_cast<uint64_t>(-1));
    } while (ctx->gpr[4] != 0);
}

// Returns the shortest of reps runs in seconds, with the setup left out of the timing. After the
// last run the registers stay in the console, where main reads the results.
double seconds_of(GuestFunction* function, TestConsole& console, void (*setup)(GuestCpuContext&), int reps) {
    double best = 1e9;
    for (int r = 0; r < reps; ++r) {
        // Needed before every run, since a run uses up its inputs: a0 or a2 has been counted down
        // to zero, and the copy has moved its pointers.
        setup(console.ctx());
        const auto start = std::chrono::steady_clock::now();
        function(console.rdram(), &console.ctx());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Copies the raw bits of the single into the first four bytes of the register and leaves the rest
// as it was.
void set_float(GuestCpuContext& ctx, unsigned n, float value) {
    std::memcpy(&ctx.fpr[n], &value, 4);
}

} // namespace

int main() {
    Recompiler::LiveGeneratorInputs inputs;
    inputs.get_function = &no_function;

    // Recompilation speed: 400 functions of 1000 mixed instructions each.
    {
        std::vector<FunctionSource> functions;
        // Each function is 111 groups of nine instructions plus the jr ra, which makes 1000.
        for (int f = 0; f < 400; ++f) {
            char name[16];
            std::snprintf(name, sizeof(name), "f%d", f);
            FunctionSource source{name, {}};
            for (int i = 0; i < 999; i += 9) {
                // The bne skips just the nop in its delay slot and lands on the next group, or on
                // the jr ra after the last one, so both of its paths meet again. The changing i
                // gives each group a different immediate.
                source.words.insert(source.words.end(), {addiu(t0, a0, i), addu(v0, v0, t0), lw(t1, 8, sp),
                                                         sll(t0, t1, 2), sw(t0, 12, sp), xor_(v1, v0, t1),
                                                         lui(at, 0x8001), bne(t0, zero, 1), kNop});
            }
            source.words.push_back(jr(ra));
            functions.push_back(std::move(source));
        }
        auto context = make_context(functions);
        size_t instructions = 0;
        for (const auto& f : context.functions) {
            instructions += f.words.size();
        }
        double best = 1e9;
        for (int rep = 0; rep < 5; ++rep) {
            const auto start = std::chrono::steady_clock::now();
            // A new generator for each repetition, built and finished inside the timed span, so
            // the figure covers the whole path from MIPS words to finished output.
            Recompiler::LiveGenerator generator(context.functions.size(), inputs);
            for (size_t i = 0; i < context.functions.size(); ++i) {
                std::ostringstream text;
                Recompiler::recompile_function_live(generator, context, i, text, {}, true);
            }
            auto output = generator.finish();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (!output.good) {
                std::fputs("recompilation failed\n", stderr);
                return 1;
            }
            best = std::min(best, took.count());
        }
        std::printf("recompilation: %zu instructions in %.3f ms = %.2f million instructions/s\n",
                    instructions, best * 1e3, instructions / best / 1e6);
    }

    auto context = make_context(kernels());
    // The callee is compiled along with the four kernels, because the jal in "calls" needs it; it
    // has no row in the table below.
    Recompiler::LiveGenerator generator(context.functions.size(), inputs);
    for (size_t i = 0; i < context.functions.size(); ++i) {
        std::ostringstream text;
        if (!Recompiler::recompile_function_live(generator, context, i, text, {}, true)) {
            return 1;
        }
    }
    auto output = generator.finish();
    if (!output.good) {
        return 1;
    }
    TestConsole console;
    struct Kernel {
        const char* name;
        GuestFunction* live;
        GuestFunction* reference;
        void (*setup)(GuestCpuContext&);
    };
    // The table holds plain pointers taken from output, which stays in scope until the last kernel
    // has run. Both versions of a kernel start from the same setup. The integer loop needs just
    // its count, as it clears v0 itself.
    const Kernel table[] = {
        {"integer loop", output.functions[0], &ref_int_loop,
         [](GuestCpuContext& c) { c.gpr[a0] = 20'000'000; }},
        {"memory copy", output.functions[1], &ref_copy,
         [](GuestCpuContext& c) {
             // A million words are 0x3D0900 bytes, so the source ends at 0x804D0900, before the
             // destination begins. The addresses are sign-extended because that is how a 64-bit
             // register holds a 32-bit address.
             c.gpr[a0] = recomp::sign_extend32(0x80100000);
             c.gpr[a1] = recomp::sign_extend32(0x80500000);
             c.gpr[a2] = 1'000'000;
         }},
        {"float loop", output.functions[2], &ref_float_loop,
         [](GuestCpuContext& c) {
             // With these factors f0 climbs from 1 and levels off near 5000, where the 0.5 added
             // balances the 0.0001 share lost, so the loop works on ordinary values and never
             // overflows.
             c.gpr[a0] = 10'000'000;
             set_float(c, 0, 1.0f);
             set_float(c, 2, 0.9999f);
             set_float(c, 4, 0.5f);
         }},
        {"calls", output.functions[3], &ref_calls,
         [](GuestCpuContext& c) {
             // The callee only adds to v0, so without the reset below each run would start from
             // the previous total and the two sides would end on different values.
             c.gpr[a0] = 10'000'000;
             c.gpr[v0] = 0;
         }},
    };
    double live_total = 0, reference_total = 0;
    for (const auto& kernel : table) {
        const double live = seconds_of(kernel.live, console, kernel.setup, 5);
        // Saved now because the reference runs on the same register record and overwrites it.
        const uint64_t live_v0 = console.ctx().gpr[v0];
        const uint64_t live_f0 = console.ctx().fpr[0];
        const double reference = seconds_of(kernel.reference, console, kernel.setup, 5);
        // Compares v0 and f0, where the integer, call and float kernels leave their results.
        const bool agree = live_v0 == console.ctx().gpr[v0] && live_f0 == console.ctx().fpr[0];
        // Reference time over live time, so above 1 the live code is faster: 20 ms against 30 ms
        // prints 1.50.
        std::printf("%-13s live %8.2f ms  C++ -O2 style %8.2f ms  speed ratio %.2f%s\n", kernel.name,
                    live * 1e3, reference * 1e3, reference / live, agree ? "" : "  (RESULTS DIFFER)");
        live_total += live;
        reference_total += reference;
    }
    // A ratio of summed times, not an average of the four ratios, so kernels that run longer weigh
    // more.
    std::printf("mix: live %.2f ms, C++ %.2f ms, live runs at %.2fx the C++ speed\n", live_total * 1e3,
                reference_total * 1e3, reference_total / live_total);
    return 0;
}
