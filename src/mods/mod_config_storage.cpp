#include "mods/mod_config_storage.h"

#include "config/config.h"

namespace recomp::mods {

bool parse_mod_config_storage(const std::string& mod_id, config::Config& config) {
    // A mod's numbers are its own business: the stored value is kept even outside min and max.
    for (const config::ConfigOption& option : config.get_schema().options) {
        if (option.type != config::ConfigOptionType::Number) {
            continue;
        }
        const double fallback = std::get<config::ConfigOptionNumberData>(option.kind_data).default_value;
        config.set_value_json_reader(option.id, [fallback](const nlohmann::json& element) {
            return config::ConfigValueVariant{element.is_number() ? element.get<double>() : fallback};
        });
    }
    return config.load([mod_id](nlohmann::json& document) {
        if (!document.is_object()) {
            return false;
        }
        auto id = document.find("mod_id");
        auto storage = document.find("storage");
        return id != document.end() && id->is_string() && id->get_ref<const std::string&>() == mod_id &&
               storage != document.end() && storage->is_object();
    });
}

} // namespace recomp::mods
