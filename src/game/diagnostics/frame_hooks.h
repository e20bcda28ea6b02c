// Hooks the function map holds at the game's per-frame functions, feeding the switchboard's counters and
// the feather report: the frame entry (once per logic tick), the retrace and game-frame counters, and the
// animation update of a player. Each calls the translated function of its own address exactly once, with
// the unchanged console memory and register record, so with every switch off the game sees no difference.
//
// The translations are bound once, when the hooks are registered; a call never looks one up.
//
// The frame entry also writes the demo-1 parity row and steps the ud5 window (frame_entry.h). Not here
// yet: its demo-1 projectile and target sections.
//
// All run on the guest thread that makes the game call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/guest_context.h"

namespace velto_diag {

// The game word the frame entry passes to the logic-tick counter as the frame divisor.
inline constexpr uint32_t kFrameDivisorWord = 0x80078488;

void trace_func_800151BC(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_8001443C(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_80014148(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_8008C894(uint8_t* rdram, GuestCpuContext* ctx);

// Binds each hook to the translation `translated_at` gives its address and enters it under the hook
// plan's name for the address ("wrap_func_" and the address).
// Binds each of `count` hooks to the translation `translated_at` gives its address (into `slots`) and
// enters it under the hook plan's name for the address ("wrap_func_" and the address).
void register_bound_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                          GuestFunction* (*translated_at)(uint32_t address), const uint32_t* addresses,
                          GuestFunction* const* hooks, std::atomic<GuestFunction*>* slots, size_t count);

void register_frame_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                          GuestFunction* (*translated_at)(uint32_t address));

} // namespace velto_diag
