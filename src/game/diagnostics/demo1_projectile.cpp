/*
 * Wraps five game routines so that calls inside the demo window leave an enter row before and a
 * leave row after, while the routine itself is passed through once on each path. The fire hook is
 * what puts eggs into the list held in Demo1State; the update, move and sweep hooks and the frame
 * poll look them up there, so those stay quiet until a fire has been traced. Registration has to
 * fill the routine slots before the hooks run. The writers in demo1_rows count the rows, and that
 * count feeds back here as the limit.
 */
#include "game/diagnostics/demo1_projectile.h"

#include <atomic>

#include "game/diagnostics/attract_gate.h"
#include "game/diagnostics/demo1_snapshots.h"
#include "game/diagnostics/demo1_state.h"
#include "game/diagnostics/guest_reads.h"

namespace velto_diag {

namespace {

// The values index both kAddresses and g_routine, so the order here and there must stay the same;
// kRoutines is the array size.
enum Routine { kSetup, kFire, kUpdate, kMove, kSweep, kRoutines };
constexpr uint32_t kAddresses[kRoutines] = {0x80084A60, 0x800871F0, 0x8008A3C0, 0x8008A480, 0x800CD820};
std::atomic<GuestFunction*> g_routine[kRoutines] = {};

// The hooks take no entry out, so once eight eggs are held, the fire leave row of a further
// unknown egg carries obj -1.
constexpr int kMaxTracked = 8;
// Counts permitted calls, not rows: each permit covers an enter and a leave row, so 64 permits
// give up to 128 rows.
constexpr int32_t kUntrackedRowLimit = 64;
constexpr int32_t kProjectileRowLimit = 600;
constexpr uint32_t kSweepRadius = 0x42180000; // 38.0f, the radius of the sweeps traced

// Both marks are written once per process: if the window comes round again, the frame hook adds
// poll rows but no second START or FINISH.
bool g_window_started = false;
bool g_window_finished = false;

// Arguments a0 to a3 sit in gpr 4 to 7, so n runs from 0 to 3; a routine's result is in gpr 2.
uint32_t arg(const GuestCpuContext* ctx, int n) {
    return static_cast<uint32_t>(ctx->gpr[4 + n]);
}

// An empty slot makes this a no-op that leaves the registers as they were, so the game's routine
// is then skipped.
void run(Routine r, uint8_t* rdram, GuestCpuContext* ctx) {
    if (GuestFunction* routine = g_routine[r].load(std::memory_order_relaxed)) {
        routine(rdram, ctx);
    }
}

bool in_window(const DemoWords& w) {
    return w.mode == 5 && w.stage == 0 && w.sub == 0 && w.position >= 306 && w.position <= 390;
}

// The demo window: its demo position, or -1 outside it.
int32_t window_tick(const uint8_t* rdram) {
    // With the row limit folded in here, reaching 600 rows makes the hooks act as if outside the
    // window, and fire stops adding eggs too. A call that starts at row 599 still writes both its
    // rows.
    if (rdram == nullptr || diag_demo1_projectile_rows() >= kProjectileRowLimit) {
        return -1;
    }
    const DemoWords w = read_demo_words(rdram);
    return in_window(w) ? w.position : -1;
}

// Rows for an egg not in the list: only while one is and the untracked rows allow (their count grows).
bool untracked_allowed() {
    // A true result uses up a permit, so callers test obj < 0 first and tracked eggs cost none.
    Demo1State& state = demo1_state();
    if (state.tracked_count == 0 || state.untracked_rows >= kUntrackedRowLimit) {
        return false;
    }
    state.untracked_rows++;
    return true;
}

// On leave rows ctx is the copy taken at entry, because the routine may have overwritten its
// argument registers; v0 therefore comes separately from the live record.
void row(const uint8_t* rdram, const char* ev, const char* ph, int32_t tick, int obj,
         const GuestCpuContext* ctx, uint32_t v0, const Demo1Snapshot& s) {
    diag_write_demo1_projectile_row(rdram, ev, ph, tick, obj, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2),
                                    arg(ctx, 3), v0, s);
}

Demo1Snapshot snapshot_of(const uint8_t* rdram, uint32_t address) {
    Demo1Snapshot s;
    diag_snapshot_guest_object(s, rdram, address);
    return s;
}

// Update and move: rows for a tracked egg, and for an untracked one while any is tracked and the
// untracked rows allow.
void trace_tracked(Routine r, const char* ev, uint8_t* rdram, GuestCpuContext* ctx) {
    const int32_t tick = window_tick(rdram);
    const uint32_t egg = arg(ctx, 0);
    int obj = -1;
    if (tick >= 0) {
        // May itself write an alias row, which then comes ahead of this call's enter row.
        obj = diag_track_demo1_projectile_alias(rdram, egg, tick);
    }
    if (tick < 0 || (obj < 0 && !untracked_allowed())) {
        run(r, rdram, ctx);
        return;
    }
    const GuestCpuContext args = *ctx;
    row(rdram, ev, "enter", tick, obj, &args, 0, snapshot_of(rdram, egg));
    run(r, rdram, ctx);
    row(rdram, ev, "leave", tick, obj, &args, static_cast<uint32_t>(ctx->gpr[2]), snapshot_of(rdram, egg));
}

} // namespace

int diag_track_demo1_projectile_alias(const uint8_t* rdram, uint32_t address, int32_t post) {
    Demo1State& state = demo1_state();
    const uint32_t id = rdram != nullptr ? guest_word_or(rdram, address) : 0;
    if (state.tracked_count == 0) {
        return -1;
    }
    for (int i = 0; i < state.tracked_count; i++) {
        // The address alone decides here, whatever its first word holds now; the search by first
        // word runs only when no address matches.
        if (state.tracked[i].address == address) {
            return i;
        }
    }
    // Zero identifies no egg, and it is also the id a null rdram yields.
    if (id == 0) {
        return -1;
    }
    for (int i = 0; i < state.tracked_count; i++) {
        if (state.tracked[i].first_word == id) {
            state.alias_count++;
            Demo1Snapshot s;
            diag_snapshot_guest_object(s, rdram, address);
            s.vmask |= 8;
            // Written before the entry moves, since a1 needs the old address: an egg known at A
            // and met at B gives a0 = B, a1 = A, a2 = B.
            diag_write_demo1_projectile_row(rdram, "alias", "mark2", post, i, address,
                                            state.tracked[i].address, address, 0, 0, s);
            state.tracked[i].address = address;
            return i;
        }
    }
    return -1;
}

void diag_demo1_projectile_frame(const uint8_t* rdram) {
    if (!demo1_projectile_kept() || rdram == nullptr) {
        return;
    }
    // Advances on each frame while the switch is on, also outside the window, and fills the tick
    // column; the demo position goes to post.
    demo1_counters().projectile_tick++;
    const Demo1State& state = demo1_state();
    const DemoWords w = read_demo_words(rdram);
    if (in_window(w)) {
        if (!g_window_started) {
            g_window_started = true;
            diag_write_demo1_projectile_row(rdram, "START", "mark", w.position, -1, 0, 0, 0, 0, 0, {});
        }
        // The limit is tested again per egg because each adds a row: at 598 rows with three eggs,
        // two are polled.
        for (int i = 0; i < state.tracked_count && diag_demo1_projectile_rows() < kProjectileRowLimit; i++) {
            Demo1Snapshot s;
            diag_snapshot_guest_object(s, rdram, state.tracked[i].address);
            diag_write_demo1_projectile_row(rdram, "objpoll", "entry", w.position, i,
                                            state.tracked[i].address, 0, 0, 0, 0, s);
        }
    } else if (g_window_started && !g_window_finished) {
        g_window_finished = true;
        Demo1Snapshot s;
        // Read before the FINISH row is written, so the total leaves that row out.
        s.w[0] = static_cast<uint32_t>(diag_demo1_projectile_rows());
        s.w[2] = state.alias_count;
        s.w[3] = state.last_projectile_word;
        diag_write_demo1_projectile_row(rdram, "FINISH", "mark", w.position, -1, 0, 0, 0, 0, 0, s);
    }
}

void diag_trace_egg_setup(uint8_t* rdram, GuestCpuContext* ctx) {
    const int32_t tick = window_tick(rdram);
    const uint32_t owner = arg(ctx, 0);
    // The tick test must come first: it is negative for a null rdram, which keeps the player word
    // from being read through it.
    if (tick < 0 || owner != checked_guest_word(rdram, kPlayerWord)) {
        run(kSetup, rdram, ctx);
        return;
    }
    const GuestCpuContext args = *ctx;
    Demo1Snapshot s;
    diag_snapshot_demo1_projectile(s, rdram, owner);
    row(rdram, "baeggsetup5", "enter", tick, -1, &args, 0, s);
    run(kSetup, rdram, ctx);
    diag_snapshot_demo1_projectile(s, rdram, owner);
    row(rdram, "baeggsetup5", "leave", tick, -1, &args, static_cast<uint32_t>(ctx->gpr[2]), s);
}

void diag_trace_egg_fire(uint8_t* rdram, GuestCpuContext* ctx) {
    const int32_t tick = window_tick(rdram);
    if (tick < 0) {
        run(kFire, rdram, ctx);
        return;
    }
    // The three vectors the fire routine reads, 12 bytes each; bit n of vmask says a(n+1) was readable.
    Demo1Snapshot in;
    for (int n = 0; n < 3; n++) {
        const uint32_t at = arg(ctx, 1 + n);
        // Testing the first and last word covers the 12 bytes. Vector n fills w[3n] to w[3n+2], so
        // a2 + 8 lands in w[5], and three readable vectors give vmask 7.
        if (is_guest_word(at) && is_guest_word(at + 8)) {
            for (int i = 0; i < 3; i++) {
                in.w[3 * n + i] = checked_guest_word(rdram, at + 4 * i);
            }
            in.vmask |= 1u << n;
        }
    }
    const GuestCpuContext args = *ctx;
    row(rdram, "cheggfire2", "enter", tick, -1, &args, 0, in);
    run(kFire, rdram, ctx);
    const uint32_t egg = static_cast<uint32_t>(ctx->gpr[2]);
    // Looked up before adding, so an egg already listed by address or first word keeps its index
    // instead of taking a second entry.
    int obj = diag_track_demo1_projectile_alias(rdram, egg, tick);
    Demo1State& state = demo1_state();
    if (obj < 0 && is_guest_word(egg) && state.tracked_count < kMaxTracked) {
        state.tracked[state.tracked_count] = {egg, checked_guest_word(rdram, egg)};
        obj = state.tracked_count++;
    }
    row(rdram, "cheggfire2", "leave", tick, obj, &args, egg, snapshot_of(rdram, egg));
}

void diag_trace_egg_update(uint8_t* rdram, GuestCpuContext* ctx) {
    trace_tracked(kUpdate, "suegg9", rdram, ctx);
}

void diag_trace_egg_move(uint8_t* rdram, GuestCpuContext* ctx) {
    trace_tracked(kMove, "sueggmove9", rdram, ctx);
}

void diag_trace_sweep(uint8_t* rdram, GuestCpuContext* ctx) {
    const int32_t tick = window_tick(rdram);
    Demo1State& state = demo1_state();
    // The radius is compared as raw float bits, so only exactly 38.0f passes.
    if (tick < 0 || arg(ctx, 3) != kSweepRadius || state.tracked_count == 0) {
        run(kSweep, rdram, ctx);
        return;
    }
    const uint32_t subject = arg(ctx, 0), at = arg(ctx, 2);
    int obj = -1;
    for (int i = 0; i < state.tracked_count && obj < 0; i++) {
        // A sweep belongs to an egg when a0 equals the egg's recorded first word or a2 points 4
        // bytes into it: an egg at 0x80200000 matches a2 = 0x80200004. The first match wins.
        if (state.tracked[i].first_word == subject || state.tracked[i].address + 4 == at) {
            obj = i;
        }
    }
    if (obj < 0 && !untracked_allowed()) {
        run(kSweep, rdram, ctx);
        return;
    }
    // The two vectors the sweep runs between, 12 bytes each (bits 1 and 2).
    Demo1Snapshot in;
    for (int n = 0; n < 2; n++) {
        const uint32_t from = arg(ctx, 1 + n);
        if (is_guest_word(from)) {
            for (int i = 0; i < 3; i++) {
                in.w[3 * n + i] = guest_word_or(rdram, from + 4 * static_cast<uint32_t>(i));
            }
            in.vmask |= 1u << n;
        }
    }
    state.last_projectile_word = guest_word_or(rdram, subject);
    const GuestCpuContext args = *ctx;
    row(rdram, "sweep800CD820", "enter", tick, obj, &args, 0, in);
    // Decided once before the call, so the depth raised ahead of the routine is lowered after it
    // by the same test.
    const bool nested = obj >= 0 && (tick == 354 || tick == 355);
    if (nested) {
        state.sweep_object = subject;
        state.sweep_depth++;
    }
    run(kSweep, rdram, ctx);
    if (nested) {
        state.sweep_depth--;
    }
    // What the sweep met: whether it is player 1, its words at +0x10 and +0x28, its halfwords at +0x14 and
    // +0x18.
    const uint32_t hit = static_cast<uint32_t>(ctx->gpr[2]);
    Demo1Snapshot out;
    // A zero result means there is nothing to read; without the test the offsets would be taken
    // from address 0.
    if (hit != 0) {
        out.w[0] = hit == guest_word_or(rdram, kPlayerWord) ? 1 : 0;
        out.w[1] = guest_word_or(rdram, hit + 0x10);
        out.w[2] = guest_word_or(rdram, hit + 0x28);
        out.w[3] = guest_half_or(rdram, hit + 0x14);
        out.w[4] = guest_half_or(rdram, hit + 0x18);
        out.vmask = is_guest_word(hit) ? 1 : 0;
    }
    row(rdram, "sweep800CD820", "leave", tick, obj, &args, hit, out);
}

void register_demo1_projectile_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                                     GuestFunction* (*translated_at)(uint32_t address)) {
    // The slots are filled before the hooks are entered; in the other order a call in between
    // would find a null slot and drop the game's routine.
    for (int r = 0; r < kRoutines; r++) {
        g_routine[r].store(translated_at(kAddresses[r]), std::memory_order_relaxed);
    }
    set_hook("diag_trace_egg_setup", diag_trace_egg_setup);
    set_hook("diag_trace_egg_fire", diag_trace_egg_fire);
    set_hook("diag_trace_egg_update", diag_trace_egg_update);
    set_hook("diag_trace_egg_move", diag_trace_egg_move);
    set_hook("diag_trace_sweep", diag_trace_sweep);
}

} // namespace velto_diag
