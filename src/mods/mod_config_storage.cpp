#include "mods/mod_config_storage.h"

#include <filesystem>
#include <system_error>

#include "config/backup_files.h"
#include "config/config.h"
#include "config/config_location.h"

namespace recomp::mods {

std::unordered_set<std::string> list_mod_config_folder() {
    std::unordered_set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(config::get_config_folder(true), ec), end; !ec && it != end;
         it.increment(ec)) {
        names.insert(it->path().filename().string());
    }
    return names;
}

bool parse_mod_config_storage(const std::string& mod_id, config::Config& config,
                              const std::unordered_set<std::string>* stored_names) {
    if (stored_names != nullptr) {
        // An id that cannot name a file goes on to `load`, which reports it.
        const std::string& name = config.get_file_name(); // a plain name once the id is safe
        if (config::is_safe_file_id(config.get_id()) && !stored_names->contains(name) &&
            !stored_names->contains(name + kBackupSuffix)) {
            config.load_defaults();
            return true;
        }
    }
    // A mod's numbers are its own business: the stored value is kept even outside min and max. (Only a
    // file's values pass through the readers, so a configuration without one needs none.)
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
