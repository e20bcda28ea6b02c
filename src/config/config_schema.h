// The options of one configuration and the dependencies between them.
//
// Options are only ever appended, so an option's index (its position in `options`) is stable for the life
// of the configuration. A later option with an id already present takes over the id's mapping; the earlier
// one stays in the list. A schema is copyable: the mod system keeps copies of a mod's schema.
#pragma once

#include "config/config_value.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace recomp::config {

struct ConfigOptionEnumData {
    EnumValues values; // in display order
    uint32_t default_value = 0;
};

struct ConfigOptionNumberData {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    int32_t precision = 0; // digits after the decimal point; 0 stores whole numbers
    bool percent = false;
    double default_value = 0.0;
};

struct ConfigOptionStringData {
    std::string default_value;
};

struct ConfigOptionBoolData {
    bool default_value = false;
};

// The alternative always matches the option's type (index = type - 1).
using ConfigOptionKindData =
    std::variant<ConfigOptionEnumData, ConfigOptionNumberData, ConfigOptionStringData, ConfigOptionBoolData>;

struct ConfigOption {
    std::string id;          // the option's key in the file
    std::string name;        // label
    std::string description; // may hold the menus' markup
    bool hidden = false;     // never shown
    ConfigOptionType type = ConfigOptionType::Bool;
    ConfigOptionKindData kind_data = ConfigOptionBoolData{};
};

// The option's default as a value; throws std::bad_variant_access when the kind data does not match type.
ConfigValueVariant default_value_of(const ConfigOption& option);

// controlling index -> the dependent indices it can disable (or hide)
using DependencyMap = std::unordered_map<size_t, std::unordered_set<size_t>>;
// dependent index -> the controlling option's values that disable (or hide) it
using DependencyValueMap = std::unordered_map<size_t, std::vector<ConfigValueVariant>>;

struct ConfigSchema {
    std::vector<ConfigOption> options;
    std::unordered_map<std::string, size_t> options_by_id;
    DependencyMap disable_dependencies;
    DependencyValueMap disable_dependency_values;
    DependencyMap hide_dependencies;
    DependencyValueMap hide_dependency_values;

    // Registers that `dependent_index` follows `controlling_index`. A dependent keeps one list of values per
    // kind of dependency: a later registration replaces its list. Nothing is evaluated here.
    static void add_dependency(DependencyMap& dependencies, DependencyValueMap& dependency_values,
                               size_t dependent_index, size_t controlling_index,
                               std::vector<ConfigValueVariant> values);

    // For each dependent of the controlling option: whether `value` is one of the dependent's values.
    static std::unordered_map<size_t, bool> evaluate_dependencies(const DependencyMap& dependencies,
                                                                  const DependencyValueMap& dependency_values,
                                                                  size_t controlling_index,
                                                                  const ConfigValueVariant& value);
};

} // namespace recomp::config
