// The C++ source generator: realises the recompiler core's calls as plain C++ text, one
// `GuestFunction` per MIPS function, built only at build time (never part of the shipped program).
//
// Each function is written as goto-based code with its locals (hi, lo, the FPU condition flag, the
// captured transfer target, a division result) declared at the top, so gotos never cross an
// initialisation. Semantics come from recompiler/semantics.h, runtime services from
// runtime/function_map.h, runtime/errors.h, runtime/status_register.h and recompiler/generated_code.h.
//
// A mod's code compiled ahead of time into a native library is written the same way with
// `ModLibrary` output: the runtime's services are reached through the symbols such a library exports
// and the mod loader fills (imports, reference calls, events, section addresses, the entry points), so
// the library needs nothing of the program at link time.
//
// A function's text is buffered and only appended to the output when its end arrives without a
// refused call; a refusal (a goto to a label the function never defines, a call by name, an operand
// kind no instruction uses) is recorded with a message and makes good() false.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recompiler/generator.h"

namespace Recompiler {

enum class CppOutput { Game, ModLibrary };

class CppGenerator final : public Generator {
public:
    // `function_symbol` gives the C++ name of each function index of the context. With a sink, the
    // text of each function that ends well is written to it at once (constant memory however large
    // the output); without one it is kept for function_texts().
    CppGenerator(const Context& context, std::function<std::string(size_t)> function_symbol,
                 std::ostream* sink = nullptr, CppOutput output = CppOutput::Game);

    void process_binary_op(const BinaryOp& op, const InstructionFields& fields) override;
    void process_unary_op(const UnaryOp& op, const InstructionFields& fields) override;
    void process_store_op(const StoreOp& op, const InstructionFields& fields) override;
    void emit_function_start(const std::string& function_name, size_t func_index) override;
    void emit_function_end() override;
    void emit_function_call_lookup(uint32_t addr) override;
    void emit_function_call_by_register(uint32_t reg) override;
    void emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                             size_t symbol_index, uint32_t target_section_offset) override;
    void emit_function_call(const Context& context, size_t function_index) override;
    void emit_named_function_call(const std::string& function_name) override;
    void emit_goto(const std::string& target) override;
    void emit_label(const std::string& label_name) override;
    void emit_jtbl_addend_declaration(const JumpTable& jtbl, uint32_t reg) override;
    void emit_branch_condition(const ConditionalBranchOp& op, const InstructionFields& fields) override;
    void emit_branch_close() override;
    void emit_switch(const Context& context, const JumpTable& jtbl, uint32_t reg) override;
    void emit_case(uint32_t case_index, const std::string& target_label) override;
    void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) override;
    void emit_switch_close() override;
    void emit_return(const Context& context, size_t func_index) override;
    void emit_check_fr(uint32_t fpr) override;
    void emit_check_nan(uint32_t fpr, bool is_double) override;
    void emit_cop0_status_read(uint32_t reg) override;
    void emit_cop0_status_write(uint32_t reg) override;
    void emit_cop1_cs_read(uint32_t reg) override;
    void emit_cop1_cs_write(uint32_t reg) override;
    void emit_muldiv(InstrId instr_id, uint32_t reg1, uint32_t reg2) override;
    void emit_syscall(uint32_t instr_vram) override;
    void emit_do_break(uint32_t instr_vram) override;
    void emit_pause_self() override;
    void emit_preemption_check() override;
    void emit_trigger_event(uint32_t event_index) override;
    void emit_comment(const std::string& comment) override;
    void emit_capture_target(uint32_t reg) override;

    // The text of every function that ended well, in order, one string per function (kept apart so
    // that a large output is never copied into ever larger buffers).
    const std::vector<std::string>& function_texts() const { return out_; }
    std::string text() const;
    bool good() const { return errors_.empty(); }
    const std::vector<std::string>& errors() const { return errors_; }

    // The prologue every generated source file starts with.
    static std::string file_prologue();
    // The prologue of a mod library's source: the symbols the loader fills, sized for the context, and
    // a declaration of every function under its symbol.
    static std::string mod_library_prologue(const Context& context,
                                            const std::function<std::string(size_t)>& function_symbol);
    // The symbol the loader looks a mod function up by: its name, or "mod_func_<index>".
    static std::string mod_function_symbol(const Context& context, size_t index);

private:
    std::string read(Operand operand, const InstructionFields& f) const;
    void write(Operand operand, const InstructionFields& f, const std::string& value);
    bool writes_zero_register(Operand operand, const InstructionFields& f) const;
    std::string relocated_address(const InstructionFields& f) const;
    std::string address(const InstructionFields& f) const; // rs + offset, with a LO16 relocation applied
    void line(const std::string& text);
    template <typename... Args>
    void emit_line(std::string_view pattern, const Args&... args); // "{}" substitution into the body
    void refuse(const std::string& message);

    const Context& context_;
    std::function<std::string(size_t)> function_symbol_;
    CppOutput output_;
    // Mod libraries: an entry of "reference_symbol_funcs" per called game function (section, offset);
    // the loader fills every entry of one target with the same function.
    std::map<std::pair<uint16_t, uint32_t>, size_t> reference_entries_;
    std::ostream* sink_;
    std::vector<std::string> out_;
    std::string body_;
    std::string value_;
    std::string function_name_;
    std::vector<std::string> defined_labels_;
    std::vector<std::string> goto_labels_;
    bool in_function_ = false;
    bool function_refused_ = false;
    bool branch_open_ = false;
    std::string switch_function_name_;
    std::vector<std::string> errors_;
};

} // namespace Recompiler
