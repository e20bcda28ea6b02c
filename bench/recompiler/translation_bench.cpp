// Translation throughput of the static recompiler: MIPS instructions per second through the core
// with the C++ generator, next to the core alone (a generator that does nothing) and the decoder
// alone as references measured in the same run.
//
//   translation_bench [functions] [words per function]     (defaults 2000 x 400)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <random>
#include <sstream>
#include <streambuf>

#include <fmt/format.h>

#include "cppgen/cpp_generator.h"
#include "recompiler/recompilation.h"

namespace {

using namespace Recompiler;

// A realistic mix of compiled code: arithmetic, loads and stores, forward and backward branches,
// calls, multiplies, FPU work, ending in jr ra.
Context make_context(size_t functions, size_t words_per_function) {
    Context context;
    Section section;
    section.ram_addr = 0x80000400;
    section.executable = true;
    // The fixed seed gives the same code on every run with the same arguments, so rates from two
    // runs can be compared.
    std::mt19937 rng(42);
    const size_t total = functions * words_per_function;
    // Has to be set before the push_back below, which copies the section; a later change to this
    // local would not reach the context.
    section.size = static_cast<uint32_t>(total * 4);
    context.sections.push_back(section);
    std::vector<uint32_t> image;
    image.reserve(total);
    for (size_t f = 0; f < functions; ++f) {
        bool after_transfer = false; // no transfer may sit in a delay slot
        // The bound leaves two words for the closing jr ra and its delay slot, so a function comes
        // to exactly words_per_function words for any count from 2 up. Slicing the image at f *
        // words_per_function further down relies on that.
        for (size_t k = 0; k + 2 < words_per_function; ++k) {
            // Registers 2 to 25. Staying below 26 keeps sp (29), the base of the loads and stores,
            // from being overwritten by the generated arithmetic.
            const uint32_t r1 = 2 + rng() % 24, r2 = 2 + rng() % 24, r3 = 2 + rng() % 24;
            uint32_t w = 0;
            uint32_t pick = rng() % 16;
            // A transfer drawn right after another one would land in its delay slot, so it is
            // turned into the addiu of case 0.
            if (after_transfer && (pick == 7 || pick == 8 || pick == 9)) {
                pick = 0;
            }
            after_transfer = pick == 7 || pick == 8 || pick == 9;
            switch (pick) {
            case 0:
                w = 0x24000000 | r1 << 21 | r2 << 16 | (rng() & 0xFFFF);
                break; // addiu
            case 1:
                w = r1 << 21 | r2 << 16 | r3 << 11 | 0x21;
                break; // addu
            case 2:
                w = 0x8C000000 | 29 << 21 | r2 << 16 | ((rng() % 64) * 4);
                break; // lw
            case 3:
                w = 0xAC000000 | 29 << 21 | r2 << 16 | ((rng() % 64) * 4);
                break; // sw
            case 4:
                w = r2 << 16 | r3 << 11 | (rng() % 32) << 6;
                break; // sll
            case 5:
                w = 0x3C000000 | r2 << 16 | (rng() & 0xFFFF);
                break; // lui
            case 6:
                w = 0x34000000 | r1 << 21 | r2 << 16 | (rng() & 0xFFFF);
                break; // ori
            case 7: {  // beq forward
                // The offset counts from the word after the branch, so the target is word k + 1 +
                // offset. With 400 words and k = 10, room is 387 and the furthest target is word
                // 398, the jr ra. The max keeps the modulo from dividing by zero at the last k,
                // where room is 0.
                const uint32_t room = static_cast<uint32_t>(words_per_function - 3 - k);
                w = 0x10000000 | r1 << 21 | r2 << 16 | (1 + rng() % std::max(1u, room));
                break;
            }
            case 8: // bne backward
                // Offsets of -1 to -4 reach words k down to k - 3: -3 is encoded as 0xFFFD and
                // lands on k - 2. The first five words get a nop instead, which keeps the target
                // inside this function.
                w = k > 4 ? 0x14000000 | r1 << 21 | r2 << 16 | (0xFFFF & -static_cast<int>(1 + rng() % 4))
                          : 0;
                break;
            case 9:
                // The field holds the word address without its top four bits, which the processor
                // takes from the program counter: 0x80000400 gives 0x0C000100. Function 0 starts
                // at that address, so the call has a known target.
                w = 0x0C000000 | ((section.ram_addr >> 2) & 0x03FFFFFF);
                break; // jal function 0
            case 10:
                w = r1 << 21 | r2 << 16 | 0x18;
                break; // mult
            case 11:
                w = r3 << 11 | 0x12;
                break; // mflo
            case 12:
                // The mask clears the lowest bit, so 25 becomes 24: the singles here and in add.s
                // stay in even-numbered FPU registers.
                w = 0xC4000000 | 29 << 21 | (r2 & 30) << 16 | ((rng() % 32) * 4);
                break; // lwc1
            case 13:
                w = 0x46000000 | (r1 & 30) << 16 | (r2 & 30) << 11 | (r3 & 30) << 6;
                break; // add.s
            case 14:
                w = r1 << 21 | r2 << 16 | r3 << 11 | 0x2A;
                break; // slt
            default:
                w = 0;
                break; // nop
            }
            image.push_back(w);
        }
        image.push_back(0x03E00008); // jr ra
        image.push_back(0);
    }
    // The ROM image is big-endian whatever the host's order is, so jr ra is stored as the bytes 03
    // E0 00 08.
    for (uint32_t w : image) {
        context.rom.push_back(static_cast<uint8_t>(w >> 24));
        context.rom.push_back(static_cast<uint8_t>(w >> 16));
        context.rom.push_back(static_cast<uint8_t>(w >> 8));
        context.rom.push_back(static_cast<uint8_t>(w));
    }
    for (size_t f = 0; f < functions; ++f) {
        Function fn;
        // Address and ROM offset advance together, because the functions lie end to end. With 400
        // words each, function 2 starts at offset 0xC80 and address 0x80001080.
        fn.vram = section.ram_addr + static_cast<uint32_t>(f * words_per_function * 4);
        fn.rom = static_cast<uint32_t>(f * words_per_function * 4);
        fn.name = fmt::format("f{}", f);
        for (size_t k = 0; k < words_per_function; ++k) {
            // Function words are kept byte-swapped, as a little-endian host would read them from
            // the ROM bytes: 0x03E00008 is held as 0x0800E003. Whoever decodes them has to swap
            // them back, as the decoder loop in main does.
            fn.words.push_back(__builtin_bswap32(image[f * words_per_function + k]));
        }
        context.add_function(std::move(fn));
    }
    return context;
}

// The recompiler core drives this class through the same interface as CppGenerator, so the gap
// between the two timings is the cost of generating C++. A pure virtual method added to Generator
// needs an empty body here too, or main can no longer create one.
class NullGenerator final : public Generator {
public:
    void process_binary_op(const BinaryOp&, const InstructionFields&) override {}
    void process_unary_op(const UnaryOp&, const InstructionFields&) override {}
    void process_store_op(const StoreOp&, const InstructionFields&) override {}
    void emit_function_start(const std::string&, size_t) override {}
    void emit_function_end() override {}
    void emit_function_call_lookup(uint32_t) override {}
    void emit_function_call_by_register(uint32_t) override {}
    void emit_function_call_reference_symbol(const Context&, uint16_t, size_t, uint32_t) override {}
    void emit_function_call(const Context&, size_t) override {}
    void emit_named_function_call(const std::string&) override {}
    void emit_goto(const std::string&) override {}
    void emit_label(const std::string&) override {}
    void emit_jtbl_addend_declaration(const JumpTable&, uint32_t) override {}
    void emit_branch_condition(const ConditionalBranchOp&, const InstructionFields&) override {}
    void emit_branch_close() override {}
    void emit_switch(const Context&, const JumpTable&, uint32_t) override {}
    void emit_case(uint32_t, const std::string&) override {}
    void emit_switch_error(uint32_t, uint32_t) override {}
    void emit_switch_close() override {}
    void emit_return(const Context&, size_t) override {}
    void emit_check_fr(uint32_t) override {}
    void emit_check_nan(uint32_t, bool) override {}
    void emit_cop0_status_read(uint32_t) override {}
    void emit_cop0_status_write(uint32_t) override {}
    void emit_cop1_cs_read(uint32_t) override {}
    void emit_cop1_cs_write(uint32_t) override {}
    void emit_muldiv(InstrId, uint32_t, uint32_t) override {}
    void emit_syscall(uint32_t) override {}
    void emit_do_break(uint32_t) override {}
    void emit_pause_self() override {}
    void emit_preemption_check() override {}
    void emit_trigger_event(uint32_t) override {}
    void emit_comment(const std::string&) override {}
    void emit_capture_target(uint32_t) override {}
};

// CPU time of this thread: the figure stays meaningful on a machine shared with other work.
double cpu_now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Best of three runs: the least disturbed one is the closest to the code's own cost.
template <typename F> double seconds(F&& f) {
    // Larger than any real run, so the first run always replaces it.
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const double start = cpu_now();
        f();
        best = std::min(best, cpu_now() - start);
    }
    return best;
}

// Counts what the generator writes and throws it away.
class CountingBuffer final : public std::streambuf {
public:
    size_t count = 0;

protected:
    // No put area is ever set, so all output arrives here or in overflow. Returning n reports
    // everything as written; a smaller number would put the stream into a failed state.
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<size_t>(n);
        return n;
    }
    // Takes single characters. Handing c back means success, where eof would mean failure.
    int_type overflow(int_type c) override {
        ++count;
        return c;
    }
};

} // namespace

int main(int argc, char** argv) {
    // Base 0 accepts hexadecimal and octal as well as decimal, so 0x190 is 400.
    const size_t functions = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 2000;
    const size_t words = argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 400;
    const Context context = make_context(functions, words);
    const double total = static_cast<double>(functions * words);

    // The count gives the decoding a result that is used, so the optimiser cannot drop the loop.
    // It is cleared inside the body because seconds() runs the body three times, and the check
    // below expects the count of a single pass.
    size_t valid = 0;
    const double decode = seconds([&] {
        valid = 0;
        for (const Function& f : context.functions) {
            for (size_t k = 0; k < f.words.size(); ++k) {
                valid += Instruction(__builtin_bswap32(f.words[k]), f.vram + 4u * static_cast<uint32_t>(k))
                             .valid();
            }
        }
    });
    std::ostringstream sink;
    // Unlike the counters, this is not reset between runs: one failure in any pass is kept to the
    // end. Since &= does not short-circuit, the remaining functions are still translated after a
    // failure.
    bool ok = true;
    const double core = seconds([&] {
        NullGenerator gen;
        for (size_t i = 0; i < context.functions.size(); ++i) {
            ok &= recompile_mips_function(gen, context, i, sink, {}, false);
        }
    });
    size_t bytes = 0;
    CountingBuffer counter;
    std::ostream devnull(&counter);
    // As velto-recompile does: one generator per output file of 200 functions, text streamed out.
    const double cpp = seconds([&] {
        // Cleared for each of the three runs, so that bytes holds the output of one run.
        counter.count = 0;
        // The default 2000 functions make ten batches, each with a generator of its own, so the
        // cost of setting up and finishing a generator is part of the figure.
        for (size_t start = 0; start < context.functions.size(); start += 200) {
            CppGenerator gen(
                context, [&](size_t i) { return context.functions[i].name; }, &devnull);
            // The min cuts the last batch short: 450 functions are split into 200, 200 and 50.
            for (size_t i = start; i < std::min(start + 200, context.functions.size()); ++i) {
                ok &= recompile_mips_function(gen, context, i, sink, {}, false);
            }
            ok &= gen.good();
        }
        bytes = counter.count;
    });
    // A rate means nothing unless all the words were decoded as valid and all the functions
    // translated, so this is checked before any figure is printed.
    if (!ok || valid != functions * words) {
        std::fprintf(stderr, "translation failed\n");
        return 1;
    }
    std::printf("instructions: %.0f (%zu functions of %zu words), rates over thread CPU time\n", total,
                functions, words);
    std::printf("decoder alone:              %8.2f M instructions/s\n", total / decode / 1e6);
    std::printf("core, null generator:       %8.2f M instructions/s\n", total / core / 1e6);
    // This rate includes the core's own work. To get the generator's share, subtract times rather
    // than rates: cpp - core.
    std::printf("core + C++ generator:       %8.2f M instructions/s (%.1f MB of C++)\n", total / cpp / 1e6,
                static_cast<double>(bytes) / 1e6);
    return 0;
}
