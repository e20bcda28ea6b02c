/*
 * Finds the jump tables behind a function's register jumps and reads their entries from the image.
 * Instructions go through the tracker in order; it updates one state per register and stack slot,
 * and appends a table when a jr uses a loaded entry. Tables reached through the global offset
 * table then get their full address, which has to happen before the sort because sorting and
 * sizing compare addresses. Last, each table is read word by word until a limit, the image's end
 * or a word outside the function stops it.
 */
#include "recompiler/analysis.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace Recompiler {
namespace {

constexpr uint32_t kGp = 28;
constexpr uint32_t kSp = 29;
constexpr uint32_t kRa = 31;

// Stack offsets must be non-negative multiples of 4 for a slot to be tracked.
bool check_stack_offset(uint16_t imm, const char* what) {
    const int32_t simm = static_cast<int16_t>(imm);
    // Either refusal ends the analysis of the whole function: the tracker passes the false on and
    // find_function_jump_tables stops there.
    if (imm % 4 != 0) {
        fmt::print(stderr, "Invalid alignment on offset for {}: {}\n", what, simm);
        return false;
    }
    if (imm & 0x8000) {
        fmt::print(stderr, "Negative offset for {}: {}\n", what, simm);
        return false;
    }
    return true;
}

// Grows the stack on demand, so a slot that was never stored to reads as an empty state: offset
// 0x10 is index 4 and makes the vector at least 5 long. The reference is good only until the next
// growth.
RegisterState& slot(std::vector<RegisterState>& stack, uint16_t imm) {
    const size_t index = imm / 4u;
    if (stack.size() <= index) {
        stack.resize(index + 1);
    }
    return stack[index];
}

} // namespace

bool track_instruction_registers(const Instruction& insn, std::vector<JumpTable>& jump_tables,
                                 std::span<RegisterState, 32> R, std::vector<RegisterState>& stack,
                                 bool has_gp) {
    const uint32_t rd = insn.rd();
    const uint32_t rs = insn.rs();
    const uint32_t rt = insn.rt();
    const uint16_t imm = insn.imm16();
    const uint32_t simm = static_cast<uint32_t>(insn.simm16());

    auto copy_or_clear = [&]() { // or, daddu and the last addu rule
        if (rs == 0) {
            R[rd] = R[rt];
        } else if (rt == 0) {
            R[rd] = R[rs];
        } else {
            R[rd] = {};
        }
    };

    switch (insn.id()) {
    // The state has room for one low half: lui 0x800A and addiu 0x1230 together mean 0x800A1230. A
    // second addiu on top of the first cannot be recorded, so the register is cleared.
    case InstrId::addiu:
        R[rt] = R[rs];
        if (R[rt].has_addiu) {
            R[rt] = {};
        } else {
            R[rt].addiu_value = simm;
            R[rt].has_addiu = true;
        }
        break;
    case InstrId::lui:
        R[rt] = {};
        R[rt].lui_value = uint32_t{imm} << 16;
        R[rt].has_lui = true;
        break;
    case InstrId::lw: {
        if (rs == kSp) {
            if (!check_stack_offset(imm, "lw from stack")) {
                return false;
            }
            R[rt] = slot(stack, imm);
            break;
        }
        // A copy, because rt may be the same register as rs and is cleared before the last read of
        // the base.
        const RegisterState base = R[rs];
        // An upper half plus an index is taken as a table read. The low half may come from an
        // earlier addiu, with lw offset 0, or from the lw itself: lui 0x800A and lw offset 0x1230
        // give 0x800A1230. When both carry one, the form is not followed and the register is
        // cleared.
        if (base.has_lui && base.has_addend) {
            uint32_t address;
            if (imm == 0) {
                address = base.lui_value + base.addiu_value;
            } else if (base.has_addiu) {
                R[rt] = {};
                break;
            } else {
                address = base.lui_value + simm;
            }
            R[rt] = {};
            R[rt].loaded_lw_vram = insn.vram();
            R[rt].loaded_addu_vram = base.addu_vram;
            R[rt].loaded_address = address;
            R[rt].loaded_addend_register = base.addend_register;
            R[rt].holds_table_entry = true;
        } else if (base.has_got_offset && base.has_addend) {
            // The address is still incomplete here: it holds only the lw offset, and the word in
            // the offset-table slot is added later by find_function_jump_tables.
            R[rt] = {};
            R[rt].loaded_lw_vram = insn.vram();
            R[rt].loaded_address = imm;
            R[rt].loaded_addend_register = base.addend_register;
            R[rt].loaded_addu_vram = base.addu_vram;
            R[rt].got_offset = base.got_offset;
            R[rt].holds_got_table_entry = true;
        } else {
            R[rt] = {};
            // A plain load through gp marks the register as the contents of an offset-table slot;
            // a later addu with an index turns it into a table base.
            if (has_gp && rs == kGp) {
                R[rt].has_got_offset = true;
                R[rt].got_offset = imm;
            }
        }
        break;
    }
    case InstrId::sw:
        if (rs == kSp) {
            if (!check_stack_offset(imm, "sw to stack")) {
                return false;
            }
            slot(stack, imm) = R[rt];
        }
        break;
    case InstrId::jr: {
        if (rs == kRa) {
            break;
        }
        const RegisterState& target = R[rs];
        if (target.holds_table_entry || target.holds_got_table_entry) {
            JumpTable table;
            table.vram = target.loaded_address;
            table.addend_reg = target.loaded_addend_register;
            table.lw_vram = target.loaded_lw_vram;
            table.addu_vram = target.loaded_addu_vram;
            table.jr_vram = insn.vram();
            if (target.holds_got_table_entry) {
                table.got_offset = target.got_offset;
            }
            jump_tables.push_back(std::move(table));
        }
        break;
    }
    case InstrId::addu: {
        // Both operands are copied because rd may be the same register as either of them.
        const RegisterState a = R[rs];
        const RegisterState b = R[rt];
        auto add_index = [&](const RegisterState& src, uint32_t other) {
            R[rd] = src;
            R[rd].addu_vram = insn.vram();
            R[rd].addend_register = static_cast<uint8_t>(other);
            R[rd].has_addend = true;
        };
        // The rules need exactly one operand of the wanted kind; the other one's register number
        // is kept as the index. If both or neither qualify, the next rule is tried.
        if (a.has_got_offset != b.has_got_offset) {
            a.has_got_offset ? add_index(a, rt) : add_index(b, rs);
        } else if ((rs == kGp || rt == kGp) && a.holds_got_table_entry != b.holds_got_table_entry) {
            // Adding gp to an entry loaded through the offset table leaves it a table entry; the
            // sizing loop adds gp to the words it reads to match.
            R[rd] = a.holds_got_table_entry ? a : b;
        } else if (a.has_lui != b.has_lui) {
            a.has_lui ? add_index(a, rt) : add_index(b, rs);
        } else {
            copy_or_clear();
        }
        break;
    }
    case InstrId::or_:
    case InstrId::daddu:
        copy_or_clear();
        break;
    default:
        // A register written by an instruction not modelled above is forgotten, so an old upper
        // half or table entry cannot reach a later jr.
        if (insn.modifies_rd()) {
            R[rd] = {};
        }
        if (insn.modifies_rt()) {
            R[rt] = {};
        }
        break;
    }
    R[0] = {}; // register 0 never holds anything
    return true;
}

bool find_function_jump_tables(const Context& context, const Function& function,
                               std::span<const Instruction> instructions,
                               std::vector<JumpTable>& jump_tables) {
    const Section* section = function.section_index < context.sections.size()
                                 ? &context.sections[function.section_index]
                                 : nullptr;
    const bool has_gp = section != nullptr && section->gp_ram_addr.has_value();
    const uint32_t gp = has_gp ? *section->gp_ram_addr : 0;

    std::array<RegisterState, 32> registers{};
    std::vector<RegisterState> stack;
    for (const Instruction& insn : instructions) {
        if (!track_instruction_registers(insn, jump_tables, registers, stack, has_gp)) {
            return false;
        }
    }

    // Image offset of a guest address of this function's image span (64-bit: never wraps).
    auto image_offset = [&](uint32_t vram) {
        return int64_t{function.rom} + int64_t{vram} - int64_t{function.vram};
    };

    if (has_gp) {
        for (JumpTable& table : jump_tables) {
            if (!table.got_offset) {
                continue;
            }
            uint32_t slot_value;
            const int64_t offset = image_offset(gp + *table.got_offset);
            if (offset < 0 || !read_image_word(context.rom, static_cast<uint64_t>(offset), slot_value)) {
                fmt::print(stderr,
                           "Global offset table slot of jump table for instruction at 0x{:08X} is outside "
                           "the image\n",
                           table.jr_vram);
                return false;
            }
            // The slot's word counts from the section's start: lw offset 0x20, slot word 0x1000
            // and a section at 0x80200000 give 0x80201020.
            table.vram += slot_value + section->ram_addr;
        }
    }

    // The search for the next table below looks only at later elements, so it depends on this
    // order.
    std::stable_sort(jump_tables.begin(), jump_tables.end(),
                     [](const JumpTable& a, const JumpTable& b) { return a.vram < b.vram; });

    for (size_t i = 0; i < jump_tables.size(); ++i) {
        JumpTable& table = jump_tables[i];
        // The table ends at the next table with a different address: several jr through one table
        // each get the whole table.
        uint64_t limit = 0x1'0000'0000ull;
        for (size_t j = i + 1; j < jump_tables.size(); ++j) {
            if (jump_tables[j].vram != table.vram) {
                limit = jump_tables[j].vram;
                break;
            }
        }
        table.rom = static_cast<uint32_t>(image_offset(table.vram));
        table.section_index = function.section_index;
        table.entries.clear();
        // The 64-bit address lets the loop end at 0x100000000 instead of wrapping to 0. For a
        // function from 0x80001000 up to 0x80001100, the words 0x80001020, 0x80001040 and 0 give
        // two entries.
        for (uint64_t address = table.vram; address < limit; address += 4) {
            const int64_t offset = image_offset(static_cast<uint32_t>(address));
            uint32_t entry;
            if (offset < 0 || !read_image_word(context.rom, static_cast<uint64_t>(offset), entry)) {
                break; // the image ends the table
            }
            if (has_gp && table.got_offset) {
                entry += gp;
            }
            if (entry < function.vram || entry >= function.end()) {
                break;
            }
            table.entries.push_back(entry);
        }
        // One table without a usable entry fails the whole function, even when the tables before
        // it were filled.
        if (table.entries.empty()) {
            fmt::print("Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n",
                       table.vram, table.jr_vram);
            return false;
        }
    }
    return true;
}

} // namespace Recompiler
