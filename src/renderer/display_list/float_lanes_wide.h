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

} // namespace RO64
