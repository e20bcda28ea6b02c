// The comma-separated rows of attract demo 1 (mode 5, stage 0, demo 0) on standard error: target rows
// ("[demo1-tgt]") and projectile rows ("[demo1-proj]"), each kind with its header line once before its
// first row, its own sequence and tick, the caller's five values and a 12-word snapshot of a guest object
// (with the words also read as floats). The rows are not flushed; each is written with one call.
//
// The random-number rows show the game's random state before and after each call of its two random
// routines (0x800DC0C0 and 0x800DC090, hooked with VELTO_DIAG_DEMO1_TARGET) made at demo-1 positions 79 to
// 84; the egg, sweep and nested-call hooks (demo1_projectile.h, demo1_traced_call.h) write projectile rows,
// the target hooks (demo1_target.h) target rows.
//
// All of it runs on the guest thread that makes the game call; the counters are plain process-wide values.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/guest_context.h"

namespace velto_diag {

struct Demo1Snapshot {
    uint32_t w[12] = {};
    uint32_t vmask = 0;
};

void diag_write_demo1_target_row(const uint8_t* rdram, const char* ev, const char* ph, int32_t post,
                                 uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t v0,
                                 Demo1Snapshot snapshot);
void diag_write_demo1_projectile_row(const uint8_t* rdram, const char* ev, const char* ph, int32_t post,
                                     int32_t obj, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                     uint32_t v0, Demo1Snapshot snapshot);
// The rows' counters: rows of each kind (the callers' bounds), the nested-call and random-number rows,
// and each kind's tick (frame-entry calls seen with its switch on).
struct Demo1Counters {
    int32_t target_rows = 0;
    int32_t projectile_rows = 0;
    int32_t nested_rows = 0;
    int32_t rng_rows = 0;
    uint64_t target_tick = 0;
    uint64_t projectile_tick = 0;
};
Demo1Counters& demo1_counters();
inline int32_t diag_demo1_projectile_rows() {
    return demo1_counters().projectile_rows;
}

// The target and projectile switches as the hook plan kept them: read once per process.
bool demo1_target_kept();
bool demo1_projectile_kept();

// A target row of the widescreen hooks (the object hook's rescue, "cacecx" "extra", and each node sphere
// test, "e3e8c" "enter"): with the target switch kept, at demo-1 positions 79 to 84 of the attract demo's
// first stage, at most 100 of them in a run. The snapshot is the 12 words at `object`.
void diag_write_demo1_visibility_row(const uint8_t* rdram, const char* ev, const char* ph, uint32_t a0,
                                     uint32_t a1, uint32_t a2, uint32_t a3, uint32_t v0, uint32_t object);

// Counts a call of the object frustum hook (0x800CACEC), whose count the random-number rows print; only
// while the target switch is kept, as nothing else reads it.
void diag_note_frustum_call();

// Runs the random routine (`which` 1 for 0x800DC0C0, 0 for 0x800DC090) once, with a row when armed;
// `token` identifies the calling site.
void diag_trace_demo1_rng_call(uint8_t* rdram, GuestCpuContext* ctx, int which, uint32_t token);

// The hooks of the two random routines, and the empty function the call-site tokens are measured from.
void diag_trace_rng_call_1(uint8_t* rdram, GuestCpuContext* ctx);
void diag_trace_rng_call_0(uint8_t* rdram, GuestCpuContext* ctx);
void diag_address_anchor();

// Binds the two routines' translations and enters the hooks under their names in the hook plan.
void register_demo1_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                          GuestFunction* (*translated_at)(uint32_t address));

} // namespace velto_diag
