// Translation of one instruction: relocation facts, the instructions handled by name, the
// table-driven path with its FR-mode and NaN checks, and the return-point label after a call.
#include <fmt/format.h>

#include "recompiler/operations.h"
#include "recompiler/recompilation.h"
#include "recompiler/text_append.h"

namespace Recompiler {
namespace {

// Only the entry at reloc_index is compared with the instruction's address; nothing is searched.
// The caller must therefore advance that index in step with the addresses, or a relocation goes
// unnoticed. When there is no match, the returned facts keep their defaults: not present, type 0,
// no symbol.
RelocFacts relocation_facts(const Context& context, const Function& function, size_t reloc_index,
                            uint32_t vram) {
    RelocFacts facts;
    if (function.section_index >= context.sections.size()) {
        return facts;
    }
    const std::vector<Reloc>& relocs = context.sections[function.section_index].relocs;
    if (relocs.empty() || reloc_index >= relocs.size() || relocs[reloc_index].address != vram) {
        return facts;
    }
    const Reloc& r = relocs[reloc_index];
    facts.present = true;
    facts.names_reference = r.reference_symbol;
    facts.section = r.target_section;
    // An index past the end of the section list counts as not relocatable, so an out-of-range
    // number never reaches the element access.
    auto section_relocatable = [&](uint16_t s) {
        return s < context.sections.size() && context.sections[s].relocatable;
    };
    auto reference_relocatable = [&](uint16_t s) {
        return s < context.reference_sections.size() && context.reference_sections[s].relocatable;
    };
    if (!r.reference_symbol) {
        // A target in a fixed section leaves present true and section filled in, but type and
        // target_offset stay 0. Callers that need to know whether an operand moves must look at
        // type, not at present.
        if (r.target_section != kSectionAbsolute && section_relocatable(r.target_section)) {
            facts.type = static_cast<uint8_t>(r.type);
            facts.target_offset = r.target_section_offset;
        } else {
            return facts; // never moves: the instruction's own bits are right; no redirect either
        }
    } else {
        facts.type = static_cast<uint8_t>(r.type);
        facts.target_offset = r.target_section_offset;
        const bool hi_lo = r.type == RelocType::R_MIPS_HI16 || r.type == RelocType::R_MIPS_LO16;
        // A 26-bit jump relocation keeps its symbol whatever section it targets. A HI16 or LO16
        // keeps it only if the target is an event, an import or in a section that can move.
        // Otherwise symbol and type are cleared, and the type reads as it does with no relocation.
        // Other types keep their type but name no symbol, so they are never tagged as references.
        if (r.type == RelocType::R_MIPS_26 || hi_lo) {
            facts.reference_symbol = r.symbol_index;
            const uint16_t s = r.target_section;
            const bool keeps = s == kSectionEvent || s == kSectionImport ||
                               context.reference_sections_relocatable ||
                               (s != kSectionAbsolute && reference_relocatable(s));
            if (hi_lo && !keeps) {
                facts.reference_symbol.reset();
                facts.type = 0;
            }
        }
    }
    // The redirect comes after the relocatable tests, which must see the section number as the
    // relocation recorded it.
    if (auto redirect = context.section_index_redirects.find(facts.section);
        redirect != context.section_index_redirects.end()) {
        facts.section = redirect->second;
    }
    return facts;
}

} // namespace

// Works in three stages: the switch handles operations that need their own generator calls, the
// operation rows handle the rest, and a return-point label may follow. A false return can come
// after the hook text, the comment and part of the instruction have already been emitted, so the
// caller has to abandon the function.
bool translate_instruction(FunctionTranslation& ft, InstructionStep& step) {
    Generator& gen = ft.generator;
    step.needs_link_branch = false;
    step.is_likely = false;
    const Instruction& insn = ft.instructions[step.index];
    const uint32_t vram = insn.vram();

    // Hooks are keyed by instruction index, not by address, and their text goes ahead of the
    // instruction's own comment and code.
    if (auto hook = ft.function.hook_texts.find(static_cast<int32_t>(step.index));
        hook != ft.function.hook_texts.end()) {
        ft.output << "    " << hook->second << "\n";
    }
    // Delay slots are translated twice; their text is made once.
    std::string& comment = ft.comments[step.index];
    // An empty string marks a comment not made yet. An instruction at 0x80001000 gets "0x80001000:
    // " followed by its disassembly, with branches and j showing their target as a label.
    if (comment.empty()) {
        const bool label_style = insn.is_branch() || insn.id() == InstrId::j;
        comment = "0x";
        text::append_hex(comment, vram, 8, true);
        comment += ": ";
        comment += insn.disassemble(label_style ? TargetStyle::Label : TargetStyle::Address);
    }
    gen.emit_comment(comment);

    // A listed lw is translated as addiu. Both encode rt, rs and a 16-bit immediate in the same
    // places, so the fields below still fit, and rt receives the computed address instead of the
    // word stored there.
    const InstrId id = ft.lw_to_addiu.contains(vram) ? InstrId::addiu : insn.id();
    step.reloc = relocation_facts(ft.context, ft.function, step.reloc_index, vram);

    // All fields are extracted whatever the instruction is; each operation reads just those that
    // its encoding defines. The FPU control register number occupies the same bits as rd.
    InstructionFields fields;
    fields.rd = insn.rd();
    fields.rs = insn.rs();
    fields.rt = insn.rt();
    fields.sa = insn.sa();
    fields.fd = insn.fd();
    fields.fs = insn.fs();
    fields.ft = insn.ft();
    fields.cop1_cs = insn.rd();
    fields.imm16 = insn.imm16();
    fields.reloc_type = step.reloc.type;
    fields.reloc_section_index = step.reloc.section;
    fields.reloc_target_section_offset = step.reloc.target_offset;
    fields.reloc_tag_as_reference = step.reloc.reference_symbol.has_value() && ft.tag_reference_relocs;

    bool handled = true;
    switch (id) {
    case InstrId::j:
    case InstrId::b:
        if (!translate_jump(ft, step, insn)) {
            return false;
        }
        break;
    case InstrId::jal:
        if (!translate_jal(ft, step, insn)) {
            return false;
        }
        break;
    case InstrId::jr:
        if (!translate_jr(ft, step, insn)) {
            return false;
        }
        break;
    case InstrId::jalr:
        if (!translate_jalr(ft, step, insn)) {
            return false;
        }
        break;
    case InstrId::div:
    case InstrId::divu:
    case InstrId::ddiv:
    case InstrId::ddivu:
    case InstrId::mult:
    case InstrId::multu:
    case InstrId::dmult:
    case InstrId::dmultu:
        gen.emit_muldiv(id, fields.rs, fields.rt);
        break;
    case InstrId::add:
    case InstrId::addu:
        // The addend has to be captured before the addition is emitted, because the addition may
        // overwrite the register that holds it.
        for (const JumpTable& table : ft.jump_tables) {
            if (table.addu_vram == vram) {
                gen.emit_jtbl_addend_declaration(table, table.addend_reg);
                break;
            }
        }
        handled = false; // the binary_ops row follows
        break;
    // The generated function returns straight after the system call, so execution does not run on
    // into the next instruction.
    case InstrId::syscall:
        gen.emit_syscall(vram);
        gen.emit_return(ft.context, ft.function_index);
        break;
    case InstrId::break_:
        gen.emit_do_break(vram);
        break;
    case InstrId::nop:
        ft.output << "\n";
        break;
    case InstrId::mfc0:
        // Coprocessor 0 register 12 is Status; a move from any other register stops the
        // translation.
        if (fields.rd != 12) {
            fmt::print(stderr, "Unhandled cop0 register in mfc0: {}\n", fields.rd);
            return false;
        }
        gen.emit_cop0_status_read(fields.rt);
        break;
    case InstrId::mtc0:
        if (fields.rd != 12) {
            fmt::print(stderr, "Unhandled cop0 register in mtc0: {}\n", fields.rd);
            return false;
        }
        gen.emit_cop0_status_write(fields.rt);
        break;
    case InstrId::cfc1:
        // Control register 31 is the FPU's control and status register, the one that holds the
        // rounding mode.
        if (fields.cop1_cs != 31) {
            fmt::print(stderr, "Invalid FP control register for cfc1: {}\n", fields.cop1_cs);
            return false;
        }
        gen.emit_cop1_cs_read(fields.rt);
        break;
    case InstrId::ctc1:
        if (fields.cop1_cs != 31) {
            fmt::print(stderr, "Invalid FP control register for ctc1: {}\n", fields.cop1_cs);
            return false;
        }
        gen.emit_cop1_cs_write(fields.rt);
        break;
    default:
        handled = false;
        break;
    }

    if (!handled) {
        // Both checks skip operands of other kinds, so the rows below can pass every operand
        // without testing it first.
        auto check_fr = [&](Operand o) {
            if (is_fpu_operand(o)) {
                gen.emit_check_fr(fpu_register_of(o, fields));
            }
        };
        auto check_nan = [&](Operand o) {
            if (is_single_or_double(o)) {
                gen.emit_check_nan(fpu_register_of(o, fields), is_double(o));
            }
        };
        // The first row found wins, in the order binary, unary, branch, store.
        const OperationRows& rows = operation_rows(id);
        if (rows.binary != nullptr) {
            const BinaryOp& op = *rows.binary;
            if (op.check_fr) {
                check_fr(op.output);
                check_fr(op.operands.operands[0]);
                check_fr(op.operands.operands[1]);
            }
            // NaN checks cover the inputs alone, since the output holds no result yet, while the
            // FR check above also covers the output register.
            if (op.check_nan) {
                check_nan(op.operands.operands[0]);
                check_nan(op.operands.operands[1]);
                ft.output << "\n";
            }
            gen.process_binary_op(op, fields);
            handled = true;
        } else if (rows.unary != nullptr) {
            const UnaryOp& op = *rows.unary;
            if (op.check_fr) {
                check_fr(op.output);
                check_fr(op.input);
            }
            if (op.check_nan) {
                check_nan(op.input);
                ft.output << "\n";
            }
            gen.process_unary_op(op, fields);
            handled = true;
        } else if (rows.branch != nullptr) {
            const ConditionalBranchOp& op = *rows.branch;
            // The call or jump is emitted between the opened condition and its close, so it runs
            // only when the branch is taken. Linking branches go through the call path, with
            // tail_call and indent both false.
            gen.emit_branch_condition(op, fields);
            const uint32_t target = insn.branch_target();
            const bool ok = op.link ? resolve_jal_target(ft, step, target, false, false)
                                    : process_branch(ft, step, target);
            if (!ok) {
                return false;
            }
            gen.emit_branch_close();
            step.is_likely = op.likely;
            handled = true;
        } else if (rows.store != nullptr) {
            const StoreOp& op = *rows.store;
            if (op.type == StoreOpType::SDC1) {
                check_fr(op.value_input);
            }
            gen.process_store_op(op, fields);
            handled = true;
        }
    }
    // An add or addu that matched a jump table also ends here if it has no row, because the switch
    // left it unhandled.
    if (!handled) {
        fmt::print(stderr, "Unhandled instruction: {}\n", instr_name(id));
        return false;
    }
    // The label must come last: a call has already run its delay slot inline, and jumping here
    // passes over the copy emitted in the slot's own turn.
    if (step.emit_link_label) {
        gen.emit_label(after_label(step.link_index));
    }
    return true;
}

} // namespace Recompiler
