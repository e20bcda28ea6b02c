// Eight floats worked on at once, under the names float_lanes.h gives four: the matrix kernels
// (matrix_kernels.h) run over them as they do over four, one IEEE single-precision operation a lane, so
// eight matrices come out bit for bit as each computed alone.
//
// Written with GCC's generic vectors and four-lane halves only, so that the kernels compile anywhere: a
// function built for AVX (`[[gnu::target("avx")]]`) that inlines them gets one AVX register a value;
// elsewhere they would be pairs of SSE registers. Callers check that the processor has AVX first.
#pragma once

#include <bit>

#include "renderer/display_list/float_lanes.h"

namespace RO64 {

using WideFloatLanes = float __attribute__((vector_size(32)));
using WideMaskLanes = int32_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline WideFloatLanes pick(WideMaskLanes choose, WideFloatLanes a, WideFloatLanes b) {
    return choose ? a : b;
}
[[gnu::always_inline]] inline WideMaskLanes both(WideMaskLanes a, WideMaskLanes b) {
    return a & b;
}

// Lanes 0-3 from `low`, 4-7 from `high`, and back.
[[gnu::always_inline]] inline WideFloatLanes join_lanes(FloatLanes low, FloatLanes high) {
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
[[gnu::always_inline]] inline FloatLanes low_lanes(WideFloatLanes x) {
    return __builtin_shufflevector(x, x, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline FloatLanes high_lanes(WideFloatLanes x) {
    return __builtin_shufflevector(x, x, 4, 5, 6, 7);
}

[[gnu::always_inline]] inline WideFloatLanes lane_sqrt(WideFloatLanes x) {
    return join_lanes(lane_sqrt(low_lanes(x)), lane_sqrt(high_lanes(x)));
}

// As the four-lane form: through the integers where they hold the value, keeping the sign of a zero.
[[gnu::always_inline]] inline WideFloatLanes lane_trunc(WideFloatLanes x) {
    const WideMaskLanes bits = std::bit_cast<WideMaskLanes>(x);
    const WideMaskLanes small = std::bit_cast<WideFloatLanes>(bits & 0x7FFFFFFF) < 8388608.0f;
    // Out of range the conversion's value is not used: `small` keeps x there.
    const WideFloatLanes whole = __builtin_convertvector(
        __builtin_convertvector(pick(small, x, WideFloatLanes{}), WideMaskLanes), WideFloatLanes);
    const WideMaskLanes sign = bits & int32_t(0x80000000u);
    return pick(small, std::bit_cast<WideFloatLanes>(std::bit_cast<WideMaskLanes>(whole) | sign), x);
}

[[gnu::always_inline]] inline WideFloatLanes wide_splat(float x) {
    return WideFloatLanes{x, x, x, x, x, x, x, x};
}

// Four or eight records to a register, for code written once over both: `gather` turns four floats of
// each record (`records[l]` for lane l) into the lanes of its four components, `scatter` writes them back.
struct FourLanes {
    static constexpr int kWidth = 4;
    using F = FloatLanes;
    using M = MaskLanes;

    [[gnu::always_inline]] static F splatOf(float x) { return splat(x); }
    [[gnu::always_inline]] static void gather(const float* const records[4], F out[4]) {
        const Float4Lanes l = gather_lanes(records[0], records[1], records[2], records[3]);
        out[0] = l.x;
        out[1] = l.y;
        out[2] = l.z;
        out[3] = l.w;
    }
    [[gnu::always_inline]] static void scatter(const F in[4], float* const records[4]) {
        scatter_lanes(in[0], in[1], in[2], in[3], records[0], records[1], records[2], records[3]);
    }
};

// Eight: each half gathered and scattered as four.
struct EightLanes {
    static constexpr int kWidth = 8;
    using F = WideFloatLanes;
    using M = WideMaskLanes;

    [[gnu::always_inline]] static F splatOf(float x) { return wide_splat(x); }
    [[gnu::always_inline]] static void gather(const float* const records[8], F out[4]) {
        FloatLanes low[4], high[4];
        FourLanes::gather(records, low);
        FourLanes::gather(records + 4, high);
        for (int i = 0; i < 4; i++) {
            out[i] = join_lanes(low[i], high[i]);
        }
    }
    [[gnu::always_inline]] static void scatter(const F in[4], float* const records[8]) {
        const FloatLanes low[4] = {low_lanes(in[0]), low_lanes(in[1]), low_lanes(in[2]), low_lanes(in[3])};
        const FloatLanes high[4] = {high_lanes(in[0]), high_lanes(in[1]), high_lanes(in[2]),
                                    high_lanes(in[3])};
        FourLanes::scatter(low, records);
        FourLanes::scatter(high, records + 4);
    }
};

} // namespace RO64
