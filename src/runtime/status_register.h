// The console CPU's status register as translated code reads and writes it.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

// Writes the status register: follows a change of the FR bit (bit 26) by moving the odd-single
// pointer, refuses changes outside FR, IE/EXL/ERL and IM0-7 (prints "Unhandled status register bits
// changed: 0x%08X" to standard output, exit code 1), stores the value and runs the status-write hook.
void cop0_status_write(GuestCpuContext* ctx, uint32_t value);
// The status register sign-extended to 64 bits.
uint64_t cop0_status_read(GuestCpuContext* ctx);

namespace recomp {

// Called after every status write with the record's status word. The guest-thread layer installs
// its yield check here; the hook itself decides whether the calling thread runs a guest thread (its
// thread-local console-memory pointer). No hook: nothing happens.
using StatusWriteHook = void (*)(uint32_t* status);
void set_status_write_hook(StatusWriteHook hook);

} // namespace recomp
