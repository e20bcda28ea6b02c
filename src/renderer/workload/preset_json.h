// Reading the members of preset documents. Every failure is the JSON library's own exception with its own
// message, so callers see one kind of error whatever member failed. Conversions the library would do with
// an undefined cast (a real number into an integer out of its range) are done here instead: a real
// truncates toward zero and keeps the low bits of the result, like an integer does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace RO64::presetJson {

using nlohmann::json;

// Throws the library's "cannot use value() with <type>" unless `value` is an object.
void requireObject(const json& value);
// A number of any kind, or a boolean (0 or 1); numbers beyond the float range fail (out_of_range).
float toFloat(const json& value);
// Unsigned, signed or real numbers, or a boolean; integers keep their low bits.
uint32_t toU32(const json& value);
uint64_t toU64(const json& value);
int32_t toI32(const json& value);

// `count` numbers from elements 0 to count - 1 of an array (the library's at() errors otherwise);
// later elements are ignored. Nothing is stored unless all are read.
void toFloats(const json& value, float* out, size_t count);

// The member `key` of an object converted by `convert`, or `fallback` when it is absent.
template <typename T, typename Convert>
T member(const json& object, const char* key, T fallback, Convert convert) {
    requireObject(object);
    auto it = object.find(key);
    return it == object.end() ? fallback : convert(*it);
}
inline bool memberBool(const json& object, const char* key, bool fallback) {
    return member(object, key, fallback, [](const json& v) { return v.get<bool>(); });
}
inline float memberFloat(const json& object, const char* key, float fallback) {
    return member(object, key, fallback, toFloat);
}
inline uint32_t memberU32(const json& object, const char* key, uint32_t fallback) {
    return member(object, key, fallback, toU32);
}
inline std::string memberString(const json& object, const char* key) {
    return member(object, key, std::string(), [](const json& v) { return v.get<std::string>(); });
}

// Floats as the JSON array [values...].
json floatArray(const float* values, size_t count);

} // namespace RO64::presetJson
