// Jump-table discovery: one forward pass over a function's instructions, ignoring control flow, that
// tracks how each general register (and each stack slot) was built, and records every `jr` whose
// target register was loaded from a table of code addresses. The tables are then sized from the
// image. Every read of the image is bounds-checked: a table that runs off the image ends there.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "recompiler/context.h"
#include "recompiler/decoder.h"

namespace Recompiler {

struct RegisterState {
    uint32_t lui_value = 0;
    uint32_t addiu_value = 0;
    uint32_t addu_vram = 0;
    uint8_t addend_register = 0;
    uint32_t got_offset = 0;
    bool has_lui = false;
    bool has_addiu = false;
    bool has_addend = false;
    bool has_got_offset = false;
    uint32_t loaded_lw_vram = 0;
    uint32_t loaded_addu_vram = 0;
    uint32_t loaded_address = 0;
    uint8_t loaded_addend_register = 0;
    bool holds_table_entry = false;
    bool holds_got_table_entry = false;
};

bool track_instruction_registers(const Instruction& instruction, std::vector<JumpTable>& jump_tables,
                                 std::span<RegisterState, 32> registers, std::vector<RegisterState>& stack,
                                 bool has_gp);

// Fills `jump_tables` sorted by address with their entries; false (after a message) on failure.
bool find_function_jump_tables(const Context& context, const Function& function,
                               std::span<const Instruction> instructions,
                               std::vector<JumpTable>& jump_tables);

} // namespace Recompiler
