// The abstract code generator the recompiler core drives.
//
// The core describes one function at a time as a sequence of calls: start, one call per operation,
// labels, branches, calls, switches, returns, end. A generator realises them: the C++ source
// generator writes text, the live generator emits x86-64. No call returns a value; a generator that
// cannot honour a call records the failure in its own state.
#pragma once

#include <cstdint>
#include <string>

#include "recompiler/context.h"
#include "recompiler/decoder.h"
#include "recompiler/operations.h"

namespace Recompiler {

// Register number that names the captured transfer target (see emit_capture_target).
inline constexpr uint32_t kCapturedTargetRegister = 32;

class Generator {
public:
    virtual void process_binary_op(const BinaryOp& op, const InstructionFields& fields) = 0;
    virtual void process_unary_op(const UnaryOp& op, const InstructionFields& fields) = 0;
    virtual void process_store_op(const StoreOp& op, const InstructionFields& fields) = 0;
    virtual void emit_function_start(const std::string& function_name, size_t func_index) = 0;
    virtual void emit_function_end() = 0;
    virtual void emit_function_call_lookup(uint32_t addr) = 0;
    virtual void emit_function_call_by_register(uint32_t reg) = 0;
    virtual void emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                                     size_t symbol_index, uint32_t target_section_offset) = 0;
    virtual void emit_function_call(const Context& context, size_t function_index) = 0;
    virtual void emit_named_function_call(const std::string& function_name) = 0;
    virtual void emit_goto(const std::string& target) = 0;
    virtual void emit_label(const std::string& label_name) = 0;
    virtual void emit_jtbl_addend_declaration(const JumpTable& jtbl, uint32_t reg) = 0;
    virtual void emit_branch_condition(const ConditionalBranchOp& op, const InstructionFields& fields) = 0;
    virtual void emit_branch_close() = 0;
    virtual void emit_switch(const Context& context, const JumpTable& jtbl, uint32_t reg) = 0;
    virtual void emit_case(uint32_t case_index, const std::string& target_label) = 0;
    virtual void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) = 0;
    virtual void emit_switch_close() = 0;
    virtual void emit_return(const Context& context, size_t func_index) = 0;
    virtual void emit_check_fr(uint32_t fpr) = 0;
    virtual void emit_check_nan(uint32_t fpr, bool is_double) = 0;
    virtual void emit_cop0_status_read(uint32_t reg) = 0;
    virtual void emit_cop0_status_write(uint32_t reg) = 0;
    virtual void emit_cop1_cs_read(uint32_t reg) = 0;
    virtual void emit_cop1_cs_write(uint32_t reg) = 0;
    virtual void emit_muldiv(InstrId instr_id, uint32_t reg1, uint32_t reg2) = 0;
    virtual void emit_syscall(uint32_t instr_vram) = 0;
    virtual void emit_do_break(uint32_t instr_vram) = 0;
    virtual void emit_pause_self() = 0;
    virtual void emit_preemption_check() = 0;
    virtual void emit_trigger_event(uint32_t event_index) = 0;
    virtual void emit_comment(const std::string& comment) = 0;

    // Saves the 64-bit GPR `reg` as the target of the register transfer (jr, jalr, indirect tail
    // call, jump-table switch) that follows. The core calls it before the delay slot when the delay
    // slot writes `reg`, and then names the saved value as kCapturedTargetRegister in
    // emit_function_call_by_register or emit_switch: MIPS reads the target before the delay slot runs.
    virtual void emit_capture_target(uint32_t reg) = 0;

protected:
    ~Generator() = default;
};

} // namespace Recompiler
