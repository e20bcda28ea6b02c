// The console's pixel and depth encodings as float colours (red, green, blue, alpha, nominally 0 to 1)
// and back. Packed RGBA8 holds red in bits 31-24 down to alpha in bits 7-0; RGBA5551 red in 15-11, green
// in 10-6, blue in 5-1 and alpha in bit 0; compressed depth a 3-bit exponent in 15-13 and an 11-bit
// mantissa in 12-2 (bits 1-0 ignored). Callers pass pixel values as numbers: byte order is theirs.
//
// The colour conversions work on the four channels at once with 4-lane SSE; `scalar::` holds the same
// functions one channel at a time, which the tests hold the vector ones against. Pure and reentrant.
#pragma once

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace RO64 {

namespace scalar {

inline std::array<float, 4> rgba8ToFloat4(uint32_t c) {
    return {float((c >> 24) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f,
            float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f};
}

// Each 5-bit channel widens to 8 bits by repeating its top bits (31 gives 255); alpha is 0 or 1.
inline std::array<float, 4> rgba5551ToFloat4(uint32_t c) {
    auto five = [](uint32_t v) { return float((v << 3) | (v >> 2)) / 255.0f; };
    return {five((c >> 11) & 31), five((c >> 6) & 31), five((c >> 1) & 31), (c & 1) != 0 ? 1.0f : 0.0f};
}

// Clamped to 0..255 with a NaN channel giving 255; a fraction above one half rounds up, exactly one half
// rounds down (the fraction times the float just below 2 must reach 1).
inline uint32_t float4ToRgba8(const std::array<float, 4>& color) {
    constexpr float kJustBelowTwo = 1.99999988f; // 0x3FFFFFFF
    uint32_t packed = 0;
    for (float c : color) {
        float x = c * 255.0f;
        x = x < 255.0f ? x : 255.0f; // NaN compares false: 255
        x = x > 0.0f ? x : 0.0f;
        uint32_t n = uint32_t(x);
        if ((x - float(n)) * kJustBelowTwo >= 1.0f) {
            n++;
        }
        packed = (packed << 8) | n;
    }
    return packed;
}

} // namespace scalar

#if defined(__SSE2__)

namespace sse {

inline std::array<float, 4> toArray(__m128 v) {
    std::array<float, 4> out;
    _mm_storeu_ps(out.data(), v);
    return out;
}

inline std::array<float, 4> rgba8ToFloat4(uint32_t c) {
    const __m128i lanes =
        _mm_setr_epi32(int(c >> 24), int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF));
    return toArray(_mm_div_ps(_mm_cvtepi32_ps(lanes), _mm_set1_ps(255.0f)));
}

inline std::array<float, 4> rgba5551ToFloat4(uint32_t c) {
    // Lanes r5, g5, b5 and 31 or 0 for the alpha bit, all widened to 8 bits at once.
    const __m128i five =
        _mm_setr_epi32(int((c >> 11) & 31), int((c >> 6) & 31), int((c >> 1) & 31), (c & 1) != 0 ? 31 : 0);
    const __m128i eight = _mm_or_si128(_mm_slli_epi32(five, 3), _mm_srli_epi32(five, 2));
    return toArray(_mm_div_ps(_mm_cvtepi32_ps(eight), _mm_set1_ps(255.0f)));
}

inline uint32_t float4ToRgba8(const std::array<float, 4>& color) {
    __m128 x = _mm_mul_ps(_mm_loadu_ps(color.data()), _mm_set1_ps(255.0f));
    x = _mm_min_ps(x, _mm_set1_ps(255.0f)); // minps answers its second operand for a NaN
    x = _mm_max_ps(x, _mm_setzero_ps());
    __m128i n = _mm_cvttps_epi32(x);
    const __m128 fraction = _mm_sub_ps(x, _mm_cvtepi32_ps(n));
    const __m128 up = _mm_cmpge_ps(_mm_mul_ps(fraction, _mm_set1_ps(1.99999988f)), _mm_set1_ps(1.0f));
    n = _mm_sub_epi32(n, _mm_castps_si128(up)); // an all-ones lane adds 1
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(n, n), _mm_setzero_si128());
    return __builtin_bswap32(uint32_t(_mm_cvtsi128_si32(bytes))); // red was the lowest byte
}

} // namespace sse

using sse::float4ToRgba8;
using sse::rgba5551ToFloat4;
using sse::rgba8ToFloat4;

#else

using scalar::float4ToRgba8;
using scalar::rgba5551ToFloat4;
using scalar::rgba8ToFloat4;

#endif

// The 18-bit depth (mantissa shifted by 6 - exponent, plus the exponent's offset) over 2^18 - 1.
inline float n64DepthToFloat(uint16_t depth) {
    static constexpr uint32_t kShift[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    static constexpr uint32_t kOffset[8] = {0x00000, 0x20000, 0x30000, 0x38000,
                                            0x3C000, 0x3E000, 0x3F000, 0x3F800};
    const uint32_t exponent = depth >> 13;
    const uint32_t mantissa = (depth >> 2) & 0x7FF;
    return float((mantissa << kShift[exponent]) + kOffset[exponent]) / float(0x3FFFF);
}

} // namespace RO64
