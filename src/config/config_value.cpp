#include "config/config_value.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace recomp::config {

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool keys_equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

EnumValues::const_iterator find_enum_value_by_key(const EnumValues& values, std::string_view key) {
    return std::find_if(values.begin(), values.end(), [key](const ConfigOptionEnumValue& entry) {
        return keys_equal_ignoring_case(entry.key, key);
    });
}

EnumValues::const_iterator find_enum_value_by_value(const EnumValues& values, uint32_t value) {
    return std::find_if(values.begin(), values.end(),
                        [value](const ConfigOptionEnumValue& entry) { return entry.value == value; });
}

std::optional<ConfigOptionEnumValue> find_enum_value(const EnumValues& values, std::string_view key) {
    auto found = find_enum_value_by_key(values, key);
    if (found == values.end()) {
        return std::nullopt;
    }
    return *found;
}

bool enum_value_is_free(const EnumValues& values, std::string_view key, uint32_t value) {
    return find_enum_value_by_key(values, key) == values.end() &&
           find_enum_value_by_value(values, value) == values.end();
}

int32_t saturate_to_i32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::trunc(std::clamp(value, low, high)));
}

uint32_t saturate_to_u32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double high = std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(std::trunc(std::clamp(value, 0.0, high)));
}

} // namespace recomp::config
