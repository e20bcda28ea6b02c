// Host functions that stand at game addresses and change what the game does on every call: the input
// object's button-enable functions, whose only code is here (the game's image has none at 0x80097978,
// 0x80097990 and 0x800979D8), and the host copy of the camera-setting function at 0x8010FDEC.
//
// The input object ("self", a0) holds at +0xA4 a pointer E to its enable record; the word at E+4 is a
// bit set indexed by input id (bit = id mod 32). A self or E that fails the guest word check makes a
// write do nothing and a result 0.
//
// The translated game functions they call (the held-button test at 0x800919F4 and the enable test at
// 0x80098024) are bound once, when the functions are registered; a call never looks them up. Both are
// called directly, so a hook the function map holds at those addresses does not see these calls.
//
// While the attract demo's gate passes (attract_gate.h), host_func_800979D8 prints a line between its
// steps: what it read of the input object, the held test's answer, the path it takes, each write of the
// enable bit with the record's words before and after, and its answer; each line carries the call's
// number (from 1, counted with every switch off too) as its seq.
//
// All run on the guest thread that makes the game call; they keep no state besides the bound slots and
// the step counter.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/guest_context.h"

namespace velto_diag {

inline constexpr uint32_t kHeldTestAddress = 0x800919F4;
inline constexpr uint32_t kEnableTestAddress = 0x80098024;

// The translated functions the host functions call; null where the game has none.
struct GameSlots {
    GuestFunction* held_test = nullptr;   // 0x800919F4 (self, button): non-zero while held
    GuestFunction* enable_test = nullptr; // 0x80098024 (self, id): non-zero while enabled
};
void bind_game_slots(const GameSlots& slots);

void host_func_80097978(uint8_t* rdram, GuestCpuContext* ctx);
void host_func_80097990(uint8_t* rdram, GuestCpuContext* ctx);
void host_func_800979D8(uint8_t* rdram, GuestCpuContext* ctx);
void host_func_8010FDEC(uint8_t* rdram, GuestCpuContext* ctx);

// Binds the slots through `translated_at` and enters each host function (and each section-table wrapper,
// section_wrappers.h) under the name the game layer's replacement plan gives its address. Called once the
// section table is registered.
using HookSetter = void (*)(std::string_view name, GuestFunction* function);
using TranslatedLookup = GuestFunction* (*)(uint32_t address);
void register_host_functions(HookSetter set_hook, TranslatedLookup translated_at);

} // namespace velto_diag
