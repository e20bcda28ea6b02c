// The projectile rows of attract demo 1: the hooks of the game's egg setup (0x80084A60), egg fire
// (0x800871F0), egg update (0x8008A3C0) and egg move (0x8008A480), hooked with VELTO_DIAG_DEMO1_PROJECTILE.
// Inside the demo window (game mode 5, demo position 306 to 390, stage and demo bytes 0, fewer than 600
// projectile rows) each call gets an enter and a leave row ("[demo1-proj]"); outside it the hook only runs
// the game's routine. The eggs the fire routine returns are tracked (up to 8, by address and first word),
// and the rows of update and move carry the egg's index in that list.
//
// All of it runs on the guest thread that makes the game call; the counters are plain process-wide values.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/diagnostics/demo1_rows.h"
#include "runtime/guest_context.h"

namespace velto_diag {

// The index of `projectile` in the tracked list, negative when untracked. A tracked egg's first word met
// at a new address gives an "alias" row and moves the entry there.
int diag_track_demo1_projectile_alias(const uint8_t* rdram, uint32_t projectile, int32_t tick);

// The first 12 words of the guest object at `address` (vmask 1), or zeros (vmask 0) when the address
// fails the guest word check.
void diag_snapshot_guest_object(Demo1Snapshot& out, const uint8_t* rdram, uint32_t address);

void diag_trace_egg_setup(uint8_t* rdram, GuestCpuContext* ctx);
void diag_trace_egg_fire(uint8_t* rdram, GuestCpuContext* ctx);
void diag_trace_egg_update(uint8_t* rdram, GuestCpuContext* ctx);
void diag_trace_egg_move(uint8_t* rdram, GuestCpuContext* ctx);

// Binds the four routines' translations and enters the hooks under their names in the hook plan.
void register_demo1_projectile_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                                     GuestFunction* (*translated_at)(uint32_t address));

} // namespace velto_diag
