// Host wrappers that the generated section table lists in place of game functions (the model, node and
// matrix functions the model reports watch). Every guest call of one of these addresses runs its wrapper;
// the wrapper calls the translated function exactly once, with the unchanged console memory and register
// record, and with every diagnostic switch off has exactly that function's effect.
//
// The translations are bound once, when the generated tables are registered (`bind_wrapped_translations`
// with the tables' list); a call never looks its translation up. A wrapper whose address the list lacks
// runs nothing.
//
// The wrappers of 0x80092444 and 0x800DE498, which change the game's behaviour on every call, belong to
// the object-distance layer (game/object_distance/distance_wrappers.h).
//
// Wrappers run on the guest thread that makes the game call and hold no lock while the translation runs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/function_map.h"
#include "runtime/guest_context.h"

namespace velto_diag {

// The guest addresses whose wrappers live here, ascending.
std::span<const uint32_t> wrapped_addresses();

// Enters each wrapper under its name ("wrap_func_" and the address's eight upper-case hex digits) with
// `set_hook`, for the hook plan that also puts some of them in the function map.
void register_section_wrappers(void (*set_hook)(std::string_view name, GuestFunction* function));

// Binds each wrapper to the translation the list gives its address (null where the list has none).
void bind_wrapped_translations(std::span<const recomp::WrappedTranslation> list);

void wrap_func_80018C28(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_80019AA0(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_80092B04(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_80098BA8(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_800ADE2C(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_800AE820(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_800AE8A8(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_800D674C(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_800DCF48(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_800DE2A4(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_800DE448(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_800E0B8C(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_800E0E94(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_800E2180(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_800E2AA4(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_80800320(uint8_t* rdram, GuestCpuContext* ctx);

} // namespace velto_diag
