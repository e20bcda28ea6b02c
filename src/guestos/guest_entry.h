// The start of a guest thread's code on a fresh register record.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/guest_context.h"

namespace guestos {

// Adjusts every new guest thread's register record (the started game's thread-start hook).
using ThreadStartHook = std::function<void(uint8_t* rdram, GuestCpuContext* ctx)>;
void set_thread_start_hook(ThreadStartHook hook);

// Runs a guest thread's entry function (found in the function map) on a fresh register record:
// status 0xFF01, sp and a0 set, odd singles in their reset mode.
void run_guest_entry(uint8_t* rdram, uint32_t entry, uint32_t stack_pointer, uint32_t argument);

} // namespace guestos
