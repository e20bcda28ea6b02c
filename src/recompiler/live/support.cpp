#include "recompiler/live/support.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace Recompiler::Live::support {

namespace {

template <typename Int, typename Float> Int round_to_even(Float x) {
    Float f = std::floor(x);
    const Float d = x - f;
    if (d > Float(0.5) || (d == Float(0.5) && std::fmod(f, Float(2)) != 0)) {
        f += 1;
    }
    // NaN fails both comparisons, so it saturates with the values out of range.
    constexpr Float lowest = -static_cast<Float>(Int(1) << (sizeof(Int) * 8 - 2)) * 2;
    if (!(f >= lowest && f < -lowest)) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(f);
}

template <typename Int, typename Float> Int truncate_rounded(Float rounded) {
    constexpr Float lowest = -static_cast<Float>(Int(1) << (sizeof(Int) * 8 - 2)) * 2;
    if (!(rounded >= lowest && rounded < -lowest)) {
        return std::numeric_limits<Int>::min();
    }
    return static_cast<Int>(rounded);
}

} // namespace

int32_t convert_word_single(float value) {
    return static_cast<int32_t>(std::lrintf(value));
}
int32_t convert_word_double(double value) {
    return static_cast<int32_t>(std::lrint(value));
}
int64_t convert_long_single(float value) {
    return std::llrintf(value);
}
int64_t convert_long_double(double value) {
    return std::llrint(value);
}

int32_t round_to_even_word_single(float value) {
    return round_to_even<int32_t>(value);
}
int32_t round_to_even_word_double(double value) {
    return round_to_even<int32_t>(value);
}
int64_t round_to_even_long_single(float value) {
    return round_to_even<int64_t>(value);
}
int64_t round_to_even_long_double(double value) {
    return round_to_even<int64_t>(value);
}

int32_t ceil_word_single(float value) {
    return truncate_rounded<int32_t>(std::ceil(value));
}
int32_t ceil_word_double(double value) {
    return truncate_rounded<int32_t>(std::ceil(value));
}
int64_t ceil_long_single(float value) {
    return truncate_rounded<int64_t>(std::ceil(value));
}
int64_t ceil_long_double(double value) {
    return truncate_rounded<int64_t>(std::ceil(value));
}
int32_t floor_word_single(float value) {
    return truncate_rounded<int32_t>(std::floor(value));
}
int32_t floor_word_double(double value) {
    return truncate_rounded<int32_t>(std::floor(value));
}
int64_t floor_long_single(float value) {
    return truncate_rounded<int64_t>(std::floor(value));
}
int64_t floor_long_double(double value) {
    return truncate_rounded<int64_t>(std::floor(value));
}

int32_t read_rounding_mode() {
    switch (std::fegetround()) {
    case FE_TOWARDZERO:
        return 1;
    case FE_UPWARD:
        return 2;
    case FE_DOWNWARD:
        return 3;
    default:
        return 0;
    }
}

void write_rounding_mode(uint64_t value) {
    static constexpr int kModes[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(kModes[value & 3]);
}

} // namespace Recompiler::Live::support
