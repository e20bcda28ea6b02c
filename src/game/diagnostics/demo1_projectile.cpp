#include "game/diagnostics/demo1_projectile.h"

#include <atomic>

#include "game/diagnostics/attract_gate.h"
#include "game/diagnostics/guest_reads.h"

namespace velto_diag {

namespace {

enum Routine { kSetup, kFire, kUpdate, kMove, kRoutines };
constexpr uint32_t kAddresses[kRoutines] = {0x80084A60, 0x800871F0, 0x8008A3C0, 0x8008A480};
std::atomic<GuestFunction*> g_routine[kRoutines] = {};

constexpr int kMaxTracked = 8;
constexpr int32_t kUntrackedRowLimit = 64;
constexpr int32_t kProjectileRowLimit = 600;

struct Tracked {
    uint32_t address;
    uint32_t first_word;
};
Tracked g_tracked[kMaxTracked];
int g_tracked_count = 0;
int32_t g_untracked_rows = 0;

uint32_t arg(const GuestCpuContext* ctx, int n) {
    return static_cast<uint32_t>(ctx->gpr[4 + n]);
}

void run(Routine r, uint8_t* rdram, GuestCpuContext* ctx) {
    if (GuestFunction* routine = g_routine[r].load(std::memory_order_relaxed)) {
        routine(rdram, ctx);
    }
}

// The demo window: its demo position, or -1 outside it.
int32_t window_tick(const uint8_t* rdram) {
    if (rdram == nullptr || diag_demo1_projectile_rows() >= kProjectileRowLimit) {
        return -1;
    }
    const DemoWords w = read_demo_words(rdram);
    const bool in = w.mode == 5 && w.stage == 0 && w.sub == 0 && w.position >= 306 && w.position <= 390;
    return in ? w.position : -1;
}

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
        obj = diag_track_demo1_projectile_alias(rdram, egg, tick);
    }
    if (tick < 0 || (obj < 0 && (g_tracked_count == 0 || g_untracked_rows >= kUntrackedRowLimit))) {
        run(r, rdram, ctx);
        return;
    }
    if (obj < 0) {
        g_untracked_rows++;
    }
    const GuestCpuContext args = *ctx;
    row(rdram, ev, "enter", tick, obj, &args, 0, snapshot_of(rdram, egg));
    run(r, rdram, ctx);
    row(rdram, ev, "leave", tick, obj, &args, static_cast<uint32_t>(ctx->gpr[2]), snapshot_of(rdram, egg));
}

} // namespace

void diag_snapshot_guest_object(Demo1Snapshot& out, const uint8_t* rdram, uint32_t address) {
    out = Demo1Snapshot{};
    if (rdram == nullptr || !is_guest_word(address) || !is_guest_word(address + 4 * 11)) {
        return;
    }
    for (uint32_t i = 0; i < 12; i++) {
        out.w[i] = checked_guest_word(rdram, address + 4 * i);
    }
    out.vmask = 1;
}

int diag_track_demo1_projectile_alias(const uint8_t* rdram, uint32_t projectile, int32_t tick) {
    for (int i = 0; i < g_tracked_count; i++) {
        if (g_tracked[i].address == projectile) {
            return i;
        }
    }
    if (!is_guest_word(projectile)) {
        return -1;
    }
    const uint32_t first = checked_guest_word(rdram, projectile);
    for (int i = 0; i < g_tracked_count; i++) {
        if (g_tracked[i].first_word == first) {
            Demo1Snapshot s;
            s.w[0] = g_tracked[i].address;
            s.vmask = 1;
            diag_write_demo1_projectile_row(rdram, "alias", "move", tick, i, projectile, first, 0, 0, 0, s);
            g_tracked[i].address = projectile;
            return i;
        }
    }
    return -1;
}

void diag_trace_egg_setup(uint8_t* rdram, GuestCpuContext* ctx) {
    const int32_t tick = window_tick(rdram);
    const uint32_t owner = arg(ctx, 0);
    if (tick < 0 || owner != checked_guest_word(rdram, kPlayerWord)) {
        run(kSetup, rdram, ctx);
        return;
    }
    const GuestCpuContext args = *ctx;
    row(rdram, "baeggsetup5", "enter", tick, -1, &args, 0, snapshot_of(rdram, owner));
    run(kSetup, rdram, ctx);
    row(rdram, "baeggsetup5", "leave", tick, -1, &args, static_cast<uint32_t>(ctx->gpr[2]),
        snapshot_of(rdram, owner));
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
    int obj = diag_track_demo1_projectile_alias(rdram, egg, tick);
    if (obj < 0 && is_guest_word(egg) && g_tracked_count < kMaxTracked) {
        g_tracked[g_tracked_count] = {egg, checked_guest_word(rdram, egg)};
        obj = g_tracked_count++;
    }
    row(rdram, "cheggfire2", "leave", tick, obj, &args, egg, snapshot_of(rdram, egg));
}

void diag_trace_egg_update(uint8_t* rdram, GuestCpuContext* ctx) {
    trace_tracked(kUpdate, "suegg9", rdram, ctx);
}

void diag_trace_egg_move(uint8_t* rdram, GuestCpuContext* ctx) {
    trace_tracked(kMove, "sueggmove9", rdram, ctx);
}

void register_demo1_projectile_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                                     GuestFunction* (*translated_at)(uint32_t address)) {
    for (int r = 0; r < kRoutines; r++) {
        g_routine[r].store(translated_at(kAddresses[r]), std::memory_order_relaxed);
    }
    set_hook("diag_trace_egg_setup", diag_trace_egg_setup);
    set_hook("diag_trace_egg_fire", diag_trace_egg_fire);
    set_hook("diag_trace_egg_update", diag_trace_egg_update);
    set_hook("diag_trace_egg_move", diag_trace_egg_move);
}

} // namespace velto_diag
