// Support for the signal processor's non-graphics tasks (the game's audio), whose microcode was
// translated ahead of time into host functions.
//
// Such a function expects the processor's environment: its 4 KiB data memory with the task record
// and the microcode's data in place (same byte lanes as console memory), and the two lookup tables
// of the reciprocal instructions. The tables are filled once by the graphics thread before any task
// runs; only the task thread runs tasks, one at a time, so the data memory has a single user.
#pragma once

#include <cstdint>

// Read and written directly by the generated microcode.
extern uint8_t rsp_dmem[0x1000];
extern uint16_t rsp_reciprocals[512];
extern uint16_t rsp_inverse_square_roots[512];

namespace recomp {

// A translated microcode: 1 is a normal end, anything else an abnormal one.
using RspUcodeFunction = int32_t(uint8_t* rdram, uint32_t ucode_address);
// The host's lookup of a task's microcode (task = host pointer to the 64-byte task record); null
// when there is none.
using RspMicrocodeLookup = RspUcodeFunction* (*)(const uint8_t* task);

void set_rsp_microcode_lookup(RspMicrocodeLookup lookup);

void rsp_init_tables();

// Runs one task: finds its microcode, copies the task record to data memory 0xFC0..0xFFF and 0xF80
// bytes of microcode data (from the physical, 8-byte aligned address in word 0x18) to data memory
// 0, then calls it. True when the microcode ended normally; otherwise a line on standard error.
bool rsp_run_task(uint8_t* rdram, const uint8_t* task);

} // namespace recomp
