// The target rows of attract demo 1 ("[demo1-tgt]", VELTO_DIAG_DEMO1_TARGET): the object the eggs are
// aimed at and the game's updates of its actor slot.
//
// The object lookup at 0x80106790 finds the target: the first id of kind 1649 (halfword +0x14) with bit 0
// of its flags (+0x18) set gives a "tgtfound" row, later distinct ones "tgtambig" (up to 8 candidates).
// Its actor slot is the actor array's first element + (halfword +0x1A >> 5) x the element size. The
// target update 0x800FF62C is marked for the duration of its call (its frame: the caller's sp - 88); a
// call of 0x80100368 straight from that frame with the slot in a0, at demo-1 positions 80 to 86, dumps
// the slot before the update ("pre", four "updrec" rows of ten words) and leaves a post update pending,
// which the next such call or the next frame entry dumps ("post", or "postmiss" when the slot is gone).
// Each frame entry while a target is tracked gives a "tgtrec" row per new position below 357, and once a
// "tgtfinish" mark with the hooks' counts at a position of 357 or more outside demo 1.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/guest_context.h"

namespace velto_diag {

// The target's actor slot and the values it was computed from (each 0 when the lookup stopped before
// computing it); true when the slot passes the guest word check.
bool diag_read_demo1_target_slot(const uint8_t* rdram, uint32_t object, uint32_t& first, uint32_t& size,
                                 uint32_t& index, uint32_t& slot);
// The slot of a target object of kind 1649, or 0.
uint32_t diag_find_demo1_target(const uint8_t* rdram, uint32_t object);
// Four "updrec" rows of the slot's 39 words (ten a row, the last row nine), w10 = value.
void diag_trace_demo1_target_update(const uint8_t* rdram, const char* phase, int32_t post, uint32_t slot,
                                    uint32_t value, uint32_t c, uint32_t d);
// The target section of the frame-entry hook.
void diag_demo1_target_frame(const uint8_t* rdram);

void diag_mark_target_update_caller(uint8_t* rdram, GuestCpuContext* ctx);
void diag_trace_target_update(uint8_t* rdram, GuestCpuContext* ctx);
void diag_trace_object_lookup(uint8_t* rdram, GuestCpuContext* ctx);

// Binds the three routines' translations and enters the hooks under their names in the hook plan.
void register_demo1_target_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                                 GuestFunction* (*translated_at)(uint32_t address));

} // namespace velto_diag
