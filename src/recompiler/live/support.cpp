// The support functions are the shared semantics helpers with a plain C signature, so the emitted
// code and the C++ generator's output compute the same results from the same source.
#include "recompiler/live/support.h"

#include "recompiler/semantics.h"

namespace Recompiler::Live::support {

namespace s = Recompiler::semantics;

int32_t convert_word_single(float value) {
    return s::cvt_w(value);
}
int32_t convert_word_double(double value) {
    return s::cvt_w(value);
}
int64_t convert_long_single(float value) {
    return s::cvt_l(value);
}
int64_t convert_long_double(double value) {
    return s::cvt_l(value);
}

int32_t round_to_even_word_single(float value) {
    return s::round_to_even_word_single(value);
}
int32_t round_to_even_word_double(double value) {
    return s::round_to_even_word_double(value);
}
int64_t round_to_even_long_single(float value) {
    return s::round_to_even_long_single(value);
}
int64_t round_to_even_long_double(double value) {
    return s::round_to_even_long_double(value);
}

int32_t ceil_word_single(float value) {
    return s::ceil_w(value);
}
int32_t ceil_word_double(double value) {
    return s::ceil_w(value);
}
int64_t ceil_long_single(float value) {
    return s::ceil_l(value);
}
int64_t ceil_long_double(double value) {
    return s::ceil_l(value);
}
int32_t floor_word_single(float value) {
    return s::floor_w(value);
}
int32_t floor_word_double(double value) {
    return s::floor_w(value);
}
int64_t floor_long_single(float value) {
    return s::floor_l(value);
}
int64_t floor_long_double(double value) {
    return s::floor_l(value);
}

int32_t read_rounding_mode() {
    return static_cast<int32_t>(s::read_rounding_mode());
}
void write_rounding_mode(uint64_t value) {
    s::write_rounding_mode(value);
}

} // namespace Recompiler::Live::support
