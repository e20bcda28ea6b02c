// Host functions that emitted code calls for the conversions it has no single instruction for.
//
// Each takes the floating-point input as its only argument (in xmm0) and returns the integer in
// rax/eax, so the emitter can call them like any C function. Their results follow the same rules
// as the C++ generator's output, so live and ahead-of-time code agree on every input.
#pragma once

#include <cstdint>

namespace Recompiler::Live::support {

// cvt.w/l.s/d: rounding by the host's current rounding mode (set by ctc1).
int32_t convert_word_single(float value);
int32_t convert_word_double(double value);
int64_t convert_long_single(float value);
int64_t convert_long_double(double value);

// round.w/l.s/d: nearest, ties to even; NaN, infinities and values out of range saturate to the
// largest positive integer of the width.
int32_t round_to_even_word_single(float value);
int32_t round_to_even_word_double(double value);
int64_t round_to_even_long_single(float value);
int64_t round_to_even_long_double(double value);

// ceil/floor.w/l.s/d: rounding toward +/- infinity, then truncation; NaN and values out of range give
// the most negative integer of the width.
int32_t ceil_word_single(float value);
int32_t ceil_word_double(double value);
int64_t ceil_long_single(float value);
int64_t ceil_long_double(double value);
int32_t floor_word_single(float value);
int32_t floor_word_double(double value);
int64_t floor_long_single(float value);
int64_t floor_long_double(double value);

// cfc1/ctc1 on register 31: only the rounding mode is represented (0 nearest, 1 toward zero,
// 2 toward +infinity, 3 toward -infinity).
int32_t read_rounding_mode();
void write_rounding_mode(uint64_t value);

} // namespace Recompiler::Live::support
