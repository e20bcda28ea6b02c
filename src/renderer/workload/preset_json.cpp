#include "renderer/workload/preset_json.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace RO64::presetJson {

void requireObject(const json& value) {
    if (!value.is_object()) {
        throw json::type_error::create(306, std::string("cannot use value() with ") + value.type_name(),
                                       &value);
    }
}

float toFloat(const json& value) {
    const float read = value.get<float>();
    // A number beyond the float range would be written back as null, which no longer reads.
    if (!std::isfinite(read)) {
        throw json::out_of_range::create(406, "number " + value.dump() + " is out of the float range",
                                         &value);
    }
    return read;
}

namespace {

// A real number truncated toward zero, as the low 64 bits of its two's-complement integer; NaN and the
// infinities have no integer and read as 0.
uint64_t truncatedBits(double real) {
    if (!std::isfinite(real)) {
        return 0;
    }
    const double magnitude = std::fmod(std::trunc(std::fabs(real)), 18446744073709551616.0); // 2^64, exact
    const uint64_t bits = uint64_t(magnitude);
    return real < 0 ? uint64_t(0) - bits : bits;
}

} // namespace

uint64_t toU64(const json& value) {
    if (value.is_number_float()) {
        return truncatedBits(value.get<double>());
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    return value.get<uint64_t>(); // integers convert modulo 2^64; other types throw
}

uint32_t toU32(const json& value) {
    return uint32_t(toU64(value));
}

int32_t toI32(const json& value) {
    return int32_t(uint32_t(toU64(value)));
}

void toFloats(const json& value, float* out, size_t count) {
    assert(count <= 4);
    float read[4] = {};
    for (size_t i = 0; i < count; i++) {
        read[i] = toFloat(value.at(i));
    }
    std::copy_n(read, count, out);
}

json floatArray(const float* values, size_t count) {
    json array = json::array();
    for (size_t i = 0; i < count; i++) {
        array.push_back(values[i]);
    }
    return array;
}

} // namespace RO64::presetJson
