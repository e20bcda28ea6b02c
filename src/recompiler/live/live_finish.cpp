// Finishing a live generator into one executable block, the output's accessors and the entry through
// which the mod system recompiles a function.
#include <algorithm>
#include <utility>
#include <vector>

#include "recompiler/live/code_memory.h"
#include "recompiler/live/emitter.h"
#include "recompiler/live/generator_state.h"
#include "recompiler/live/live_generator.h"
#include "recompiler/recompilation.h"

namespace Recompiler {

namespace x86 = Live::x86;

// The default member values make this object empty before the assignment runs, so the release()
// inside it finds a null code pointer and empty containers.
LiveGeneratorOutput::LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept {
    *this = std::move(other);
}

// Frees what this object holds, then takes over the block. The block itself stays where it is, so
// entry points, patch addresses and unwind records remain valid across the move.
LiveGeneratorOutput& LiveGeneratorOutput::operator=(LiveGeneratorOutput&& other) noexcept {
    // Without this test a self-move would release the very code it is about to keep.
    if (this != &other) {
        release();
        good = std::exchange(other.good, false);
        string_literals = std::move(other.string_literals);
        jump_tables = std::move(other.jump_tables);
        // Exchanging instead of copying leaves the source with a null pointer, so its destructor
        // does not free a block that now belongs here.
        code = std::exchange(other.code, nullptr);
        code_size = std::exchange(other.code_size, 0);
        functions = std::move(other.functions);
        reference_symbol_jumps = std::move(other.reference_symbol_jumps);
        import_jumps = std::move(other.import_jumps);
        executable_offset = std::exchange(other.executable_offset, 0);
        unwind = std::move(other.unwind);
    }
    return *this;
}

LiveGeneratorOutput::~LiveGeneratorOutput() {
    release();
}

// Shared by the destructor and move assignment. Every entry point and patch address points into
// the code block, so they are dropped together with it.
void LiveGeneratorOutput::release() {
    unwind = Live::UnwindRegistration(); // the records go before the code they describe
    Live::free_code(code);
    code = nullptr;
    code_size = 0;
    good = false;
    import_jumps.clear();
    reference_symbol_jumps.clear();
    functions.clear();
    jump_tables.clear();
    string_literals.clear();
}

// Each index stands for one call site, not one target: two calls to the same section offset are
// two entries, and both have to be set. The index is not checked here.
void LiveGeneratorOutput::set_reference_symbol_jump(size_t i, GuestFunction* function) {
    Live::write_code_word(reference_symbol_jumps[i].second, executable_offset,
                          reinterpret_cast<uint64_t>(function));
}

void LiveGeneratorOutput::populate_import_symbol_jumps(size_t import_index, GuestFunction* function) {
    // One import can have several call sites, each with its own immediate. With entries 2→A, 2→B
    // and 5→C, index 2 rewrites A and B and leaves C alone.
    auto [first, last] = import_jumps.equal_range(import_index);
    for (auto it = first; it != last; ++it) {
        Live::write_code_word(it->second, executable_offset, reinterpret_cast<uint64_t>(function));
    }
}

namespace {

// Each started function's body runs from its first byte to the next function (the last one to the
// end of the block, which covers the shared switch exits: they end the process and never unwind).
void register_unwind_records(LiveGeneratorOutput& output, const Live::CodeBlock& block,
                             const LiveGeneratorContext& c) {
    std::vector<Live::UnwindRange> ranges;
    for (size_t i = 0; i < output.functions.size(); ++i) {
        if (output.functions[i] != nullptr) {
            ranges.push_back({reinterpret_cast<const uint8_t*>(output.functions[i]), 0,
                              static_cast<bool>(c.function_light_frame[i])});
        }
    }
    // Functions may be emitted in any index order, so only sorting by address makes the next
    // element the next function in memory.
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; });
    const uint8_t* end = block.executable + block.size;
    for (size_t i = 0; i < ranges.size(); ++i) {
        // For functions starting at 0x1000 and 0x1040 in a block ending at 0x1100, the sizes
        // become 0x40 and 0xC0.
        const uint8_t* next = i + 1 < ranges.size() ? ranges[i + 1].begin : end;
        ranges[i].size = static_cast<size_t>(next - ranges[i].begin);
    }
    output.unwind = Live::UnwindRegistration(ranges);
}

} // namespace

LiveGeneratorOutput LiveGenerator::finish() {
    LiveGeneratorOutput output; // not good, no code: what every failure hands back
    if (errored || compiler == nullptr) {
        return output;
    }
    // A branch may still have its jump deferred; it has to be emitted before the exits are
    // appended and the code is finalized.
    settle();
    auto& c = *context;
    // This can only be checked now, because a callee may be started after its caller.
    for (size_t callee : c.local_calls) {
        if (!c.function_started[callee]) {
            return output; // a call to a function that was never started
        }
    }

    // Exits of out-of-range switches after the last function: report and end the program.
    if (!c.switch_errors.empty()) {
        auto& a = compiler->as();
        asmjit::Label leave = compiler->new_label();
        // Each exit loads the three arguments of switch_error into the first System V argument
        // registers, calls it and jumps to one shared epilogue, which serves a handler that
        // returns.
        for (const auto& error : c.switch_errors) {
            compiler->bind(error.exit);
            a.mov(x86::rdi, asmjit::Imm(reinterpret_cast<uint64_t>(error.function)));
            a.mov(x86::esi, asmjit::Imm(error.instr_vram));
            a.mov(x86::edx, asmjit::Imm(error.jtbl_vram));
            compiler->call_host(reinterpret_cast<const void*>(inputs.switch_error));
            compiler->jump(leave);
        }
        compiler->bind(leave);
        compiler->set_light_frame(false); // functions with switches use the full frame
        compiler->function_return();
        c.switch_errors.clear();
    }

    Live::CodeBlock block;
    if (!compiler->finalize(block)) {
        return output; // the assembler failed or no executable memory: hand out no pointers
    }
    // Label offsets count from the start of the block, so they become addresses only after
    // finalize, and only while the compiler still exists.
    const auto at = [&](const asmjit::Label& label) {
        return block.executable + compiler->label_offset(label);
    };

    output.code = block.executable;
    output.code_size = block.size;
    output.functions.reserve(c.function_labels.size());
    // A function never started keeps its slot as null, so positions still match function indices.
    for (size_t i = 0; i < c.function_labels.size(); ++i) {
        output.functions.push_back(
            c.function_started[i] ? reinterpret_cast<GuestFunction*>(at(c.function_labels[i])) : nullptr);
    }
    // Reads the entry points just stored in output.functions, so it has to follow that loop.
    register_unwind_records(output, block, c);
    c.function_labels.clear();
    for (const auto& call : c.reference_calls) {
        output.reference_symbol_jumps.emplace_back(call.target, block.executable + call.patch_offset);
    }
    c.reference_calls.clear();
    for (const auto& [import_index, patch_offset] : c.import_calls) {
        output.import_jumps.emplace(import_index, block.executable + patch_offset);
    }
    c.import_calls.clear();
    for (auto& table : c.unlinked_jump_tables) {
        // Case labels become absolute addresses written into the existing array; moving its
        // unique_ptr afterwards does not relocate the array.
        for (size_t i = 0; i < table.labels.size(); ++i) {
            table.addresses[i] = reinterpret_cast<uintptr_t>(at(table.labels[i]));
        }
        output.jump_tables.push_back(std::move(table.addresses));
    }
    c.unlinked_jump_tables.clear();
    output.string_literals = std::move(c.string_literals);
    output.executable_offset = block.executable_offset();
    output.good = true;
    // With the compiler gone, a second finish() returns an output that is not good.
    compiler.reset();
    errored = false;
    return output;
}

bool recompile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> static_funcs_out,
                             bool tag_reference_relocs) {
    // Both plans index context.functions, hence the range test, and they have to be in place
    // before the driver starts emitting the function.
    if (function_index < context.functions.size() && generator.compiler != nullptr) {
        generator.plan_register_cache(context.functions[function_index]);
        generator.plan_delay_slots(context, context.functions[function_index]);
    }
    return recompile_mips_function(generator, context, function_index, output, static_funcs_out,
                                   tag_reference_relocs);
}

} // namespace Recompiler
