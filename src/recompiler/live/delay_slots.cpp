// Choice of the conditional branches whose delay slot runs before the comparison.
//
// The recompiler core translates `b<cond> rs, rt, L; d` as "if (cond) { d; goto L; } d", which costs a
// jump over the block, a second copy of d and a jump back on every pass of a loop. When d writes
// nothing the comparison reads, running d first and then one conditional jump to L is the same
// program: the live generator then emits the first copy without a condition and drops the second.
// The core names no instruction addresses, so the branches are matched by order and checked by
// their fields; the first mismatch ends the plan for the function.
//
// A branch qualifies when it is neither likely nor linking, stays inside the function, and its delay
// slot is one plain instruction (arithmetic, a load or store, a floating-point operation or move)
// that no branch, jump or jump table enters.
#include <set>

#include "recompiler/analysis.h"
#include "recompiler/live/generator_state.h"
#include "recompiler/live/instruction_words.h"
#include "recompiler/live/live_generator.h"

namespace Recompiler {

namespace {

using namespace Live::words;

constexpr uint32_t kNoRegister = 32;
constexpr uint32_t kFpCondition = 33; // what c.cond writes and bc1f/bc1t read

bool is_likely_or_linking(uint32_t word) {
    const uint32_t op = word >> 26;
    if (op >= 0x14 && op <= 0x17) {
        return true;
    }
    if (op == kRegImm) {
        return (field_rt(word) & 0x12) != 0; // bit 1: likely, bit 4: and link
    }
    if (op == kCop1) {
        return (field_rt(word) & 2) != 0; // nd: likely
    }
    return false;
}

// The register a plain delay-slot instruction writes (kNoRegister for none, kFpCondition for the
// condition flag); false when the instruction is not plain.
bool plain_instruction_writes(uint32_t word, uint32_t& written) {
    const uint32_t op = word >> 26;
    const uint32_t funct = word & 63;
    written = kNoRegister;
    switch (op) {
    case kSpecial: {
        const bool shift = funct <= 0x07 && funct != 0x01 && funct != 0x05;
        const bool hi_lo_move = funct >= 0x10 && funct <= 0x13;
        const bool double_shift = funct == 0x14 || funct == 0x16 || funct == 0x17 || funct >= 0x38;
        const bool multiply_divide = funct >= 0x18 && funct <= 0x1F;
        const bool arithmetic = funct >= 0x20 && funct <= 0x2F && funct != 0x28 && funct != 0x29;
        if (!shift && !hi_lo_move && !double_shift && !multiply_divide && !arithmetic) {
            return false;
        }
        if (!multiply_divide && funct != 0x11 && funct != 0x13) {
            written = field_rd(word);
        }
        return true;
    }
    case kCop1: {
        const uint32_t fmt = field_rs(word);
        if (fmt == 0x00 || fmt == 0x01) { // mfc1, dmfc1
            written = field_rt(word);
            return true;
        }
        if (fmt == 0x04 || fmt == 0x05) { // mtc1, dmtc1
            return true;
        }
        if (fmt == 0x10 || fmt == 0x11 || fmt == 0x14 || fmt == 0x15) {
            if (funct >= 0x30) {
                written = kFpCondition;
            }
            return true;
        }
        return false;
    }
    default:
        break;
    }
    const bool immediate = (op >= 0x08 && op <= 0x0F) || op == 0x18 || op == 0x19;
    const bool load = (op >= 0x20 && op <= 0x27) || op == 0x1A || op == 0x1B || op == 0x37;
    const bool float_load = op == 0x31 || op == 0x35;
    const bool store = (op >= 0x28 && op <= 0x2E) || op == 0x3F || op == 0x39 || op == 0x3D;
    if (immediate || load) {
        written = field_rt(word);
        return true;
    }
    return float_load || store;
}

bool branch_reads(uint32_t branch, uint32_t reg) {
    if (reg == kNoRegister || reg == 0) {
        return false;
    }
    const uint32_t op = branch >> 26;
    if (op == kCop1) {
        return reg == kFpCondition;
    }
    const bool two_registers = op == 0x04 || op == 0x05 || op == 0x14 || op == 0x15;
    return reg == field_rs(branch) || (two_registers && reg == field_rt(branch));
}

} // namespace

void LiveGenerator::plan_delay_slots(const Context& ctx, const Function& function) {
    auto& plan = context->planned_branches;
    plan.clear();
    context->next_planned_branch = 0;
    context->branches_in_step = true;
    const size_t count = function.words.size();
    if (function.stubbed || count == 0) {
        return;
    }
    std::vector<Instruction> instructions;
    instructions.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        instructions.emplace_back(__builtin_bswap32(function.words[k]),
                                  function.vram + 4u * static_cast<uint32_t>(k));
    }
    // Every address something jumps to: such a delay slot must stay where it is.
    std::set<uint32_t> entered;
    for (const Instruction& insn : instructions) {
        if (insn.is_branch()) {
            entered.insert(insn.branch_target());
        } else if (insn.id() == InstrId::j) {
            entered.insert(insn.jump_target());
        }
    }
    std::vector<JumpTable> tables;
    if (!find_function_jump_tables(ctx, function, instructions, tables)) {
        context->branches_in_step = false;
        return;
    }
    for (const JumpTable& table : tables) {
        entered.insert(table.entries.begin(), table.entries.end());
    }

    for (size_t k = 0; k < count; ++k) {
        const uint32_t word = instructions[k].word();
        if (!is_conditional_branch(word)) {
            continue;
        }
        LiveGeneratorContext::PlannedBranch branch{field_rs(word), field_rt(word),
                                                   static_cast<uint16_t>(word), false};
        const uint32_t target = instructions[k].branch_target();
        const bool inside =
            target >= function.vram && target < function.vram + 4u * static_cast<uint32_t>(count);
        if (k + 1 < count && inside && !is_likely_or_linking(word)) {
            const uint32_t slot = instructions[k + 1].word();
            uint32_t written = kNoRegister;
            branch.run_slot_first = slot != 0 && plain_instruction_writes(slot, written) &&
                                    !branch_reads(word, written) &&
                                    !entered.contains(instructions[k + 1].vram());
        }
        plan.push_back(branch);
    }
}

} // namespace Recompiler
