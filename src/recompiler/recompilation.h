// The recompiler core's entry: one MIPS function of a context becomes a sequence of generator calls.
//
// recompile_mips_function decodes the function, finds its jump tables, then hands every instruction
// in address order to the translator, which emits the delay slot of each transfer inline before the
// transfer and again in its own turn for the fall-through path (with skip labels after likely
// branches and return-point labels after calls). Failures print one message to stderr and return
// false up the chain; the generator has then seen no emit_function_end for the function.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "recompiler/context.h"
#include "recompiler/decoder.h"
#include "recompiler/generator.h"

namespace Recompiler {

bool recompile_mips_function(Generator& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> static_funcs_out,
                             bool tag_reference_relocs);

enum class JalTargetKind : uint32_t { NotFound, Function, StaticInSection, Lookup };

JalTargetKind match_jal_target(const Context& context, uint16_t current_section, uint32_t target,
                               size_t& function_index_out);

// Working data of one function's recompilation, shared by the driver, the translator and the
// call and branch handling.
struct FunctionTranslation {
    Generator& generator;
    const Context& context;
    const Function& function;
    size_t function_index;
    std::ostream& output;
    std::span<std::vector<uint32_t>> static_funcs;
    bool tag_reference_relocs;
    std::vector<Instruction> instructions;
    std::vector<JumpTable> jump_tables;
    std::unordered_set<uint32_t> lw_to_addiu;
    std::vector<std::string> comments; // disassembly comment of each instruction, made on first use
};

// Relocation facts of one instruction.
struct RelocFacts {
    bool present = false;
    bool names_reference = false; // the relocation names a symbol outside the context's sections
    std::optional<uint32_t> reference_symbol;
    uint8_t type = 0;
    uint16_t section = 0;
    uint32_t target_offset = 0;
};

// One translation of instruction `index`: its inputs and results.
struct InstructionStep {
    size_t index = 0;
    bool indent = false;
    bool emit_link_label = false;
    uint32_t link_index = 0;
    size_t reloc_index = 0;
    bool needs_link_branch = false; // result: a call that returns past its delay slot
    bool is_likely = false;         // result: a likely branch
    RelocFacts reloc;               // filled by the translator
};

bool translate_instruction(FunctionTranslation& ft, InstructionStep& step);

// Calls and branches (control transfers with delay slots).
bool translate_jump(FunctionTranslation& ft, InstructionStep& step, const Instruction& insn); // j, b
bool translate_jal(FunctionTranslation& ft, InstructionStep& step, const Instruction& insn);
bool translate_jr(FunctionTranslation& ft, InstructionStep& step, const Instruction& insn);
bool translate_jalr(FunctionTranslation& ft, InstructionStep& step, const Instruction& insn);
bool resolve_jal_target(FunctionTranslation& ft, InstructionStep& step, uint32_t target, bool tail_call,
                        bool indent);
bool process_branch(FunctionTranslation& ft, InstructionStep& step, uint32_t target);

} // namespace Recompiler
