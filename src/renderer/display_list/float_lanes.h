// Four floats worked on at once, and the plain float beside them, under the same names: the matrix
// kernels (matrix_kernels.h) are written once over either, so four matrices computed in lanes come out
// bit for bit as each computed alone. Every operation is one IEEE single-precision operation in both
// forms (no reciprocal estimates, no fused multiply-add), and a choice between two values (`pick`)
// computes both and keeps one.
//
// Lanes are GCC's vector type (the SSE register); `gather_lanes`/`scatter_lanes` turn four Float4
// records into the lanes of x, y, z and w and back.
#pragma once

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>

#include "renderer/display_list/vector_types.h"

namespace RO64 {

using FloatLanes = __m128;
using MaskLanes = int32_t __attribute__((vector_size(16)));

inline float pick(bool choose, float a, float b) {
    return choose ? a : b;
}
inline FloatLanes pick(MaskLanes choose, FloatLanes a, FloatLanes b) {
    return choose ? a : b;
}
inline bool both(bool a, bool b) {
    return a && b;
}
inline MaskLanes both(MaskLanes a, MaskLanes b) {
    return a & b;
}

inline float lane_sqrt(float x) {
    return std::sqrt(x);
}
inline FloatLanes lane_sqrt(FloatLanes x) {
    return _mm_sqrt_ps(x);
}

inline float lane_trunc(float x) {
    return std::trunc(x);
}
// Through the integers where they hold the value, keeping the sign of a zero; from 2^23 up every float
// is whole already (and NaN stays NaN).
inline FloatLanes lane_trunc(FloatLanes x) {
    const FloatLanes sign = _mm_set1_ps(-0.0f);
    const FloatLanes whole = _mm_or_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(x)), _mm_and_ps(x, sign));
    const MaskLanes small = _mm_andnot_ps(sign, x) < 8388608.0f;
    return pick(small, whole, x);
}

inline FloatLanes splat(float x) {
    return _mm_set1_ps(x);
}

// Whether the processor runs the eight-lane forms (float_lanes_wide.h): it has AVX.
inline bool wide_lanes_available() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

// One lane's flag as a full mask.
inline MaskLanes mask_of(bool a, bool b, bool c, bool d) {
    return MaskLanes{-int32_t(a), -int32_t(b), -int32_t(c), -int32_t(d)};
}

// The four records' x, y, z and w, each as lanes (lane i from records[i]).
struct Float4Lanes {
    FloatLanes x, y, z, w;
};
inline Float4Lanes gather_lanes(const float* a, const float* b, const float* c, const float* d) {
    Float4Lanes r{_mm_loadu_ps(a), _mm_loadu_ps(b), _mm_loadu_ps(c), _mm_loadu_ps(d)};
    _MM_TRANSPOSE4_PS(r.x, r.y, r.z, r.w);
    return r;
}
inline Float4Lanes gather_lanes(const Float4& a, const Float4& b, const Float4& c, const Float4& d) {
    return gather_lanes(&a.x, &b.x, &c.x, &d.x);
}
// The lanes back as four records: record i from lane i.
inline void scatter_lanes(FloatLanes x, FloatLanes y, FloatLanes z, FloatLanes w, float* a, float* b,
                          float* c, float* d) {
    _MM_TRANSPOSE4_PS(x, y, z, w);
    _mm_storeu_ps(a, x);
    _mm_storeu_ps(b, y);
    _mm_storeu_ps(c, z);
    _mm_storeu_ps(d, w);
}

} // namespace RO64
