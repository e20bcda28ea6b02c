// The live generator: the recompiler core's Generator that emits x86-64 while mods load.
//
// One generator receives every function of one recompiler context (emit_function_start, the body,
// emit_function_end, in any order of function index) and is finished once. Finishing binds the
// calls between functions of the context, appends the exits of out-of-range switches and produces
// one block of executable code with an entry point per function (LiveGeneratorOutput). Calls that
// leave the context are rewritable 64-bit immediates that the mod system retargets afterwards.
//
// A call the generator cannot translate sets the sticky `errored` flag and emission goes on; the
// finished output is then not good and holds no code. The same holds when the assembler fails or no
// executable memory can be had: an output that is not good hands out no pointers.
//
// Used by one thread from construction to finish; generators share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "recompiler/generator.h"
#include "recompiler/live/trampoline.h"
#include "recompiler/live/unwind_info.h"
#include "runtime/guest_context.h"

namespace Recompiler {

namespace Live {
class Emitter;
}

// The runtime's entry points and tables for the emitted code. Function pointers and the two address
// arrays become immediates of the code: they must stay valid (and the arrays in place) as long as
// the code can run. The arrays are read each time a relocated address is formed, so the loader may
// fill local_section_addresses after generation.
struct LiveGeneratorInputs {
    uint32_t base_event_index = 0;
    void (*cop0_status_write)(GuestCpuContext* ctx, uint32_t value) = nullptr;
    uint64_t (*cop0_status_read)(GuestCpuContext* ctx) = nullptr;
    void (*switch_error)(const char* func, uint32_t vram, uint32_t jtbl) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    GuestFunction* (*get_function)(uint32_t vram) = nullptr;
    void (*syscall_handler)(uint8_t* rdram, GuestCpuContext* ctx, uint32_t vram) = nullptr;
    void (*pause_self)(uint8_t* rdram) = nullptr;
    uint32_t (*yield_pending)() = nullptr;                           // may be null
    void (*check_yield)(uint8_t* rdram, uint32_t* status) = nullptr; // may be null
    void (*trigger_event)(uint8_t* rdram, GuestCpuContext* ctx, uint32_t event_index) = nullptr;
    const int32_t* reference_section_addresses = nullptr;
    const int32_t* local_section_addresses = nullptr;
    void (*run_hook)(uint8_t* rdram, GuestCpuContext* ctx, uint64_t slot) = nullptr;
    std::unordered_map<size_t, size_t> entry_hooks;  // function index -> hook slot
    std::unordered_map<size_t, size_t> return_hooks; // function index -> hook slot
    std::vector<uint32_t> original_section_indices;  // low 16 bits used; empty: identity
};

// The callee of a call into a base-game section.
struct ReferenceTarget {
    uint16_t section_index = 0;
    uint32_t section_offset = 0;
};

class LiveGeneratorOutput {
public:
    LiveGeneratorOutput() = default;
    LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept;
    LiveGeneratorOutput& operator=(LiveGeneratorOutput&& other) noexcept;
    LiveGeneratorOutput(const LiveGeneratorOutput&) = delete;
    LiveGeneratorOutput& operator=(const LiveGeneratorOutput&) = delete;
    ~LiveGeneratorOutput();

    size_t num_reference_symbol_jumps() const { return reference_symbol_jumps.size(); }
    // i must be below num_reference_symbol_jumps().
    ReferenceTarget get_reference_symbol_jump_details(size_t i) const {
        return reference_symbol_jumps[i].first;
    }
    void set_reference_symbol_jump(size_t i, GuestFunction* function);
    // Retargets every call to the import; an index without calls changes nothing.
    void populate_import_symbol_jumps(size_t import_index, GuestFunction* function);

    bool good = false;
    std::vector<std::unique_ptr<char[]>> string_literals;
    std::vector<std::unique_ptr<uintptr_t[]>> jump_tables;
    void* code = nullptr;
    size_t code_size = 0;
    std::vector<GuestFunction*> functions; // by function index; null where never started
    std::vector<std::pair<ReferenceTarget, void*>> reference_symbol_jumps;
    std::multimap<size_t, void*> import_jumps;
    intptr_t executable_offset = 0;
    // Frame records of the emitted functions, so exceptions unwinding a guest thread pass through.
    Live::UnwindRegistration unwind;

private:
    void release();
};

struct LiveGeneratorContext;

class LiveGenerator final : public Generator {
public:
    LiveGenerator(size_t function_count, const LiveGeneratorInputs& inputs);
    ~LiveGenerator();
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;

    LiveGeneratorOutput finish();
    bool is_errored() const { return errored; }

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

private:
    void refuse() { errored = true; }
    void settle(); // emits the deferred jump of an open branch
    void emit_return_of(size_t func_index);
    void emit_hook_call(size_t slot);
    // Chooses the guest registers the next function keeps in host registers (register_cache.cpp).
    void plan_register_cache(const Function& function);
    // Chooses the branches whose delay slot runs before the comparison (delay_slots.cpp).
    void plan_delay_slots(const Context& ctx, const Function& function);
    // Called first by every operation of an instruction: counts the operations of a delay slot that
    // runs first, and is true for those of its second copy, which emit nothing.
    bool skip_slot_copy();
    // Whether the branch the core is translating is planned to run its delay slot first.
    bool slot_runs_first(const InstructionFields& fields);
    friend bool recompile_function_live(LiveGenerator& generator, const Context& context,
                                        size_t function_index, std::ostream& output,
                                        std::span<std::vector<uint32_t>> static_funcs_out,
                                        bool tag_reference_relocs);

    std::unique_ptr<Live::Emitter> compiler;
    LiveGeneratorInputs inputs;
    std::unique_ptr<LiveGeneratorContext> context;
    bool errored = false;
};

// Recompiles one function of the context into the generator (the core's driver with the live
// generator); false when the function cannot be translated (the reason is printed).
bool recompile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> static_funcs_out,
                             bool tag_reference_relocs);

} // namespace Recompiler
