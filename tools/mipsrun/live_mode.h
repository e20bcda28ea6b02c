// The runner's "--live" mode: the same ELF functions run through the live x86-64 generator instead of
// the C++ generator's output, so the two can be compared on the same inputs.
//
// mipsrun has already loaded the ELF into `context`, copied its sections into console memory and set
// up the register record (a0..a3, sp, ra) when it calls run_live; it prints v0/v1 and dumps afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recompiler/context.h"
#include "runtime/guest_context.h"

namespace mipsrun {

struct LiveRunRequest {
    const Recompiler::Context* context = nullptr; // every function of the ELF, fully filled
    size_t entry_function = 0;                    // index into context->functions of FUNC
    uint8_t* rdram = nullptr;                     // console memory base (guest 0x80000000)
    GuestCpuContext* cpu = nullptr;               // register record ready for the call
};

// Translates every function of the context with the live generator, enters each one in the runtime's
// function map under its address (so calls through get_function reach live code), then calls the
// entry function with `rdram` and `cpu`. Returns 0 when the call returned normally; otherwise prints
// a message to stderr and returns a non-zero exit status ("--live not built" when the live generator
// is not part of the build).
int run_live(const LiveRunRequest& request);

} // namespace mipsrun
