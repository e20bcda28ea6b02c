/*
 * Works straight on the guest register record: each game helper takes its inputs from argument
 * registers and leaves its result in f0 or v0. Guest memory is touched only for the index byte
 * that element_address_of reads. The three float helpers also hand their input and result to the
 * move-math trace.
 */
#include "game/integration/angle_helpers.h"

#include <bit>
#include <cmath>

#include "game/diagnostics/diagnostics.h"
#include "runtime/guest_memory.h"

namespace velto {

namespace {

constexpr float kRadiansPerDegree = static_cast<float>(3.14159265358979323846 / 180.0);
constexpr int kV0 = 2, kA0 = 4, kA1 = 5, kT6 = 14, kT7 = 15;

void set_word(GuestCpuContext* ctx, int index, uint32_t value) {
    // Going through int32_t copies bit 31 into the upper half, as a 64-bit MIPS register holds a
    // 32-bit result: 0x80001000 becomes 0xFFFFFFFF80001000.
    ctx->gpr[index] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

} // namespace

float single_register(const GuestCpuContext* ctx, int index) {
    return std::bit_cast<float>(static_cast<uint32_t>(ctx->fpr[index]));
}

void set_single_register(GuestCpuContext* ctx, int index, float value) {
    // The single sits in the low half; the upper 32 bits keep what they held.
    ctx->fpr[index] = (ctx->fpr[index] & 0xFFFFFFFF00000000ull) | std::bit_cast<uint32_t>(value);
}

void wrap_deg(uint8_t*, GuestCpuContext* ctx) {
    const float input = single_register(ctx, 12);
    float r = std::fmod(input, 360.0f);
    // fmod keeps the sign of its input: -30 stays -30 and becomes 330 here, while 750 is already
    // 30.
    if (r < 0.0f) {
        r += 360.0f;
    }
    set_single_register(ctx, 0, r);
    velto_diag::diag_trace_move_math("wrap_deg", input, r);
}

void cos_deg(uint8_t*, GuestCpuContext* ctx) {
    const float input = single_register(ctx, 12);
    const float result = std::cos(kRadiansPerDegree * input);
    set_single_register(ctx, 0, result);
    velto_diag::diag_trace_move_math("cos_deg", input, result);
}

void sin_deg(uint8_t*, GuestCpuContext* ctx) {
    const float input = single_register(ctx, 12);
    const float result = std::sin(kRadiansPerDegree * input);
    set_single_register(ctx, 0, result);
    velto_diag::diag_trace_move_math("sin_deg", input, result);
}

void element_address(uint8_t*, GuestCpuContext* ctx) {
    const uint32_t base = static_cast<uint32_t>(ctx->gpr[kA0]);
    const uint32_t offset = static_cast<uint32_t>(ctx->gpr[kA1]) * 56u;
    // With a1 = 2 this leaves 112 in t6, and v0 becomes a0 + 148.
    set_word(ctx, kT6, offset);
    set_word(ctx, kV0, base + offset + 36u);
}

void element_address_of(uint8_t* rdram, GuestCpuContext* ctx) {
    const uint32_t base = static_cast<uint32_t>(ctx->gpr[kA0]);
    // An unreadable byte counts as index 0, so v0 becomes a0 + 36.
    const uint32_t index = recomp::GuestMemory(rdram).read_u8(base + 4).value_or(0);
    set_word(ctx, kT6, index);
    set_word(ctx, kT7, index * 56u);
    set_word(ctx, kV0, base + index * 56u + 36u);
}

} // namespace velto
