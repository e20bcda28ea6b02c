// The comma-separated rows of attract demo 1 (mode 5, stage 0, demo 0) on standard error: target rows
// ("[demo1-tgt]") and projectile rows ("[demo1-proj]"), each kind with its header line once before its
// first row, its own sequence and tick, the caller's five values and a 12-word snapshot of a guest object
// (with the words also read as floats). The rows are not flushed; each is written with one call.
//
// Built so far: the two row writers and the random-number rows of the game's two random routines
// (0x800DC0C0 and 0x800DC090, hooked with VELTO_DIAG_DEMO1_TARGET), which show the game's random state
// before and after each call made at demo-1 positions 79 to 84; the egg hooks (demo1_projectile.h) write
// projectile rows.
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
// The projectile rows written so far (the demo window closes at 600).
int32_t diag_demo1_projectile_rows();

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
