// The per-function driver: decode, analyse, then one translation per instruction in address order.
#include "recompiler/recompilation.h"

#include <set>

#include <fmt/format.h>

#include "recompiler/analysis.h"

namespace Recompiler {
namespace {

uint32_t byteswap32(uint32_t w) {
    return __builtin_bswap32(w);
}

// Whether control can run off the end of the function: the last word is not an unconditional
// transfer without a delay slot, and the word before it is not one whose delay slot is the last word.
bool falls_off_end(const std::vector<Instruction>& instructions) {
    auto ends_flow = [](const Instruction& insn) {
        switch (insn.id()) {
        case InstrId::j:
        case InstrId::b:
        case InstrId::jr:
            return true;
        default:
            return false;
        }
    };
    const size_t n = instructions.size();
    if (n == 0) {
        return false;
    }
    if (ends_flow(instructions[n - 1]) || instructions[n - 1].id() == InstrId::syscall) {
        return false;
    }
    return !(n >= 2 && ends_flow(instructions[n - 2]));
}

} // namespace

bool recompile_mips_function(Generator& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> static_funcs_out,
                             bool tag_reference_relocs) {
    const Function& function = context.functions[function_index];
    generator.emit_function_start(function.name, function_index);
    if (context.trace_calls) {
        output << "    TRACE_ENTRY()\n";
    }
    if (function.stubbed) {
        generator.emit_function_end();
        return true;
    }
    if (auto hook = function.hook_texts.find(-1); hook != function.hook_texts.end()) {
        output << "    " << hook->second << "\n";
    }

    FunctionTranslation ft{generator,           context, function, function_index, output, static_funcs_out,
                           tag_reference_relocs};
    ft.instructions.reserve(function.words.size());
    ft.comments.resize(function.words.size());
    // Only labels of instructions of this function are kept: a branch out of the function is a tail
    // call or an error, never a goto.
    std::set<uint32_t> branch_labels;
    auto add_label = [&](uint32_t target) {
        if (target >= function.vram && target < function.end()) {
            branch_labels.insert(target);
        }
    };
    for (size_t k = 0; k < function.words.size(); ++k) {
        const Instruction& insn = ft.instructions.emplace_back(byteswap32(function.words[k]),
                                                               function.vram + 4u * static_cast<uint32_t>(k));
        if (insn.is_branch()) {
            add_label(insn.branch_target());
        } else if (insn.id() == InstrId::j) {
            add_label(insn.jump_target());
        }
    }

    if (!find_function_jump_tables(context, function, ft.instructions, ft.jump_tables)) {
        fmt::print(stderr, "Failed to analyze {}\n", function.name);
        return false;
    }
    for (const JumpTable& table : ft.jump_tables) {
        ft.lw_to_addiu.insert(table.lw_vram);
        for (uint32_t entry : table.entries) {
            add_label(entry);
        }
    }

    const std::vector<Reloc>* relocs = function.section_index < context.sections.size()
                                           ? &context.sections[function.section_index].relocs
                                           : nullptr;
    uint32_t likely_counter = 0;
    uint32_t link_counter = 0;
    size_t reloc_index = 0;
    bool in_likely_delay_slot = false;
    bool needs_link_branch = false;
    auto next_label = branch_labels.begin();

    for (size_t k = 0; k < ft.instructions.size(); ++k) {
        const uint32_t vram = function.vram + 4u * static_cast<uint32_t>(k);
        const bool had_link = needs_link_branch;
        if (in_likely_delay_slot) {
            generator.emit_goto(skip_label(likely_counter));
        }
        // Every label is an instruction address of this function, so it is emitted exactly at its
        // own instruction.
        while (next_label != branch_labels.end() && *next_label < vram) {
            ++next_label; // not word-aligned: no instruction starts there
        }
        if (next_label != branch_labels.end() && *next_label == vram) {
            generator.emit_label(branch_label(vram));
            ++next_label;
        }
        if (relocs != nullptr) {
            while (reloc_index + 1 < relocs->size() && (*relocs)[reloc_index].address < vram) {
                ++reloc_index;
            }
        }
        InstructionStep step;
        step.index = k;
        step.emit_link_label = had_link;
        step.link_index = link_counter;
        step.reloc_index = reloc_index;
        if (!translate_instruction(ft, step)) {
            fmt::print(stderr, "Error in recompiling {}, clearing output file\n", function.name);
            return false;
        }
        needs_link_branch = step.needs_link_branch;
        if (had_link) {
            ++link_counter;
        }
        if (in_likely_delay_slot) {
            output << "    ";
            generator.emit_label(skip_label(likely_counter));
            ++likely_counter;
        }
        in_likely_delay_slot = step.is_likely;
    }

    // A function whose code can run past its last word returns there instead of falling into
    // whatever follows it.
    if (falls_off_end(ft.instructions)) {
        generator.emit_return(context, function_index);
    }
    generator.emit_function_end();
    return true;
}

} // namespace Recompiler
