// The two section-table wrappers that change the game's behaviour on every call: the model draw
// 0x800DE498 runs under the object distance's level context, and 0x80092444 runs with the current
// player set from its object and the inside-wrapper flag raised.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

void wrap_func_800DE498(uint8_t* rdram, GuestCpuContext* ctx);
void wrap_func_80092444(uint8_t* rdram, GuestCpuContext* ctx);
