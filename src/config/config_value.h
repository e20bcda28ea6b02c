// Option values and the small vocabulary shared by every configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace recomp::config {

enum class ConfigOptionType : uint32_t {
    Enum = 1,
    Number = 2,
    String = 3,
    Bool = 4,
};

// none (no such option), an enumeration's choice number, a number, a text, a switch. Two values are equal
// when they hold the same alternative with equal content: doubles compare with ==, so NaN never equals
// anything, and two none values are equal (std::variant's operator== gives exactly this).
using ConfigValueVariant = std::variant<std::monostate, uint32_t, double, std::string, bool>;

// Why a change callback runs.
enum class OptionChangeContext : uint32_t {
    Load = 0,      // the value was read from the file
    Temporary = 1, // a pending value changed
    Permanent = 2, // a committed value changed
};

// One choice of an enumeration option: the number the option holds, the key its file stores, the label.
struct ConfigOptionEnumValue {
    uint32_t value = 0;
    std::string key;
    std::string name;

    ConfigOptionEnumValue() = default;
    ConfigOptionEnumValue(uint32_t value_, std::string key_, std::string name_)
        : value(value_), key(std::move(key_)), name(std::move(name_)) {}
    // A choice whose key and label are the same text.
    ConfigOptionEnumValue(uint32_t value_, const std::string& text) : value(value_), key(text), name(text) {}

    bool operator==(const ConfigOptionEnumValue&) const = default;
};

using EnumValues = std::vector<ConfigOptionEnumValue>;

// ASCII letters compare without regard to case; every other byte must match exactly.
bool keys_equal_ignoring_case(std::string_view a, std::string_view b);

// The first choice whose key matches (ignoring ASCII case), or end().
EnumValues::const_iterator find_enum_value_by_key(const EnumValues& values, std::string_view key);
// The first choice with that number, or end().
EnumValues::const_iterator find_enum_value_by_value(const EnumValues& values, uint32_t value);
// The first choice whose key matches (ignoring ASCII case), or none.
std::optional<ConfigOptionEnumValue> find_enum_value(const EnumValues& values, std::string_view key);
// True when the list is empty, or no choice has this key (ignoring ASCII case) and none has this number.
bool enum_value_is_free(const EnumValues& values, std::string_view key, uint32_t value);

// Saturating conversions for numbers that come from files, mods or the menus: NaN gives 0 and values past
// either end give that end, so no conversion is ever undefined.
int32_t saturate_to_i32(double value);
uint32_t saturate_to_u32(double value);

} // namespace recomp::config
