// The live generator's working state between calls (private to the generator's sources).
#pragma once

#include <asmjit/core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "recompiler/live/emitter.h"
#include "recompiler/live/live_generator.h"

namespace Recompiler {

struct LiveGeneratorContext {
    struct UnlinkedJumpTable {
        std::vector<asmjit::Label> labels;
        std::unique_ptr<uintptr_t[]> addresses;
    };
    struct ReferenceCall {
        ReferenceTarget target;
        size_t patch_offset; // offset of the call's 64-bit immediate in the code
    };
    struct SwitchError {
        uint32_t instr_vram;
        uint32_t jtbl_vram;
        asmjit::Label exit;   // where the switch jumps when its index is out of range
        const char* function; // name of the function the switch is in (owned by string_literals)
    };

    std::string function_name;
    size_t function_index = 0;
    std::unordered_map<std::string, asmjit::Label> labels;
    // One label per name that gotos wait for; bound by the first emit_label of that name.
    std::unordered_map<std::string, asmjit::Label> pending_gotos;
    std::vector<asmjit::Label> function_labels;
    std::vector<asmjit::Label> local_entries; // entries of calls from emitted code (rbx, rbp set)
    std::vector<bool> function_started;
    std::vector<bool> function_light_frame; // the frame each started function was given
    std::vector<size_t> local_calls;        // callee indices; the calls jump straight to function_labels
    std::vector<std::vector<std::string>> jump_table_label_names;
    std::vector<UnlinkedJumpTable> unlinked_jump_tables;
    std::vector<std::unique_ptr<uintptr_t[]>> jump_table_arrays;
    std::vector<ReferenceCall> reference_calls;
    std::multimap<size_t, size_t> import_calls; // import index -> patch offset
    std::vector<SwitchError> switch_errors;
    std::vector<std::unique_ptr<char[]>> string_literals;
    bool branch_open = false;
    asmjit::Label open_branch;
    // The conditional jump of the open branch is emitted late: when the block holds nothing but a
    // goto, the jump goes straight to the goto's label instead of around it.
    bool branch_jump_pending = false;
    Live::Compare branch_cond = Live::Compare::Equal;
    bool branch_absorbed = false; // the goto took the jump; code after it must be skipped
    // An unconditional goto is emitted late too: when its label is the next thing bound (the goto
    // past a call's delay slot that emits nothing), it is dropped.
    bool goto_pending = false;
    asmjit::Label pending_goto;
    // The register cache chosen for the function about to start (taken by emit_function_start).
    std::vector<Live::Emitter::CachedRegister> planned_cache;
    std::vector<Live::Emitter::CachedFloat> planned_float_cache;

    // Conditional branches of the function in order, and whether their delay slot runs before the
    // comparison (delay_slots.cpp). The core's calls are matched to them one by one.
    struct PlannedBranch {
        uint32_t rs;
        uint32_t rt;
        uint16_t imm16;
        bool run_slot_first;
    };
    std::vector<PlannedBranch> planned_branches;
    size_t next_planned_branch = 0;
    bool branches_in_step = true;
    // A branch whose delay slot runs first: its comparison waits for the goto (Collecting, counting
    // the slot's operations), then the core's second copy of the slot is dropped (Skipping).
    enum class SlotFirst : uint8_t { None, Collecting, Skipping };
    SlotFirst slot_first = SlotFirst::None;
    Live::Location slot_first_a;
    Live::Location slot_first_b;
    Live::Compare slot_first_cond = Live::Compare::Equal;
    size_t slot_operations = 0;
    bool planned_light_frame = false;
};

} // namespace Recompiler
