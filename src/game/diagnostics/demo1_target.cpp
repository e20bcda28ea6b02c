/*
 * Follows one game object through demo 1 and dumps its actor slot around the game's updates of it.
 * The object lookup hook picks the target, and until then the other hooks do little more than pass
 * their calls on. The caller hook leaves a stack-pointer mark; the update hook compares its own
 * stack pointer with it, dumps the slot on a match and sets a pending flag. The next update from
 * that frame, or the next frame entry, settles the flag with the post dump. Progress lives in the
 * shared demo-1 state, while the mark belongs to its thread.
 */
#include "game/diagnostics/demo1_target.h"

#include <atomic>

#include "game/diagnostics/attract_gate.h"
#include "game/diagnostics/demo1_rows.h"
#include "game/diagnostics/demo1_snapshots.h"
#include "game/diagnostics/demo1_state.h"
#include "game/diagnostics/demo1_traced_call.h"
#include "game/diagnostics/guest_reads.h"

namespace velto_diag {

namespace {

constexpr uint32_t kActorArrayWord = 0x80136EE0; // header: element size, first element, end
constexpr uint32_t kRandomWord = 0x8012C7F0;
constexpr uint32_t kTargetKind = 1649;
constexpr uint32_t kCallerFrame = 88; // the update caller's frame at 0x800FF62C
// Tested before a dump, not before each row: a pre dump that starts at 499 rows still writes its
// four. Post, miss and finish rows are written without this test.
constexpr int32_t kTargetRowLimit = 500;
constexpr uint32_t kPreUpdateLimit = 10; // a pre dump costs 8 of the 80 the pre rows may use
constexpr uint32_t kMaxAmbiguous = 8;

// The order indexes both kAddresses and g_routine, and kRoutines is their size.
enum Routine { kMarker, kUpdate, kRoutines };
constexpr uint32_t kAddresses[kRoutines] = {0x800FF62C, 0x80100368};
std::atomic<GuestFunction*> g_routine[kRoutines] = {};

// The marked update caller of this thread: set, and its frame's stack pointer.
struct Marker {
    bool set = false;
    uint32_t sp = 0;
};
thread_local Marker t_marker;

// Recorded positions are above 0, so -1 lets the first one through.
int32_t g_last_record_position = -1;
bool g_finished = false;

void run(GuestFunction* f, uint8_t* rdram, GuestCpuContext* ctx) {
    // A routine without a translation is skipped, and the hook then returns with the guest
    // registers as they were.
    if (f != nullptr) {
        f(rdram, ctx);
    }
}

uint32_t reg(const GuestCpuContext* ctx, int n) {
    return static_cast<uint32_t>(ctx->gpr[n]);
}

bool in_demo1(const DemoWords& w) {
    return w.mode == 5 && w.stage == 0 && w.sub == 0;
}

// A pending post update: the slot after the update, or a miss when the target has no slot any more.
void resolve_post(const uint8_t* rdram) {
    Demo1State& state = demo1_state();
    if (!state.post_pending) {
        return;
    }
    // Cleared before either outcome, so one pre dump gets at most one post dump or one miss. Both
    // carry the position of the pre dump, not the current one, which lets the rows be paired.
    state.post_pending = false;
    if (const uint32_t slot = diag_find_demo1_target(rdram, state.target)) {
        diag_trace_demo1_target_update(rdram, "post", state.post_position, slot, state.target, 0, 2);
        return;
    }
    state.post_misses++;
    Demo1Snapshot s;
    s.w[10] = state.target;
    diag_write_demo1_target_row(rdram, "updrec", "postmiss", state.post_position, 0, 0,
                                guest_word_or(rdram, kRandomWord), 0, 2, s);
}

// An id of the target's kind seen by the object lookup: the first becomes the target.
void note_candidate(const uint8_t* rdram, uint32_t id) {
    Demo1State& state = demo1_state();
    // The kind must match and bit 0 of the flags must be set; an id refused now is tested again at
    // its next lookup, as nothing is stored for it.
    if (!is_guest_word(id) || guest_half_or(rdram, id + 0x14) != kTargetKind ||
        (guest_half_or(rdram, id + 0x18) & 1) == 0) {
        return;
    }
    for (uint32_t i = 0; i < state.candidate_count; i++) {
        if (state.candidates[i] == id) {
            return;
        }
    }
    // A ninth distinct id is neither stored nor written; the first eight stay for the life of the
    // process.
    if (state.candidate_count >= 8) {
        return;
    }
    state.candidates[state.candidate_count++] = id;
    const int32_t position = read_demo_words(rdram).position;
    Demo1Snapshot s;
    diag_snapshot_guest_object(s, rdram, id);
    if (state.target == 0) {
        state.target = id;
        state.target_position = position;
        diag_write_demo1_target_row(rdram, "tgtfound", "mark2", position, id, state.candidate_count, 0, 0, 0,
                                    s);
    } else if (state.ambiguous < kMaxAmbiguous) {
        state.ambiguous++;
        diag_write_demo1_target_row(rdram, "tgtambig", "mark2", position, id, state.candidate_count,
                                    state.target, 0, 0, s);
    }
}

} // namespace

bool diag_read_demo1_target_slot(const uint8_t* rdram, uint32_t object, uint32_t& first, uint32_t& size,
                                 uint32_t& index, uint32_t& slot) {
    // Values computed before a failure stay in the outputs, so the caller's row can still show how
    // far the lookup came.
    first = size = index = slot = 0;
    const uint32_t header = guest_word_or(rdram, kActorArrayWord);
    if (!is_guest_word(header) || !is_guest_word(object)) {
        return false;
    }
    size = checked_guest_word(rdram, header);
    first = guest_word_or(rdram, header + 4);
    // The low five bits are dropped: a halfword of 0x0065 gives index 3, and with elements of
    // 0x100 bytes from 0x80200000 the slot is 0x80200300.
    index = guest_half_or(rdram, object + 0x1A) >> 5;
    slot = first + index * size;
    return size != 0 && (slot & 3) == 0 && is_guest_word(slot);
}

uint32_t diag_find_demo1_target(const uint8_t* rdram, uint32_t object) {
    const uint32_t header = guest_word_or(rdram, kActorArrayWord);
    // The kind is read again on each call, so an object that has since become another kind counts
    // as having no slot, which turns a pending post dump into a miss.
    if (object == 0 || !is_guest_word(object) || !is_guest_word(header) ||
        guest_half_or(rdram, object + 0x14) != kTargetKind) {
        return 0;
    }
    const uint32_t size = checked_guest_word(rdram, header), first = guest_word_or(rdram, header + 4);
    if (size == 0 || first == 0) {
        return 0;
    }
    const uint32_t slot = first + (guest_half_or(rdram, object + 0x1A) >> 5) * size;
    return is_guest_word(slot) ? slot : 0;
}

void diag_trace_demo1_target_update(const uint8_t* rdram, const char* phase, int32_t post, uint32_t slot,
                                    uint32_t value, uint32_t c, uint32_t d) {
    // Read once, so the four rows of a dump show the same random word.
    const uint32_t random = guest_word_or(rdram, kRandomWord);
    for (uint32_t r = 0; r < 4; r++) {
        Demo1Snapshot s;
        const uint32_t words = r < 3 ? 10 : 9;
        for (uint32_t i = 0; i < words; i++) {
            // Rows are 40 bytes apart: the last starts at offset 120 and its ninth word is at 152,
            // so the dump covers 156 bytes.
            s.w[i] = guest_word_or(rdram, slot + 40 * r + 4 * i);
        }
        s.w[10] = value;
        s.vmask = 1;
        diag_write_demo1_target_row(rdram, "updrec", phase, post, slot, r, random, c, d, s);
    }
}

void diag_demo1_target_frame(const uint8_t* rdram) {
    if (!demo1_target_kept() || rdram == nullptr) {
        return;
    }
    Demo1Counters& counters = demo1_counters();
    Demo1State& state = demo1_state();
    counters.target_tick++;
    // Settled before this frame's own row, so the result of the last update comes ahead of the new
    // "tgtrec" row.
    resolve_post(rdram);
    if (state.target == 0) {
        return;
    }
    const DemoWords w = read_demo_words(rdram);
    if (in_demo1(w) && w.position > 0 && w.position < 357) {
        // Several frame entries can fall on one position; the first writes the row and the rest
        // return here.
        if (w.position == g_last_record_position || counters.target_rows > kTargetRowLimit - 1) {
            return;
        }
        g_last_record_position = w.position;
        uint32_t first = 0, size = 0, index = 0, slot = 0;
        Demo1Snapshot s;
        // When the slot fails, the row is still written, with a zero snapshot and whatever index,
        // first and size were found.
        if (diag_read_demo1_target_slot(rdram, state.target, first, size, index, slot)) {
            for (uint32_t i = 0; i < 8; i++) {
                s.w[i] = guest_word_or(rdram, slot + 4 + 4 * i);
            }
            s.w[8] = guest_word_or(rdram, slot + 0x28);
            s.w[9] = guest_word_or(rdram, slot + 0x6C);
            s.w[10] = guest_word_or(rdram, slot + 0x70);
            s.vmask = 1;
        }
        diag_write_demo1_target_row(rdram, "tgtrec", "entry", w.position, slot, index, first, size,
                                    state.target, s);
    } else if (!g_finished && w.position >= 357) {
        // Position alone leads here, whichever demo is running, and the flag keeps the mark to one
        // per process.
        g_finished = true;
        Demo1Snapshot s;
        // Taken before the finish row is written, so the row count in w[0] does not include it.
        const uint32_t values[9] = {static_cast<uint32_t>(counters.target_rows),
                                    static_cast<uint32_t>(state.target_position),
                                    state.ambiguous,
                                    state.candidate_count,
                                    state.inside_calls,
                                    state.lookup_misses,
                                    state.matches,
                                    state.pre_updates,
                                    state.post_misses};
        for (int i = 0; i < 9; i++) {
            s.w[i] = values[i];
        }
        diag_write_demo1_target_row(rdram, "tgtfinish", "mark", w.position, 0, 0, 0, 0, 0, s);
    }
}

void diag_mark_target_update_caller(uint8_t* rdram, GuestCpuContext* ctx) {
    // The earlier mark is put back after the call, so a nested call of the caller leaves the outer
    // one's mark intact.
    const Marker saved = t_marker;
    // With sp at 0x80300100 on entry the mark is 0x803000A8, the value sp has once the routine has
    // opened its 88-byte frame. A call made from deeper down arrives with a lower sp and does not
    // match.
    t_marker = {true, reg(ctx, 29) - kCallerFrame};
    run(g_routine[kMarker].load(std::memory_order_relaxed), rdram, ctx);
    t_marker = saved;
}

void diag_trace_target_update(uint8_t* rdram, GuestCpuContext* ctx) {
    Demo1State& state = demo1_state();
    if (rdram != nullptr && state.target != 0 && t_marker.set && reg(ctx, 29) == t_marker.sp) {
        // Counted at any position, before the window of 80 to 86 is tested.
        state.inside_calls++;
        // This must come before a new pre dump, which would overwrite the pending position. The
        // post dump therefore shows the slot as it stands at this next call, not at the moment the
        // update returned.
        resolve_post(rdram);
        const DemoWords w = read_demo_words(rdram);
        if (in_demo1(w) && w.position >= 80 && w.position <= 86) {
            const uint32_t slot = diag_find_demo1_target(rdram, state.target);
            if (slot == 0) {
                state.lookup_misses++;
            } else if (reg(ctx, 4) == slot) {
                // The same caller may update other slots too; those calls pass through without a
                // dump.
                state.matches++;
                if (state.pre_updates < kPreUpdateLimit && demo1_counters().target_rows < kTargetRowLimit) {
                    state.pre_updates++;
                    diag_trace_demo1_target_update(rdram, "pre", w.position, slot, state.target, 0, 1);
                    state.post_pending = true;
                    state.post_position = w.position;
                }
            }
        }
    }
    // Outside all the tests, so the game's update runs once whether or not anything was traced.
    run(g_routine[kUpdate].load(std::memory_order_relaxed), rdram, ctx);
}

void diag_trace_object_lookup(uint8_t* rdram, GuestCpuContext* ctx) {
    if (demo1_target_kept() && rdram != nullptr && demo1_counters().target_rows < kTargetRowLimit) {
        // Noted before the routine runs, while a0 still holds the id it was called with.
        note_candidate(rdram, reg(ctx, 4));
    }
    // The translation for kind 9 comes from the nested-call table, so register_demo1_nested_hooks
    // must have filled it; the loop in the registration below binds the other two routines.
    diag_demo1_traced_call(rdram, ctx, 9, demo1_kind_translation(9));
}

void register_demo1_target_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                                 GuestFunction* (*translated_at)(uint32_t address)) {
    for (int r = 0; r < kRoutines; r++) {
        g_routine[r].store(translated_at(kAddresses[r]), std::memory_order_relaxed);
    }
    set_hook("diag_mark_target_update_caller", diag_mark_target_update_caller);
    set_hook("diag_trace_target_update", diag_trace_target_update);
    set_hook("diag_trace_object_lookup", diag_trace_object_lookup);
}

} // namespace velto_diag
