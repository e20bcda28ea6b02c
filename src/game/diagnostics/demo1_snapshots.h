// The 12-word snapshots the demo-1 rows carry: of a guest object, of an egg's launch record, and of each
// traced call's arguments and results. Every word is read through the guest word check on its own
// address (a halfword or byte through the word holding it); a failing read leaves the word 0, and a
// vmask bit is set only for a part whose base passed.
#pragma once

#include <cstdint>

#include "game/diagnostics/demo1_rows.h"

namespace velto_diag {

// Object at A: A+4..A+0xC (bit 1), A+0x18..A+0x20 (bit 2), then the words at A+0x38, A+0x6C, A+0x70, the
// byte at A+0x72 and the word at A (bit 4). Zeros when A fails the check.
void diag_snapshot_guest_object(Demo1Snapshot& out, const uint8_t* rdram, uint32_t address);

// Egg owner O: its launch record P (the word at O+0x70, when aligned) in three parts of three words
// (bits 1, 2, 4) and P's byte at +0x24; the word at O+0x184 in every case.
void diag_snapshot_demo1_projectile(Demo1Snapshot& out, const uint8_t* rdram, uint32_t object);

// The traced calls' kinds (6..14: 0x800BE444, 0x800E9E88, 0x800E9EB4, 0x80106790, 0x8008A018, 0x800EEB40,
// 0x800EC3C4, 0x800CD6B4, 0x800CB854) and their event names ("" below 6).
inline constexpr int kDemo1FirstKind = 6, kDemo1LastKind = 14;
const char* demo1_kind_name(int kind);

// The kind's enter (phase 0) or leave (phase 1) snapshot; sp is the stack pointer at the call.
void diag_snapshot_demo1_object(Demo1Snapshot& out, const uint8_t* rdram, int kind, int phase, uint32_t a0,
                                uint32_t a1, uint32_t a3, uint32_t sp, uint32_t v0, uint32_t f0_bits);

} // namespace velto_diag
