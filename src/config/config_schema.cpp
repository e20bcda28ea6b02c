#include "config/config_schema.h"

#include <algorithm>

namespace recomp::config {

ConfigValueVariant default_value_of(const ConfigOption& option) {
    switch (option.type) {
    case ConfigOptionType::Enum:
        return std::get<ConfigOptionEnumData>(option.kind_data).default_value;
    case ConfigOptionType::Number:
        return std::get<ConfigOptionNumberData>(option.kind_data).default_value;
    case ConfigOptionType::String:
        return std::get<ConfigOptionStringData>(option.kind_data).default_value;
    case ConfigOptionType::Bool:
        return std::get<ConfigOptionBoolData>(option.kind_data).default_value;
    }
    return std::monostate{};
}

void ConfigSchema::add_dependency(DependencyMap& dependencies, DependencyValueMap& dependency_values,
                                  size_t dependent_index, size_t controlling_index,
                                  std::vector<ConfigValueVariant> values) {
    dependencies[controlling_index].insert(dependent_index);
    dependency_values[dependent_index] = std::move(values);
}

std::unordered_map<size_t, bool>
ConfigSchema::evaluate_dependencies(const DependencyMap& dependencies,
                                    const DependencyValueMap& dependency_values, size_t controlling_index,
                                    const ConfigValueVariant& value) {
    std::unordered_map<size_t, bool> result;
    auto dependents = dependencies.find(controlling_index);
    if (dependents == dependencies.end()) {
        return result;
    }
    for (size_t dependent : dependents->second) {
        auto values = dependency_values.find(dependent);
        result[dependent] =
            values != dependency_values.end() &&
            std::find(values->second.begin(), values->second.end(), value) != values->second.end();
    }
    return result;
}

} // namespace recomp::config
