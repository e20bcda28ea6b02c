// Control flow of the live generator: function entry and end, labels and gotos, one-level
// conditional blocks, the four kinds of call, returns, jump-table switches and the calls into the
// runtime (syscall, break, idle loop, preemption, events).
#include <fmt/format.h>

#include <cstring>

#include "recompiler/live/emitter.h"
#include "recompiler/live/generator_state.h"
#include "recompiler/live/live_generator.h"

namespace Recompiler {

using Live::Location;
namespace x86 = Live::x86;

namespace {

// Turns a typed function pointer into the untyped pointer `call_host` takes. The signature is lost
// here, so each caller must load exactly the argument registers that the function expects.
const void* address_of(auto* function) {
    return reinterpret_cast<const void*>(function);
}

constexpr uint64_t kReferencePlaceholder = 0xFFFFFFFFFFFFFFFEull;
constexpr uint64_t kImportPlaceholder = 0xFFFFFFFFFFFFFFFFull;
// Has to agree with `Location::status()`, which names the same record slot;
// `emit_preemption_check` passes the slot's address to the runtime.
constexpr int32_t kStatusOffset = 0x218;

// Finds where a jump's target value lives. The special number `kCapturedTargetRegister` means the
// frame slot filled earlier by `emit_capture_target`; any other number goes through the current
// register cache, so the answer holds only for the function being emitted.
Location transfer_register(const Live::Emitter& e, uint32_t reg) {
    return reg == kCapturedTargetRegister ? Location::captured_target() : e.gpr(reg);
}

} // namespace

LiveGenerator::LiveGenerator(size_t function_count, const LiveGeneratorInputs& inputs_in)
    : compiler(std::make_unique<Live::Emitter>()), inputs(inputs_in),
      context(std::make_unique<LiveGeneratorContext>()) {
    context->function_labels.reserve(function_count);
    context->local_entries.reserve(function_count);
    // Both labels of every function exist before any code is emitted, so a call can name a
    // function that comes later or is the caller itself. `emit_function_start` binds them.
    for (size_t i = 0; i < function_count; ++i) {
        context->function_labels.push_back(compiler->new_label());
        context->local_entries.push_back(compiler->new_label());
    }
    context->function_started.assign(function_count, false);
    context->function_light_frame.assign(function_count, false);
}

LiveGenerator::~LiveGenerator() = default;

// Calls the hook with the memory base, the record and the slot number as its three arguments. It
// neither saves nor reloads the register cache, so callers must place it where the record is
// current: before the cache is loaded at entry, or after it is written back at return.
void LiveGenerator::emit_hook_call(size_t slot) {
    if (inputs.run_hook == nullptr) {
        refuse();
        return;
    }
    compiler->guest_call_arguments();
    compiler->as().mov(x86::rdx, asmjit::Imm(static_cast<uint64_t>(slot)));
    compiler->call_host(address_of(inputs.run_hook));
}

void LiveGenerator::emit_function_start(const std::string& function_name, size_t func_index) {
    settle();
    auto& c = *context;
    c.function_name = function_name;
    c.function_index = func_index;
    // An index outside the label table has no label to bind, and a second start of the same
    // function would bind its label twice; both refuse the code before anything is emitted for the
    // function.
    if (func_index >= c.function_labels.size() || c.function_started[func_index]) {
        refuse();
        return;
    }
    c.function_started[func_index] = true;
    compiler->bind(c.function_labels[func_index]);
    // The frame kind must be set before the entry code and stay unchanged until the function's
    // last return, because entry and return have to push and pop the same registers. The plan is
    // reset afterwards so that the next function does not inherit it.
    compiler->set_light_frame(c.planned_light_frame);
    c.function_light_frame[func_index] = c.planned_light_frame;
    c.planned_light_frame = false;
    compiler->function_entry(c.local_entries[func_index]);
    if (auto hook = inputs.entry_hooks.find(func_index); hook != inputs.entry_hooks.end()) {
        emit_hook_call(hook->second);
    }
    // The cache is chosen for this function by recompile_function_live; any other driver runs
    // without one.
    compiler->set_register_cache(c.planned_cache.data(), c.planned_cache.size());
    compiler->set_float_cache(c.planned_float_cache.data(), c.planned_float_cache.size());
    // The plans are used up here; a following function that has none of its own then starts with
    // an empty cache instead of this one's register choice.
    c.planned_cache.clear();
    c.planned_float_cache.clear();
    // Loading comes after the entry hook: the hook gets the record and may change it, and its call
    // destroys the caller-saved cache registers.
    compiler->load_cached();
}

void LiveGenerator::emit_function_end() {
    settle();
    auto& c = *context;
    if (!c.pending_gotos.empty()) {
        refuse(); // a goto names a label this function never defined
    }
    // Case labels are looked up only now because a switch usually jumps forward, to labels that
    // did not exist when it was emitted. Entry i of the name list belongs to entry i of the
    // address arrays.
    for (size_t i = 0; i < c.jump_table_label_names.size(); ++i) {
        LiveGeneratorContext::UnlinkedJumpTable table;
        bool complete = true;
        for (const auto& name : c.jump_table_label_names[i]) {
            auto found = c.labels.find(name);
            if (found == c.labels.end()) {
                refuse();
                complete = false;
                break;
            }
            table.labels.push_back(found->second);
        }
        if (complete && i < c.jump_table_arrays.size()) {
            // Moving the `unique_ptr` leaves the array at the same address, which the switch's
            // code already contains as an immediate.
            table.addresses = std::move(c.jump_table_arrays[i]);
            c.unlinked_jump_tables.push_back(std::move(table));
        }
    }
    c.jump_table_label_names.clear();
    c.jump_table_arrays.clear();
    c.labels.clear();
    // Code that runs off its last instruction (an empty or stubbed body, or a body without a final
    // jump) returns instead of running into the next function's code.
    emit_return_of(c.function_index);
    // Caching ends only after the final return has been emitted, since that return still writes
    // the cached registers back to the record.
    compiler->set_register_cache(nullptr, 0);
    compiler->set_float_cache(nullptr, 0);
    c.planned_branches.clear();
    c.next_planned_branch = 0;
    c.slot_first = LiveGeneratorContext::SlotFirst::None;
    compiler->set_light_frame(false);
}

void LiveGenerator::emit_label(const std::string& label_name) {
    auto& c = *context;
    if (c.slot_first != LiveGeneratorContext::SlotFirst::None) {
        // Planning keeps every entered address out of delay slots that run first.
        fmt::print(stderr, "[live] {}: label {} inside a delay slot that ran first\n", c.function_name,
                   label_name);
        c.slot_first = LiveGeneratorContext::SlotFirst::None;
        refuse();
    }
    // Must run before `settle`, which would otherwise emit the jump. The label itself stays in
    // `pending_gotos`, so it is still found and bound below, and other gotos waiting for the same
    // name reach it.
    if (c.goto_pending) {
        auto pending = c.pending_gotos.find(label_name);
        if (pending != c.pending_gotos.end() && pending->second.id() == c.pending_goto.id()) {
            c.goto_pending = false; // the goto would jump to the very next instruction
        }
    }
    settle();
    asmjit::Label label;
    if (auto pending = c.pending_gotos.find(label_name); pending != c.pending_gotos.end()) {
        label = pending->second;
        c.pending_gotos.erase(pending);
    } else {
        label = compiler->new_label();
    }
    compiler->bind(label);
    c.labels.emplace(label_name, label); // the first definition of a name stays
}

// Takes the next planned branch and says whether its delay slot goes before the comparison. Each
// call advances the plan by one, so it must be called once per conditional branch, in order. After
// the first mismatch in rs, rt or immediate, or once the plan runs out, it answers false for the
// rest of the function, which keeps the normal order.
bool LiveGenerator::slot_runs_first(const InstructionFields& fields) {
    auto& c = *context;
    if (!c.branches_in_step || c.next_planned_branch >= c.planned_branches.size()) {
        c.branches_in_step = false;
        return false;
    }
    const auto& planned = c.planned_branches[c.next_planned_branch++];
    if (planned.rs != fields.rs || planned.rt != fields.rt || planned.imm16 != fields.imm16) {
        c.branches_in_step = false; // the core's order is not the plan's: no more reordering here
        return false;
    }
    return planned.run_slot_first;
}

// Tells an operation whether to emit nothing because it belongs to the second copy of a delay
// slot. With a slot of two operations, Collecting counts 0, 1, 2 while both are emitted; after the
// goto, Skipping drops two operations and returns to None when the count reaches 0. Skipping is
// entered only with a nonzero count, so the decrement cannot wrap.
bool LiveGenerator::skip_slot_copy() {
    auto& c = *context;
    switch (c.slot_first) {
    case LiveGeneratorContext::SlotFirst::Collecting:
        ++c.slot_operations;
        return false;
    case LiveGeneratorContext::SlotFirst::Skipping:
        if (--c.slot_operations == 0) {
            c.slot_first = LiveGeneratorContext::SlotFirst::None;
        }
        return true;
    case LiveGeneratorContext::SlotFirst::None:
        break;
    }
    return false;
}

// Emits whatever jump has been held back. Every method that emits code must call this first, or
// its instructions would land ahead of a jump that belongs before them. `emit_goto`, `emit_label`
// and `emit_branch_close` first check whether the held jump can be merged or dropped.
void LiveGenerator::settle() {
    auto& c = *context;
    if (c.goto_pending) {
        compiler->jump(c.pending_goto);
        c.goto_pending = false;
    }
    // The comparison was emitted earlier and its result is still in the processor flags, so no
    // instruction may come between it and this jump. The jump is inverted: it leaves the block
    // when the condition does not hold.
    if (c.branch_jump_pending) {
        compiler->jump_when(c.branch_cond, false, c.open_branch);
        c.branch_jump_pending = false;
    }
    if (c.branch_absorbed) {
        // Code after the goto inside the block is dead when the condition holds; the path where it
        // does not hold must skip it.
        compiler->jump(c.open_branch);
        c.branch_absorbed = false;
    }
}

void LiveGenerator::emit_goto(const std::string& target) {
    auto& c = *context;
    asmjit::Label label;
    if (auto known = c.labels.find(target); known != c.labels.end()) {
        label = known->second;
    } else {
        // All gotos to a name not yet defined share one label, created by the first of them and
        // bound later by `emit_label`.
        auto [pending, inserted] = c.pending_gotos.try_emplace(target);
        if (inserted) {
            pending->second = compiler->new_label();
        }
        label = pending->second;
    }
    if (c.slot_first == LiveGeneratorContext::SlotFirst::Collecting) {
        // The delay slot has run: compare now and jump when the condition holds.
        settle();
        // The operands are read here, after the slot's own code, so this order is right only for a
        // slot that changes neither of them.
        compiler->compare_operands(c.slot_first_a, c.slot_first_b);
        compiler->jump_when(c.slot_first_cond, true, label);
        c.slot_first = c.slot_operations != 0 ? LiveGeneratorContext::SlotFirst::Skipping
                                              : LiveGeneratorContext::SlotFirst::None;
        return;
    }
    // The branch condition was the last thing emitted, so the goto is the block's first content.
    // For a block holding just `goto L` after an equality test, the result is a compare and one
    // `je L` instead of `jne` around a `jmp`.
    if (c.branch_jump_pending) {
        // A block that only jumps: one conditional jump to the target.
        compiler->jump_when(c.branch_cond, true, label);
        c.branch_jump_pending = false;
        c.branch_absorbed = true;
        return;
    }
    settle();
    c.goto_pending = true;
    c.pending_goto = label;
}

// Nothing to declare: `emit_switch` works out the table offset from the register's value by
// subtracting the table's address itself.
void LiveGenerator::emit_jtbl_addend_declaration(const JumpTable&, uint32_t) {}

// Opens a one-level conditional block: checks that the operation has a supported form, finds both
// operands, emits the comparison and leaves the jump to `settle` or `emit_goto`. Nested blocks,
// 32-bit float-word operands, relocated operands and other conversions are refused, since there is
// a single `open_branch` label and only plain 64-bit comparisons are handled.
void LiveGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionFields& fields) {
    settle();
    auto& c = *context;
    const UnaryOpType conv0 = op.operands.operation_types[0];
    const auto is_word = [](Operand o) {
        return o == Operand::FdWord || o == Operand::FsWord || o == Operand::FtWord;
    };
    const bool comparison_ok =
        op.comparison >= BinaryOpType::Equal && op.comparison <= BinaryOpType::GreaterEq;
    if (c.branch_open || (conv0 != UnaryOpType::None && conv0 != UnaryOpType::ToS64) ||
        op.operands.operation_types[1] != UnaryOpType::None || is_word(op.operands.operands[0]) ||
        is_word(op.operands.operands[1]) || !comparison_ok || fields.reloc_type != 0) {
        refuse();
        return;
    }
    const auto locate = [&](Operand o) -> Location {
        switch (o) {
        case Operand::Rs:
            return compiler->gpr(fields.rs);
        case Operand::Rt:
            return compiler->gpr(fields.rt);
        case Operand::Rd:
            return compiler->gpr(fields.rd);
        case Operand::FpCond:
            return Location::host(Live::kFpCond);
        case Operand::Zero:
            return Location::imm(0);
        default:
            return Location::none();
        }
    };
    const Location a = locate(op.operands.operands[0]);
    const Location b = locate(op.operands.operands[1]);
    if (a.kind == Location::Kind::None || b.kind == Location::Kind::None) {
        refuse();
        return;
    }
    // The conversion on the first operand decides signedness. For a register holding -1 compared
    // as LessEq with 0, the signed form holds, while the unsigned one sees the largest 64-bit
    // value and does not. Equality needs no such choice, and Equal is the default case.
    const bool is_signed = conv0 == UnaryOpType::ToS64;
    using C = Live::Compare;
    C cond = C::Equal;
    switch (op.comparison) {
    case BinaryOpType::NotEqual:
        cond = C::NotEqual;
        break;
    case BinaryOpType::Less:
        cond = is_signed ? C::Less : C::Below;
        break;
    case BinaryOpType::LessEq:
        cond = is_signed ? C::LessEq : C::BelowEq;
        break;
    case BinaryOpType::Greater:
        cond = is_signed ? C::Greater : C::Above;
        break;
    case BinaryOpType::GreaterEq:
        cond = is_signed ? C::GreaterEq : C::AboveEq;
        break;
    default:
        break;
    }
    // Only the operand locations and condition are remembered here; no comparison is emitted and
    // no block is opened. The slot's operations follow, and `emit_goto` then emits the comparison
    // and jump.
    if (slot_runs_first(fields)) {
        c.slot_first = LiveGeneratorContext::SlotFirst::Collecting;
        c.slot_first_a = a;
        c.slot_first_b = b;
        c.slot_first_cond = cond;
        c.slot_operations = 0;
        return;
    }
    c.open_branch = compiler->new_label();
    c.branch_open = true;
    compiler->compare_operands(a, b);
    c.branch_cond = cond;
    c.branch_jump_pending = true;
}

void LiveGenerator::emit_branch_close() {
    auto& c = *context;
    if (c.slot_first == LiveGeneratorContext::SlotFirst::Skipping) {
        return; // nothing was opened: the slot ran, the goto was the conditional jump
    }
    if (!c.branch_open) {
        refuse();
        return;
    }
    // Order matters here: clearing the flag drops a useless jump to the next instruction, `settle`
    // emits a goto still held from inside the block, and only then is the block's end bound.
    // Binding first would put that goto on the path that skips the block.
    c.branch_absorbed = false; // the block ends right after its goto: nothing to skip
    settle();
    compiler->bind(c.open_branch);
    c.branch_open = false;
}

// Calls a guest function by address in two steps: the runtime's lookup returns a host function in
// rax, then that function is called. The guest arguments are set up after the lookup because rdi
// carries the address and the lookup call may destroy rdi and rsi; rax must stay untouched in
// between.
void LiveGenerator::emit_function_call_lookup(uint32_t addr) {
    settle();
    if (inputs.get_function == nullptr) {
        refuse();
        return;
    }
    compiler->store_cached();
    compiler->as().mov(x86::edi, asmjit::Imm(addr));
    compiler->call_host(address_of(inputs.get_function));
    compiler->guest_call_arguments();
    compiler->as().call(x86::rax);
    compiler->load_cached();
}

void LiveGenerator::emit_function_call_by_register(uint32_t reg) {
    settle();
    if (inputs.get_function == nullptr) {
        refuse();
        return;
    }
    compiler->store_cached(); // first: the argument register may hold another cached register
    // Writing the cache back leaves the host registers intact, so the target can still be read
    // from its cache register. Only the low 32 bits are passed, as the guest address.
    compiler->load32(x86::edi, transfer_register(*compiler, reg));
    compiler->call_host(address_of(inputs.get_function));
    compiler->guest_call_arguments();
    compiler->as().call(x86::rax);
    compiler->load_cached();
}

void LiveGenerator::emit_function_call_reference_symbol(const Context&, uint16_t section_index,
                                                        size_t symbol_index, uint32_t target_section_offset) {
    settle();
    auto& c = *context;
    compiler->store_cached();
    compiler->guest_call_arguments();
    // Both kinds call through a rewritable 64-bit immediate and record its code offset, which is
    // how the call is found again. Imports are keyed by symbol index in a multimap because one
    // import may be called from several places; other references keep section and offset.
    if (section_index == kSectionImport) {
        c.import_calls.emplace(symbol_index, compiler->call_patchable(kImportPlaceholder));
    } else {
        c.reference_calls.push_back(
            {{section_index, target_section_offset}, compiler->call_patchable(kReferencePlaceholder)});
    }
    compiler->load_cached();
}

void LiveGenerator::emit_function_call(const Context&, size_t function_index) {
    settle();
    auto& c = *context;
    if (function_index >= c.function_labels.size()) {
        refuse();
        return;
    }
    compiler->store_cached();
    // The local entry expects the memory base and record in rbx and rbp, which already hold them
    // in emitted code, so no arguments are loaded. The cache still goes through the record, as the
    // callee uses those host registers for its own purposes.
    compiler->as().call(c.local_entries[function_index]);
    compiler->load_cached();
    c.local_calls.push_back(function_index);
}

// A name alone gives neither a function label nor a patch record to call through, so such a call
// always refuses the code.
void LiveGenerator::emit_named_function_call(const std::string&) {
    settle();
    refuse();
}

// The write-back comes first so that a return hook and the caller both see current values in the
// record. Nothing is reloaded after the hook because the function is left right away.
void LiveGenerator::emit_return_of(size_t func_index) {
    compiler->store_cached();
    if (auto hook = inputs.return_hooks.find(func_index); hook != inputs.return_hooks.end()) {
        emit_hook_call(hook->second);
    }
    compiler->function_return();
}

void LiveGenerator::emit_return(const Context&, size_t func_index) {
    settle();
    emit_return_of(func_index);
}

void LiveGenerator::emit_switch(const Context& ctx, const JumpTable& jtbl, uint32_t reg) {
    settle();
    auto& c = *context;
    if (inputs.switch_error == nullptr || jtbl.entries.empty()) {
        refuse();
        return;
    }
    std::vector<std::string> names;
    names.reserve(jtbl.entries.size());
    for (uint32_t entry : jtbl.entries) {
        names.push_back(branch_label(entry));
    }
    // Allocated now because the code below embeds the array's address. One pointer-sized element
    // per case, all zero until the case addresses are known.
    auto addresses = std::make_unique<uintptr_t[]>(jtbl.entries.size());

    auto& a = compiler->as();
    compiler->load64(x86::rax, transfer_register(*compiler, reg));
    // The register holds the table's address plus 4 x the case index: make it the byte offset.
    const bool relocatable =
        jtbl.section_index < ctx.sections.size() && ctx.sections[jtbl.section_index].relocatable;
    if (relocatable) {
        uint32_t index = jtbl.section_index;
        if (!inputs.original_section_indices.empty()) {
            if (index >= inputs.original_section_indices.size()) {
                refuse();
                return;
            }
            index = inputs.original_section_indices[index] & 0xFFFF;
        }
        if (inputs.local_section_addresses == nullptr) {
            refuse();
            return;
        }
        // The table keeps its distance from the start of its section wherever that section is
        // loaded. With a section at 0x80100000 and a table at 0x80100040, delta is 0x40, added to
        // the section address that the emitted code reads when it runs.
        const uint32_t delta = jtbl.vram - ctx.sections[jtbl.section_index].ram_addr;
        compiler->load_section_address(x86::rcx, inputs.local_section_addresses, index, 0);
        if (delta != 0) {
            a.add(x86::rcx, asmjit::Imm(static_cast<int32_t>(delta)));
        }
    } else {
        // The inner cast sign-extends the address to match the form a guest register holds:
        // 0x80100000 becomes 0xFFFFFFFF80100000. Zero-extended, it would leave the upper half
        // wrong after the subtraction.
        a.mov(x86::rcx, asmjit::Imm(static_cast<int64_t>(static_cast<int32_t>(jtbl.vram))));
    }
    a.sub(x86::rax, x86::rcx);

    // Out of range, or between two entries: the switch's error exit.
    const size_t name_length = c.function_name.size() + 1;
    // The error record keeps a raw pointer to the name, so it needs a copy: `function_name` is
    // overwritten by the next function. Moving the buffer's owner into `string_literals` does not
    // change its address.
    auto name = std::make_unique<char[]>(name_length);
    std::memcpy(name.get(), c.function_name.c_str(), name_length);
    asmjit::Label exit = compiler->new_label();
    c.switch_errors.push_back({jtbl.jr_vram, jtbl.vram, exit, name.get()});
    c.string_literals.push_back(std::move(name));
    // The shared exit knows nothing of this function's cache: write it back on the way there.
    const asmjit::Label out_of_range = compiler->has_register_cache() ? compiler->new_label() : exit;
    // The unsigned comparison catches both ends. With 5 entries the limit is 20: offset 16 passes,
    // 20 exits, and a value below the table wraps to a huge number and exits too. The test of the
    // low two bits then rejects offsets such as 6.
    a.cmp(x86::rax, asmjit::Imm(static_cast<int64_t>(4) * static_cast<int64_t>(jtbl.entries.size())));
    a.jae(out_of_range);
    a.test(x86::al, 3);
    a.jnz(out_of_range);
    a.mov(x86::rcx, asmjit::Imm(reinterpret_cast<uint64_t>(addresses.get())));
    // For case 3, rax is 12 and the scale of 2 gives byte 24, the fourth 8-byte element.
    a.jmp(x86::ptr(x86::rcx, x86::rax, 1)); // 4-byte guest entries become 8-byte native ones
    // Reached only through the two range checks, since the indirect jump above never falls
    // through. rax and rcx are not cache registers, so the cached values are still intact here.
    if (compiler->has_register_cache()) {
        compiler->bind(out_of_range);
        compiler->store_cached();
        compiler->jump(exit);
    }

    // The two lists must grow together, after the last possible refusal, because
    // `emit_function_end` pairs them by index.
    c.jump_table_label_names.push_back(std::move(names));
    c.jump_table_arrays.push_back(std::move(addresses));
}

// The case and error callbacks are empty because `emit_switch` has already emitted the whole
// dispatch and recorded its error exit.
void LiveGenerator::emit_case(uint32_t, const std::string&) {}
void LiveGenerator::emit_switch_error(uint32_t, uint32_t) {}
void LiveGenerator::emit_switch_close() {}

void LiveGenerator::emit_syscall(uint32_t instr_vram) {
    settle();
    // Without a handler the syscall would be a call to address 0: the code is refused instead.
    if (inputs.syscall_handler == nullptr) {
        refuse();
        return;
    }
    compiler->store_cached();
    compiler->guest_call_arguments();
    // Set after `guest_call_arguments`, which fills rdi and rsi; the instruction's address is the
    // third argument.
    compiler->as().mov(x86::edx, asmjit::Imm(instr_vram));
    compiler->call_host(address_of(inputs.syscall_handler));
    compiler->load_cached();
}

void LiveGenerator::emit_do_break(uint32_t instr_vram) {
    settle();
    if (inputs.do_break == nullptr) {
        refuse();
        return;
    }
    compiler->store_cached();
    compiler->as().mov(x86::edi, asmjit::Imm(instr_vram));
    compiler->call_host(address_of(inputs.do_break));
    compiler->load_cached();
}

void LiveGenerator::emit_pause_self() {
    settle();
    if (inputs.pause_self == nullptr) {
        refuse();
        return;
    }
    compiler->store_cached();
    // The runtime gets the unbiased memory base, not the value in rbx, which has 0x80000000 added.
    compiler->memory_base(x86::rdi);
    compiler->call_host(address_of(inputs.pause_self));
    compiler->load_cached();
}

void LiveGenerator::emit_preemption_check() {
    // Without the check nothing is emitted, so a loop's branch stays one conditional jump.
    if (inputs.yield_pending == nullptr || inputs.check_yield == nullptr) {
        return;
    }
    settle();
    auto& a = compiler->as();
    asmjit::Label skip = compiler->new_label();
    // The frequent path only asks whether a yield is pending, so it saves just the cache registers
    // a host call may destroy. The full write-back and reload is paid only when the answer is yes.
    // Both paths reach `skip` with the cache registers loaded, which the code after it relies on.
    compiler->call_host_keeping_cache(address_of(inputs.yield_pending));
    a.test(x86::al, 1);
    a.jz(skip);
    compiler->store_cached();
    compiler->memory_base(x86::rdi);
    a.lea(x86::rsi, x86::ptr(Live::kRecord, kStatusOffset));
    compiler->call_host(address_of(inputs.check_yield));
    compiler->load_cached();
    compiler->bind(skip);
}

void LiveGenerator::emit_trigger_event(uint32_t event_index) {
    settle();
    if (inputs.trigger_event == nullptr) {
        refuse();
        return;
    }
    compiler->store_cached();
    compiler->guest_call_arguments();
    // Event numbers count from this generator's base: with a base of 10, event 3 is passed as 13.
    compiler->as().mov(x86::edx, asmjit::Imm(static_cast<uint32_t>(event_index + inputs.base_event_index)));
    compiler->call_host(address_of(inputs.trigger_event));
    compiler->load_cached();
}

void LiveGenerator::emit_comment(const std::string&) {}

// Saves the target for a later transfer that names `kCapturedTargetRegister`. For a jump through a
// register that its delay slot overwrites, the transfer then still uses the old value. The frame
// has one such slot, so a second capture replaces the first.
void LiveGenerator::emit_capture_target(uint32_t reg) {
    settle();
    // MIPS reads a jump register before the delay slot runs; keep the value in the frame's slot.
    compiler->load64(x86::rax, compiler->gpr(reg));
    compiler->store64(Location::captured_target(), x86::rax);
}

} // namespace Recompiler
