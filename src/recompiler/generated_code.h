// What code written by the C++ generator needs besides semantics.h: the runtime services it calls
// by pointer. The runtime (or a runner) fills `generated_code_services` at start-up; the defaults
// report the missing service and end the process, except the preemption test, which is off when null.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

namespace Recompiler {

struct GeneratedCodeServices {
    void (*syscall_handler)(uint8_t* rdram, GuestCpuContext* ctx, uint32_t instr_vram);
    void (*pause_self)(uint8_t* rdram); // a jump to itself: the idle loop; never returns
    uint32_t (*yield_pending)();        // bit 0 set when a yield is pending; may be null
    void (*check_yield)(uint8_t* rdram, uint32_t* status);
    void (*trigger_event)(uint8_t* rdram, GuestCpuContext* ctx, uint32_t event_index);
};

extern GeneratedCodeServices generated_code_services;

} // namespace Recompiler
