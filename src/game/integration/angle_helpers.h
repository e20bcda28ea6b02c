// Small game helpers re-implemented in host code with the game's exact results and register effects:
// degree wrapping, cosine and sine of degrees, and two element-address helpers.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

namespace velto {

void wrap_deg(uint8_t* rdram, GuestCpuContext* ctx);           // f0 := f12 wrapped into [0, 360)
void cos_deg(uint8_t* rdram, GuestCpuContext* ctx);            // f0 := cos of f12 degrees
void sin_deg(uint8_t* rdram, GuestCpuContext* ctx);            // f0 := sin of f12 degrees
void element_address(uint8_t* rdram, GuestCpuContext* ctx);    // v0 := a0 + a1 x 56 + 36
void element_address_of(uint8_t* rdram, GuestCpuContext* ctx); // v0 := a0 + byte(a0 + 4) x 56 + 36

// Single-precision views of the register record's floating-point registers.
float single_register(const GuestCpuContext* ctx, int index);
void set_single_register(GuestCpuContext* ctx, int index, float value);

} // namespace velto
