// The demo7 traces: hooks at the player's target-speed store (0x8009B9B0) and movement-state change
// (0x8009E5C8), entered only with VELTO_DIAG_DEMO7_DRIFT. Each calls the translated function of its
// address exactly once with the unchanged console memory and register record. While attract demo 8
// plays positions 33 to 46 (stage 0), a call for the player prints two "[demo7-trace]" lines (the first
// 600 such calls): the target-speed store both after the call, its "pre " line from what was read before
// it; the state change "enter" before and "leave" after. A call there for another object only counts
// toward the next line's "other".
//
// They run on the guest thread that makes the game call; the counters are plain process-wide values.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/guest_context.h"

namespace velto_diag {

void trace_func_8009B9B0(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_8009E5C8(uint8_t* rdram, GuestCpuContext* ctx);

// Binds each hook to the translation `translated_at` gives its address and enters it under the hook
// plan's name ("wrap_func_" and the address).
void register_demo7_traces(void (*set_hook)(std::string_view name, GuestFunction* function),
                           GuestFunction* (*translated_at)(uint32_t address));

} // namespace velto_diag
