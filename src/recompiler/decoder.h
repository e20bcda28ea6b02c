// Table decoder of the VR4300 instruction set (primary, SPECIAL, REGIMM, COP0, COP1 S/D/W/L, COP2).
//
// A decoded instruction keeps its word and guest address and answers the questions the core asks:
// the instruction id, register fields, immediate, branch or jump target, and the properties
// is-branch, is-jump, is-likely, modifies-rt and modifies-rd. Pseudo-instructions follow one fixed
// configuration: `b` (beq with two zero registers), `negu` (subu with rs zero) and `nop` (the zero
// word) are reported; beqz, bnez, move, not and bal are not. Words that encode nothing decode to
// InstrId::invalid.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "recompiler/instruction_list.h"

namespace Recompiler {

enum class InstrId : uint16_t {
#define VELTO_X(id, name, match, mask, operands, flags) id,
    VELTO_MIPS_INSTRUCTIONS(VELTO_X)
#undef VELTO_X
        invalid,
    count
};

std::string_view instr_name(InstrId id);

// How the disassembly shows branch and jump targets.
enum class TargetStyle { Address, Label };

class Instruction {
public:
    Instruction() = default;
    Instruction(uint32_t word, uint32_t vram); // word in host order (already byte-swapped)

    InstrId id() const { return id_; }
    uint32_t word() const { return word_; }
    uint32_t vram() const { return vram_; }
    std::string_view name() const { return instr_name(id_); }

    uint32_t rs() const { return (word_ >> 21) & 31; }
    uint32_t rt() const { return (word_ >> 16) & 31; }
    uint32_t rd() const { return (word_ >> 11) & 31; }
    uint32_t sa() const { return (word_ >> 6) & 31; }
    uint32_t fs() const { return rd(); }
    uint32_t ft() const { return rt(); }
    uint32_t fd() const { return sa(); }
    uint16_t imm16() const { return static_cast<uint16_t>(word_); }
    int32_t simm16() const { return static_cast<int16_t>(word_); }

    bool valid() const { return id_ != InstrId::invalid; }
    bool is_branch() const; // conditional branches and b (target from the 16-bit offset)
    bool is_jump() const;   // j, jal, jalx (target from the 26-bit index)
    bool is_likely() const;
    bool is_link() const;
    bool modifies_rt() const;
    bool modifies_rd() const;

    // Branch: delay-slot address + offset * 4. Jump: the delay slot's 256 MiB region joined with the
    // index * 4 (region 0x80000000 for an instruction at address 0).
    uint32_t branch_target() const;
    uint32_t jump_target() const;

    // Disassembly in the disassembler's own syntax ("addiu sp,sp,-24"), no-alias forms.
    std::string disassemble(TargetStyle style = TargetStyle::Address) const;

private:
    uint32_t word_ = 0;
    uint32_t vram_ = 0;
    InstrId id_ = InstrId::invalid;
};

const char* gpr_name(uint32_t reg);

// A word of the given id whose free operand bits come from `operand_bits` (for tests and tools).
Instruction example_word(InstrId id, uint32_t operand_bits);

} // namespace Recompiler
