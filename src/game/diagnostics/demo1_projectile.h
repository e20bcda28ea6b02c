// The projectile rows of attract demo 1: the hooks of the game's egg setup (0x80084A60), egg fire
// (0x800871F0), egg update (0x8008A3C0), egg move (0x8008A480) and the sweep that looks for what an egg hits
// (0x800CD820), hooked with VELTO_DIAG_DEMO1_PROJECTILE. Inside the demo window (game mode 5, demo position
// 306 to 390, stage and demo bytes 0, fewer than 600 projectile rows) each call gets an enter and a leave
// row ("[demo1-proj]"); outside it the hook only runs the game's routine. The eggs the fire routine returns
// are tracked (up to 8, by address and first word), and the rows of update, move and sweep carry the egg's
// index in that list. A sweep of radius 38 over a tracked egg at position 354 or 355 opens the nested-call
// rows (demo1_traced_call.h) for its duration. The frame entry adds a START mark, a row per tracked egg
// each window frame ("objpoll") and a FINISH mark once the window is over.
//
// All of it runs on the guest thread that makes the game call; the counters are plain process-wide values.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/diagnostics/demo1_snapshots.h"
#include "runtime/guest_context.h"

namespace velto_diag {

// The index of the egg at `address` in the tracked list, -1 when untracked. A tracked egg's first word met
// at a new address gives an "alias" row (the old address in a1) and moves the entry there.
int diag_track_demo1_projectile_alias(const uint8_t* rdram, uint32_t address, int32_t post);

// The projectile section of the frame-entry hook.
void diag_demo1_projectile_frame(const uint8_t* rdram);

void diag_trace_egg_setup(uint8_t* rdram, GuestCpuContext* ctx);
void diag_trace_egg_fire(uint8_t* rdram, GuestCpuContext* ctx);
void diag_trace_egg_update(uint8_t* rdram, GuestCpuContext* ctx);
void diag_trace_egg_move(uint8_t* rdram, GuestCpuContext* ctx);
void diag_trace_sweep(uint8_t* rdram, GuestCpuContext* ctx);

// Binds the five routines' translations and enters the hooks under their names in the hook plan.
void register_demo1_projectile_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                                     GuestFunction* (*translated_at)(uint32_t address));

} // namespace velto_diag
