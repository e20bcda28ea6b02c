// A generator that records every call as one line of text, so tests can compare the exact order of
// calls the core makes against golden traces.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "recompiler/generator.h"

namespace Recompiler::testing_support {

// Each override turns its arguments into one string and appends it to calls, so the order of the
// vector is the order of the calls. No code is produced and nothing is checked: an unmatched open
// or close shows up only as a difference in the trace. trace joins the lines for comparison with a
// stored text. The formats are therefore a contract with the golden traces, and changing one
// changes the lines they must contain.
class RecordingGenerator final : public Generator {
public:
    // Nothing here clears the list, so a reused instance keeps its old lines ahead of the new
    // ones.
    std::vector<std::string> calls;
    // While this is false, emit_comment adds nothing, and rewording a generated comment leaves the
    // trace as it was.
    bool record_comments = false;

    void process_binary_op(const BinaryOp& op, const InstructionFields& f) override {
        // Enums are written as numbers, so inserting an enumerator ahead of others alters the
        // recorded text even when behavior is the same. The immediate is in hex with a prefix: 16
        // prints as imm0x10.
        calls.push_back(fmt::format("binary {} out{} rs{} rt{} rd{} imm{:#x} reloc{}",
                                    static_cast<int>(op.type), static_cast<int>(op.output), f.rs, f.rt, f.rd,
                                    f.imm16, f.reloc_type));
    }
    void process_unary_op(const UnaryOp& op, const InstructionFields& f) override {
        // The relocation type is left out here and in the store line, so a difference in it alone
        // shows only for binary operations.
        calls.push_back(fmt::format("unary {} out{} rs{} rt{} rd{} imm{:#x}", static_cast<int>(op.operation),
                                    static_cast<int>(op.output), f.rs, f.rt, f.rd, f.imm16));
    }
    void process_store_op(const StoreOp& op, const InstructionFields& f) override {
        calls.push_back(
            fmt::format("store {} rs{} rt{} imm{:#x}", static_cast<int>(op.type), f.rs, f.rt, f.imm16));
    }
    void emit_function_start(const std::string& name, size_t index) override {
        calls.push_back(fmt::format("start {} {}", name, index));
    }
    void emit_function_end() override { calls.push_back("end"); }
    void emit_function_call_lookup(uint32_t addr) override {
        // Addresses print as eight uppercase hex digits without a prefix, padded with zeros: 0x400
        // becomes 00000400.
        calls.push_back(fmt::format("call_lookup {:08X}", addr));
    }
    void emit_function_call_by_register(uint32_t reg) override {
        calls.push_back(fmt::format("call_reg {}", reg));
    }
    void emit_function_call_reference_symbol(const Context&, uint16_t section, size_t symbol,
                                             uint32_t offset) override {
        // Section 2, symbol 7 and offset 16 give "call_ref 2 7 0x10". The context is not recorded,
        // here or in the other overrides that take one.
        calls.push_back(fmt::format("call_ref {} {} {:#x}", section, symbol, offset));
    }
    void emit_function_call(const Context&, size_t index) override {
        calls.push_back(fmt::format("call {}", index));
    }
    void emit_named_function_call(const std::string& name) override { calls.push_back("call_named " + name); }
    void emit_goto(const std::string& target) override { calls.push_back("goto " + target); }
    void emit_label(const std::string& name) override { calls.push_back("label " + name); }
    void emit_jtbl_addend_declaration(const JumpTable& t, uint32_t reg) override {
        // The table's address appears here and in the switch line, which lets a reader match the
        // two. Its entries are not printed.
        calls.push_back(fmt::format("jtbl_addend {:08X} {}", t.vram, reg));
    }
    void emit_branch_condition(const ConditionalBranchOp& op, const InstructionFields& f) override {
        // The suffix appears only for likely branches: "if 0 rs4 rt0 likely" against "if 0 rs4
        // rt0".
        calls.push_back(fmt::format("if {} rs{} rt{}{}", static_cast<int>(op.comparison), f.rs, f.rt,
                                    op.likely ? " likely" : ""));
    }
    void emit_branch_close() override { calls.push_back("endif"); }
    void emit_switch(const Context&, const JumpTable& t, uint32_t reg) override {
        calls.push_back(fmt::format("switch {:08X} {}", t.vram, reg));
    }
    void emit_case(uint32_t index, const std::string& label) override {
        calls.push_back(fmt::format("case {} {}", index, label));
    }
    void emit_switch_error(uint32_t vram, uint32_t table) override {
        calls.push_back(fmt::format("switch_error {:08X} {:08X}", vram, table));
    }
    void emit_switch_close() override { calls.push_back("endswitch"); }
    // Both arguments are dropped, so returns from different functions read the same.
    void emit_return(const Context&, size_t) override { calls.push_back("return"); }
    void emit_check_fr(uint32_t fpr) override { calls.push_back(fmt::format("check_fr {}", fpr)); }
    void emit_check_nan(uint32_t fpr, bool d) override {
        // fmt writes a bool as a word, so register 12 with d set gives "check_nan 12 true".
        calls.push_back(fmt::format("check_nan {} {}", fpr, d));
    }
    void emit_cop0_status_read(uint32_t reg) override { calls.push_back(fmt::format("status_read {}", reg)); }
    void emit_cop0_status_write(uint32_t reg) override {
        calls.push_back(fmt::format("status_write {}", reg));
    }
    void emit_cop1_cs_read(uint32_t reg) override { calls.push_back(fmt::format("fcsr_read {}", reg)); }
    void emit_cop1_cs_write(uint32_t reg) override { calls.push_back(fmt::format("fcsr_write {}", reg)); }
    void emit_muldiv(InstrId id, uint32_t a, uint32_t b) override {
        // The instruction goes through instr_name instead of a numeric cast like the one used for
        // the operation enums above.
        calls.push_back(fmt::format("muldiv {} {} {}", instr_name(id), a, b));
    }
    void emit_syscall(uint32_t vram) override { calls.push_back(fmt::format("syscall {:08X}", vram)); }
    void emit_do_break(uint32_t vram) override { calls.push_back(fmt::format("break {:08X}", vram)); }
    void emit_pause_self() override { calls.push_back("pause_self"); }
    void emit_preemption_check() override { calls.push_back("preempt"); }
    void emit_trigger_event(uint32_t index) override { calls.push_back(fmt::format("event {}", index)); }
    void emit_comment(const std::string& text) override {
        if (record_comments) {
            calls.push_back("// " + text);
        }
    }
    void emit_capture_target(uint32_t reg) override { calls.push_back(fmt::format("capture {}", reg)); }

    std::string trace() const {
        std::string out;
        for (const std::string& c : calls) {
            // The last line gets a newline too, so an expected text must end with one; with no
            // calls the result is empty.
            out += c + "\n";
        }
        return out;
    }
};

} // namespace Recompiler::testing_support
