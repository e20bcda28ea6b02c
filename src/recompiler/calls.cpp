// Calls and branches. Each transfer emits a copy of its delay slot ahead of the transfer; the driver
// emits the same instruction again in its own turn for the path that falls through.
#include <fmt/format.h>

#include "recompiler/recompilation.h"

namespace Recompiler {
namespace {

constexpr uint32_t kRa = 31;

// Translates the instruction after `step` as the delay slot of the transfer at `step`.
bool translate_delay_slot(FunctionTranslation& ft, const InstructionStep& step, bool indent) {
    // A transfer that is the function's last instruction has nothing after it to copy; that counts
    // as success and emits nothing.
    if (step.index + 1 >= ft.instructions.size()) {
        return true;
    }
    // The copy needs the relocation of its own address, not the transfer's. With relocations at
    // 0x80001000 and 0x80001004 and the transfer at 0x80001000, the cursor moves on by one. Only
    // this local cursor moves; the step keeps its index for the driver.
    size_t cursor = step.reloc_index;
    if (ft.function.section_index < ft.context.sections.size()) {
        const std::vector<Reloc>& relocs = ft.context.sections[ft.function.section_index].relocs;
        const uint32_t vram = ft.instructions[step.index].vram();
        if (cursor + 1 < relocs.size() && relocs[cursor].address < vram + 4) {
            ++cursor;
        }
    }
    if (indent) {
        ft.output << "    ";
    }
    InstructionStep slot;
    slot.index = step.index + 1;
    slot.indent = indent;
    slot.emit_link_label = false;
    slot.link_index = step.link_index;
    slot.reloc_index = cursor;
    return translate_instruction(ft, slot);
}

// After a call that returns, control would otherwise run into the second emission of the delay
// slot and execute it twice. Tail calls leave the flag unset, since a return follows them.
void link_branch(FunctionTranslation& ft, const InstructionStep& step) {
    if (step.needs_link_branch) {
        ft.generator.emit_goto(after_label(step.link_index));
    }
}

// Whether the delay slot of the transfer at `step` writes `reg`: the transfer must read it first.
bool delay_slot_writes(const FunctionTranslation& ft, const InstructionStep& step, uint32_t reg) {
    if (reg == 0 || step.index + 1 >= ft.instructions.size()) {
        return false;
    }
    const Instruction& slot = ft.instructions[step.index + 1];
    // A slot can write the register as rt, as rd, or by linking, which writes register 31.
    // Register 0 was ruled out above because it cannot change.
    return (slot.modifies_rt() && slot.rt() == reg) || (slot.modifies_rd() && slot.rd() == reg) ||
           ((slot.id() == InstrId::jal || slot.is_link()) && reg == kRa);
}

// The register the transfer reads, captured ahead of a delay slot that overwrites it.
uint32_t capture_if_overwritten(FunctionTranslation& ft, const InstructionStep& step, uint32_t reg) {
    // The processor reads the target register before the delay slot runs, but the emitted slot
    // stands ahead of the transfer. For a jalr through register 25 whose slot loads register 25,
    // the old value has to be saved first and the call made through the capture.
    if (delay_slot_writes(ft, step, reg)) {
        ft.generator.emit_capture_target(reg);
        return kCapturedTargetRegister;
    }
    return reg;
}

// Shared by jalr and by a jr that is a tail call. The order is fixed: capture, delay slot, call,
// then the goto past the slot's second emission if the step asks for it.
bool register_call(FunctionTranslation& ft, const InstructionStep& step, uint32_t reg) {
    const uint32_t target = capture_if_overwritten(ft, step, reg);
    if (!translate_delay_slot(ft, step, false)) {
        return false;
    }
    ft.generator.emit_function_call_by_register(target);
    link_branch(ft, step);
    return true;
}

bool outside_function(const Function& f, uint32_t target) {
    return target < f.vram || target >= f.end();
}

} // namespace

bool translate_jump(FunctionTranslation& ft, InstructionStep& step, const Instruction& insn) {
    const uint32_t target = insn.id() == InstrId::j ? insn.jump_target() : insn.branch_target();
    // A jump to itself can never leave by its own effect, so it becomes a pause instead of a goto;
    // no copy of the delay slot is emitted for it.
    if (target == insn.vram()) {
        ft.generator.emit_pause_self();
        return true;
    }
    if (outside_function(ft.function, target)) {
        // A jump whose relocation names an import, an event or a function of the game is a tail call
        // to it: its target bits mean nothing until the loader binds the symbol.
        const bool relocated_call = insn.id() == InstrId::j && step.reloc.present &&
                                    step.reloc.reference_symbol &&
                                    step.reloc.type == static_cast<uint8_t>(RelocType::R_MIPS_26);
        if (relocated_call || ft.context.functions_by_vram.contains(target)) {
            fmt::print("[Info] Tail call in {} to 0x{:08X}\n", ft.function.name, target);
            // The delay slot is emitted inside resolve_jal_target, so it must not be translated
            // here as well. The return after the call stands for the jump never coming back to
            // this function.
            if (!resolve_jal_target(ft, step, target, true, false)) {
                return false;
            }
            ft.generator.emit_return(ft.context, ft.function_index);
            return true;
        }
        fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", ft.function.name, insn.vram(),
                   target);
        return false;
    }
    if (!translate_delay_slot(ft, step, false)) {
        return false;
    }
    // Backward jumps can form loops, so they get a preemption check. Equality needs no test here,
    // because a jump to itself was handled at the top.
    if (target < insn.vram()) {
        ft.generator.emit_preemption_check();
    }
    ft.generator.emit_goto(branch_label(target));
    return true;
}

bool translate_jal(FunctionTranslation& ft, InstructionStep& step, const Instruction& insn) {
    return resolve_jal_target(ft, step, insn.jump_target(), false, false);
}

// Sorts a register jump into three cases: through register 31 it is a return, with a table
// recorded for this very address it is a switch, and otherwise it is a tail call to whatever the
// register holds.
bool translate_jr(FunctionTranslation& ft, InstructionStep& step, const Instruction& insn) {
    Generator& gen = ft.generator;
    const uint32_t rs = insn.rs();
    if (rs == kRa) {
        if (!translate_delay_slot(ft, step, false)) {
            return false;
        }
        gen.emit_return(ft.context, ft.function_index);
        return true;
    }
    for (const JumpTable& table : ft.jump_tables) {
        if (table.jr_vram != insn.vram()) {
            continue;
        }
        // The capture must come before the delay slot, and the switch after it, for the same
        // reason as in register_call.
        const uint32_t reg = capture_if_overwritten(ft, step, rs);
        if (!translate_delay_slot(ft, step, false)) {
            return false;
        }
        // The check is emitted without comparing addresses, since a table may mix forward and
        // backward targets.
        gen.emit_preemption_check();
        gen.emit_switch(ft.context, table, reg);
        // Case numbers are positions in the table, so entries 0x80001020, 0x80001040, 0x80001020
        // become cases 0, 1 and 2, with cases 0 and 2 going to the same label.
        for (size_t i = 0; i < table.entries.size(); ++i) {
            gen.emit_case(static_cast<uint32_t>(i), branch_label(table.entries[i]));
        }
        gen.emit_switch_error(insn.vram(), table.vram);
        gen.emit_switch_close();
        return true;
    }
    fmt::print("[Info] Indirect tail call in {}\n", ft.function.name);
    if (!register_call(ft, step, rs)) {
        return false;
    }
    gen.emit_return(ft.context, ft.function_index);
    return true;
}

bool translate_jalr(FunctionTranslation& ft, InstructionStep& step, const Instruction& insn) {
    // Only register 31 is accepted as the link register; jalr with another one fails the
    // translation.
    if (insn.rd() != kRa) {
        fmt::print(stderr, "Invalid return address reg for jalr: f{}\n", insn.rd());
        return false;
    }
    // Has to be set before register_call, which reads the flag when it emits the goto after the
    // call.
    step.needs_link_branch = true;
    return register_call(ft, step, insn.rs());
}

// Emits the taken path of a branch: its own copy of the delay slot, a preemption check when the
// target is not ahead, and the goto. A target outside the function is accepted only when a known
// function starts there, and then becomes a tail call.
bool process_branch(FunctionTranslation& ft, InstructionStep& step, uint32_t target) {
    const uint32_t vram = ft.instructions[step.index].vram();
    if (outside_function(ft.function, target)) {
        if (ft.context.functions_by_vram.contains(target)) {
            fmt::print("Tail call in {} to 0x{:08X}\n", ft.function.name, target);
            if (!resolve_jal_target(ft, step, target, true, true)) {
                return false;
            }
            ft.generator.emit_return(ft.context, ft.function_index);
            return true;
        }
        // No instruction of this function carries that label, so the goto could land nowhere.
        fmt::print(stderr, "[Warn] Function {} is branching outside of the function (to 0x{:08X})\n",
                   ft.function.name, target);
        return false;
    }
    if (!translate_delay_slot(ft, step, true)) {
        return false;
    }
    // Unlike translate_jump, a branch to itself does reach this point, so equality counts as
    // backward too.
    if (vram >= target) {
        ft.generator.emit_preemption_check();
    }
    ft.generator.emit_goto(branch_label(target));
    return true;
}

// Chooses the kind of call first and emits afterwards, so a target that is refused leaves no delay
// slot or call in the output. On success the delay slot has been emitted; with tail_call set, the
// caller still has to emit the return.
bool resolve_jal_target(FunctionTranslation& ft, InstructionStep& step, uint32_t target, bool tail_call,
                        bool indent) {
    Generator& gen = ft.generator;
    const Context& context = ft.context;
    const RelocFacts& reloc = step.reloc;

    // An event has no function behind it, so it is settled before the symbol checks and the search
    // by address.
    if (reloc.present && reloc.section == kSectionEvent && reloc.reference_symbol) {
        step.needs_link_branch = !tail_call;
        if (!translate_delay_slot(ft, step, false)) {
            return false;
        }
        gen.emit_trigger_event(*reloc.reference_symbol);
        link_branch(ft, step);
        return true;
    }

    enum class CallKind { Reference, Lookup, Named, Index } kind = CallKind::Index;
    size_t function_index = 0;
    std::string name;
    if (reloc.reference_symbol) {
        if (reloc.type != static_cast<uint8_t>(RelocType::R_MIPS_26)) {
            fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", reloc.type,
                       ft.function.name);
            return false;
        }
        if (!context.skip_reference_checks) {
            const auto& symbols =
                reloc.section == kSectionImport ? context.import_symbols : context.reference_symbols;
            // The call must hit the start of the symbol: one at section offset 0x40 with a
            // relocation offset of 0x48 would be a call into its middle and is refused. The bounds
            // test comes first because it protects the index.
            if (*reloc.reference_symbol >= symbols.size() ||
                symbols[*reloc.reference_symbol].section_offset != reloc.target_offset) {
                fmt::print(stderr, "Function {} uses a MIPS_R_26 addend, which is not supported yet\n",
                           ft.function.name);
                return false;
            }
        }
        kind = CallKind::Reference;
    } else {
        if (reloc.present && reloc.names_reference) {
            // A reference relocation of a kind a call cannot use: its section index is not ours.
            fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", reloc.type,
                       ft.function.name);
            return false;
        }
        // An ordinary section named by the relocation decides where the target is searched; marker
        // values and calls without a relocation fall back to the function's own section.
        const uint16_t current_section =
            reloc.present && reloc.section < kSectionMarkerStart ? reloc.section : ft.function.section_index;
        switch (match_jal_target(context, current_section, target, function_index)) {
        case JalTargetKind::NotFound:
            fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", target);
            return false;
        case JalTargetKind::Function:
            kind = CallKind::Index;
            break;
        case JalTargetKind::StaticInSection:
            kind = CallKind::Named;
            // From section 2, target 0x80001230 gives static_2_80001230. The address is also
            // pushed to the list of static functions, once per call, so the list can hold
            // duplicates.
            name = fmt::format("static_{}_{:08X}", ft.function.section_index, target);
            if (ft.function.section_index < ft.static_funcs.size()) {
                ft.static_funcs[ft.function.section_index].push_back(target);
            }
            break;
        case JalTargetKind::Lookup:
            // When all such calls are meant to go through the lookup, the result is expected and
            // no message is printed.
            if (!context.calls_through_lookup) {
                fmt::print(
                    stderr,
                    "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function lookup\n",
                    target, ft.function.name);
            }
            kind = CallKind::Lookup;
            break;
        }
    }

    // Set before the call is emitted and read by link_branch at the end.
    step.needs_link_branch = !tail_call;
    if (indent) {
        ft.output << "    ";
    }
    if (!translate_delay_slot(ft, step, false)) {
        return false;
    }
    switch (kind) {
    case CallKind::Reference:
        gen.emit_function_call_reference_symbol(context, reloc.section, *reloc.reference_symbol,
                                                reloc.target_offset);
        break;
    case CallKind::Lookup:
        gen.emit_function_call_lookup(target);
        break;
    case CallKind::Named:
        gen.emit_named_function_call(name);
        break;
    case CallKind::Index:
        gen.emit_function_call(context, function_index);
        break;
    }
    link_branch(ft, step);
    return true;
}

// Decides what a call to an address means, from the most certain answer to the least: a function
// in the same relocatable section, a static function there, a lookup if the context asks for it,
// then a unique function elsewhere. function_index_out is written only when the answer is
// Function.
JalTargetKind match_jal_target(const Context& context, uint16_t current_section, uint32_t target,
                               size_t& function_index_out) {
    // Scratch space that keeps its capacity between calls, one per thread; it has to be cleared
    // first or the candidates of the previous target would remain.
    thread_local std::vector<size_t> candidates;
    candidates.clear();
    if (auto found = context.functions_by_vram.find(target); found != context.functions_by_vram.end()) {
        for (size_t index : found->second) {
            const Function& f = context.functions[index];
            // Functions without words are passed over as call targets, except those whose address
            // lies from 0x8F000000 to 0x8FFFFFFF.
            if (!f.words.empty() || (f.vram >= 0x8F000000u && f.vram <= 0x8FFFFFFFu)) {
                candidates.push_back(index);
            }
        }
    }
    const Section* section =
        current_section < context.sections.size() ? &context.sections[current_section] : nullptr;
    // The end is computed in 64 bits: a section at 0xFFFFF000 of size 0x1000 ends at 0x100000000,
    // where 32 bits would wrap to 0 and match nothing.
    const bool in_section = section != nullptr && target >= section->ram_addr &&
                            uint64_t{target} < uint64_t{section->ram_addr} + section->size;
    auto decide = [&](size_t index) {
        const Function& f = context.functions[index];
        if (f.excluded || f.replaced || f.stubbed) {
            return JalTargetKind::Lookup; // something else stands at that address at run time
        }
        function_index_out = index;
        return JalTargetKind::Function;
    };
    // In a relocatable section its own functions win over others at the same address, and an
    // address inside it where none of them starts is a static function.
    if (section != nullptr && section->relocatable) {
        for (size_t index : candidates) {
            if (context.functions[index].section_index == current_section) {
                return decide(index);
            }
        }
        if (in_section) {
            return JalTargetKind::StaticInSection;
        }
    }
    if (context.calls_through_lookup) {
        return JalTargetKind::Lookup;
    }
    // An address in a relocatable section does not fix where its code is loaded, so such
    // candidates are dropped. Those of the current section were already answered above.
    std::erase_if(candidates, [&](size_t index) {
        const uint16_t s = context.functions[index].section_index;
        return s < context.sections.size() && context.sections[s].relocatable;
    });
    // A function that starts at the target is called by index even inside the current section; a
    // static function is only made where nothing starts.
    if (candidates.size() == 1) {
        return decide(candidates.front());
    }
    // Several functions share the address, so the choice between them is left to run time.
    if (candidates.size() > 1) {
        return JalTargetKind::Lookup;
    }
    return in_section ? JalTargetKind::StaticInSection : JalTargetKind::NotFound;
}

} // namespace Recompiler
