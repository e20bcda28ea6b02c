/*
 * Turns the demo-1 traces into comma-separated lines in two streams, target and projectile, that
 * share one writer. The writer prints a stream's column header ahead of its first row, numbers the
 * rows and raises the counters that callers test against their limits. Visibility rows and the
 * random-number hooks feed the target stream; those hooks run the game's routine whether or not a
 * row follows.
 */
#include "game/diagnostics/demo1_rows.h"

#include <atomic>
#include <cstring>

#include "game/diagnostics/attract_gate.h"
#include "game/diagnostics/demo1_snapshots.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/switchboard.h"
#include "game/diagnostics/trace_line.h"

namespace velto_diag {

namespace {

constexpr uint32_t kRandomWord = 0x8012C7F0; // the game's random state
// Index 0 returns its result in gpr 2 and index 1 in fpr 0; g_rng and the `which` argument use the
// same index.
constexpr uint32_t kRngAddresses[2] = {0x800DC090, 0x800DC0C0};
// Must match write_row field for field: 13 leading columns, then the twelve snapshot words in hex
// and the same twelve as floats.
constexpr const char* kColumns =
    "ev,ph,tick,seq,post,consumed,obj,a0,a1,a2,a3,v0,vmask,w0,w1,w2,w3,w4,w5,w6,w7,w8,w9,"
    "w10,w11,f0,f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f11";

// rows and tick refer to the shared Demo1Counters, so a change on either side shows on the other;
// seq belongs to the stream and starts at 1.
struct RowKind {
    const char* tag;
    int32_t& rows;
    uint64_t& tick;
    bool header_printed = false;
    uint64_t seq = 0;
};
RowKind g_target{"demo1-tgt", demo1_counters().target_rows, demo1_counters().target_tick};
RowKind g_projectile{"demo1-proj", demo1_counters().projectile_rows, demo1_counters().projectile_tick};
uint32_t g_extra_row_seq = 0; // shared by the extra rows of the demo-1 traces
uint32_t g_frustum_calls = 0; // calls of the object frustum hook (guest thread only)
std::atomic<GuestFunction*> g_rng[2] = {};

void write_row(RowKind& kind, const uint8_t* rdram, const char* ev, const char* ph, int32_t post, int32_t obj,
               const uint32_t values[5], Demo1Snapshot s) {
    if (!kind.header_printed) {
        kind.header_printed = true;
        TraceLine().add("[%s-header] %s\n", kind.tag, kColumns).write(false);
    }
    kind.rows++;
    // Replaces w11 in the local copy of the snapshot. Only the exact phase "mark" is exempt, so an
    // alias row, whose phase is "mark2", gets the word too.
    if (std::strcmp(ph, "mark") != 0 && rdram != nullptr) {
        s.w[11] = checked_guest_word(rdram, kGsWord);
    }
    TraceLine line;
    // The consumed column is post - 1: position 306 prints 306,305.
    line.add("[%s] %s,%s,%llu,%llu,%d,%d,%d,%08x,%08x,%08x,%08x,%08x,%x", kind.tag, ev, ph,
             static_cast<unsigned long long>(kind.tick), static_cast<unsigned long long>(++kind.seq), post,
             post - 1, obj, values[0], values[1], values[2], values[3], values[4], s.vmask);
    for (uint32_t w : s.w) {
        line.add(",%08x", w);
    }
    for (uint32_t w : s.w) {
        // Nine significant digits are enough to recover a 32-bit float exactly; 0x42180000 prints
        // as 38.
        line.add(",%.9g", double(float_of(w)));
    }
    line.add("\n").write(false);
}

// The distance from a fixed function stays the same wherever the program is loaded, unlike the raw
// address. A site below the anchor wraps: 16 bytes before it gives fffffff0.
uint32_t call_site_token(const void* return_address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(return_address) -
                                 reinterpret_cast<uintptr_t>(&diag_address_anchor));
}

} // namespace

Demo1Counters& demo1_counters() {
    // Built on first use, so the stream globals above can bind references to it during their own
    // initialization.
    static Demo1Counters counters;
    return counters;
}

bool demo1_target_kept() {
    // Read once and kept, so switching it later has no effect on a running process.
    static const bool on = diag_demo1_target_enabled();
    return on;
}

void diag_note_frustum_call() {
    if (demo1_target_kept()) {
        g_frustum_calls++;
    }
}

bool demo1_projectile_kept() {
    static const bool on = diag_demo1_projectile_enabled();
    return on;
}

// Empty on purpose of its use: only its address matters, as the zero point of call_site_token.
void diag_address_anchor() {}

void diag_write_demo1_target_row(const uint8_t* rdram, const char* ev, const char* ph, int32_t post,
                                 uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t v0,
                                 Demo1Snapshot snapshot) {
    const uint32_t values[5] = {a0, a1, a2, a3, v0};
    write_row(g_target, rdram, ev, ph, post, -1, values, snapshot);
}

void diag_write_demo1_visibility_row(const uint8_t* rdram, const char* ev, const char* ph, uint32_t a0,
                                     uint32_t a1, uint32_t a2, uint32_t a3, uint32_t v0, uint32_t object) {
    constexpr int kMostRows = 100;
    static int rows = 0; // both hooks together; guest threads run one at a time
    if (!demo1_target_kept() || rdram == nullptr || rows >= kMostRows) {
        return;
    }
    const DemoWords words = read_demo_words(rdram);
    if (words.mode != 5 || words.stage != 0 || words.sub != 0 || words.position < 79 || words.position > 84) {
        return;
    }
    // Counted only after the window test, so calls at other positions use up none of the 100.
    rows++;
    Demo1Snapshot snapshot;
    diag_snapshot_guest_object(snapshot, rdram, object);
    diag_write_demo1_target_row(rdram, ev, ph, words.position, a0, a1, a2, a3, v0, snapshot);
}

void diag_write_demo1_projectile_row(const uint8_t* rdram, const char* ev, const char* ph, int32_t post,
                                     int32_t obj, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                     uint32_t v0, Demo1Snapshot snapshot) {
    const uint32_t values[5] = {a0, a1, a2, a3, v0};
    write_row(g_projectile, rdram, ev, ph, post, obj, values, snapshot);
}

void diag_trace_demo1_rng_call(uint8_t* rdram, GuestCpuContext* ctx, int which, uint32_t token) {
    bool armed = false;
    int32_t position = 0;
    uint32_t before = 0;
    if (demo1_target_kept() && rdram != nullptr) {
        const DemoWords words = read_demo_words(rdram);
        position = words.position;
        // Decided before the routine runs, as is the position printed; rng_rows from 0 to 299
        // passes, which gives at most 300 rows.
        armed = words.mode == 5 && words.stage == 0 && words.sub == 0 && position > 0 && position < 357 &&
                position >= 79 && position <= 84 && demo1_counters().rng_rows <= 299;
        // Has to be read ahead of the call, which may advance the random state.
        before = checked_guest_word(rdram, kRandomWord);
    }
    if (GuestFunction* routine = g_rng[which != 0 ? 1 : 0].load(std::memory_order_relaxed)) {
        routine(rdram, ctx);
    }
    if (!armed) {
        return;
    }
    demo1_counters().rng_rows++;
    const uint32_t after = checked_guest_word(rdram, kRandomWord);
    Demo1Snapshot s;
    s.w[0] = ++g_extra_row_seq;
    s.w[1] = g_frustum_calls;
    s.w[2] = 0; // the outer call site (and kind, a3): no hook of the plan opens an outer call
    // The product wraps at 32 bits: from a state of 0, one step gives 1013904223. Any other
    // change, or none, prints 0.
    s.w[3] = after == before * 1664525u + 1013904223u ? 1 : 0; // one step of the game's generator
    s.vmask = 1;
    const uint32_t result =
        which != 0 ? static_cast<uint32_t>(ctx->fpr[0]) : static_cast<uint32_t>(ctx->gpr[2]);
    diag_write_demo1_target_row(rdram, "rngcall", which != 0 ? "dc0c0" : "dc090", position, before, after,
                                token, 0, result, s);
    g_target.rows--; // these rows do not count against the target rows' bound
}

void diag_trace_rng_call_1(uint8_t* rdram, GuestCpuContext* ctx) {
    // The return address must be taken in the hook itself; inside the shared function it would
    // point back into this hook.
    diag_trace_demo1_rng_call(rdram, ctx, 1, call_site_token(__builtin_return_address(0)));
}

void diag_trace_rng_call_0(uint8_t* rdram, GuestCpuContext* ctx) {
    diag_trace_demo1_rng_call(rdram, ctx, 0, call_site_token(__builtin_return_address(0)));
}

void register_demo1_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                          GuestFunction* (*translated_at)(uint32_t address)) {
    for (int i = 0; i < 2; i++) {
        g_rng[i].store(translated_at(kRngAddresses[i]), std::memory_order_relaxed);
    }
    set_hook("diag_trace_rng_call_1", diag_trace_rng_call_1);
    set_hook("diag_trace_rng_call_0", diag_trace_rng_call_0);
}

} // namespace velto_diag
