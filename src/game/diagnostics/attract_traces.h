// The attract-demo and shot traces the overlay-call dispatcher runs around the demo's overlay calls, and
// the shot-input hook at 0x80097C3C: one line per event while the attract demo plays (game mode 5), with
// the demo input's playback position, the pad values fed to the game and the player's physics values, so
// that a run can be compared frame by frame with a reference run.
//
// The dispatcher tests each switch before calling (one flag test with the switch off). The state is
// process-wide and never reset (but [demo7-drift]'s last index outside its window): [demo-tick] ends for
// good after 240 lines, the shot tick trace at its WINDOW_DONE line.
//
// Every line is formatted whole and written with one call. All run on the guest thread that makes the
// call.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

namespace velto_diag {

// After overlay 698 entry 0 returns, with one tick of the logic tick count for the three.
void diag_trace_demo_tick(const uint8_t* rdram, uint64_t tick);
void diag_trace_shot_tick(const uint8_t* rdram, uint64_t tick);
void diag_trace_demo_sync(const uint8_t* rdram, uint64_t tick);
void diag_trace_demo7_drift(const uint8_t* rdram);
// Before (leave 0) and after (leave 1) every overlay call.
void diag_trace_shot_overlay_call(const uint8_t* rdram, const GuestCpuContext* ctx, uint32_t overlay,
                                  uint32_t entry, int leave);

// The calls of the drift trace; printed as "tick" by the demo-7 camera traces.
uint64_t demo7_logic_tick();

void trace_func_80097C3C(uint8_t* rdram, GuestCpuContext* ctx);
void bind_shot_input(GuestFunction* translation);

} // namespace velto_diag
