// What the demo-1 hooks keep between calls for the demo-1 rows to read: the traced sweep's depth and
// subject, the tracked eggs, the target found and the target hooks' counts, the pending post update, and
// the last traced call of the candidate list's first-entry routine. All of it starts at zero and lives for
// the process; it is touched only from the guest thread that makes the game call.
#pragma once

#include <cstdint>

namespace velto_diag {

struct Demo1Tracked {
    uint32_t address = 0;
    uint32_t first_word = 0;
};

struct Demo1State {
    // The traced sweep at 0x800CD820: above zero while it runs at position 354 or 355 over a tracked egg.
    int32_t sweep_depth = 0;
    uint32_t sweep_object = 0;
    // The eggs the fire routine returned, up to 8.
    Demo1Tracked tracked[8];
    int32_t tracked_count = 0;
    int32_t untracked_rows = 0; // rows written for eggs not in the list, at most 64
    uint32_t alias_count = 0;
    uint32_t last_projectile_word = 0; // the first word of the egg the sweep met last
    // The target: the first object of kind 1649 the object lookup met, and where.
    uint32_t target = 0;
    int32_t target_position = 0;
    uint32_t candidates[8] = {};
    uint32_t candidate_count = 0;
    uint32_t ambiguous = 0;
    uint32_t inside_calls = 0; // calls of 0x80100368 straight from the marked 0x800FF62C frame
    uint32_t lookup_misses = 0;
    uint32_t matches = 0;
    uint32_t pre_updates = 0;
    uint32_t post_misses = 0;
    bool post_pending = false;
    int32_t post_position = 0;
    // The a0 and result of the last traced call of 0x800E9E88.
    uint32_t list_a0 = 0;
    uint32_t list_base = 0;
};

inline Demo1State& demo1_state() {
    static Demo1State state;
    return state;
}

} // namespace velto_diag
