/*
 * Restores and saves the player's mod selection as one JSON document. Reading parses the main file
 * or else its backup, then takes each member on its own, so a bad member does not stop the others.
 * Writing rebuilds the whole document from the caller's values.
 */
#include "mods/mod_list.h"

#include <algorithm>

#include "config/backup_files.h"
#include "config/json_files.h"

namespace recomp::mods {

bool read_json(std::ifstream stream, nlohmann::json& document) {
    return read_json_stream(std::move(stream), document);
}

bool read_string_list(const nlohmann::json& value, std::vector<std::string>& list) {
    if (!value.is_array()) {
        return false;
    }
    list.clear();
    for (const nlohmann::json& element : value) {
        if (!element.is_string()) {
            list.clear();
            return false;
        }
        list.push_back(element.get<std::string>());
    }
    return true;
}

bool read_mod_list(const std::filesystem::path& path, std::string& latest_game_mode,
                   std::unordered_set<std::string>& enabled, std::vector<std::string>& order) {
    nlohmann::json document;
    // The backup is opened only after the main file fails to parse.
    if (!read_json(std::ifstream{path}, document) && !read_json(open_backup_input(path), document)) {
        return false;
    }
    // Valid JSON of another kind, such as [], counts as read: outputs stay untouched and the
    // backup is not tried.
    if (!document.is_object()) {
        return true;
    }
    if (auto it = document.find("enabled_mods"); it != document.end()) {
        std::vector<std::string> ids;
        if (read_string_list(*it, ids)) {
            // Adds to the ids already in the set.
            enabled.insert(ids.begin(), ids.end());
        }
    }
    if (auto it = document.find("mod_order"); it != document.end()) {
        // Replaces the order: ["a", 3] leaves it empty, a non-array leaves it unchanged.
        read_string_list(*it, order);
    }
    if (auto it = document.find("latest_game_mode"); it != document.end()) {
        latest_game_mode = it->is_string() ? it->get<std::string>() : std::string{};
    }
    return true;
}

bool write_mod_list(const std::filesystem::path& path, const std::string& latest_game_mode,
                    const std::unordered_set<std::string>& enabled, const std::vector<std::string>& order) {
    // A set iterates in unspecified order; sorting makes equal sets produce equal text.
    std::vector<std::string> enabled_sorted(enabled.begin(), enabled.end());
    std::sort(enabled_sorted.begin(), enabled_sorted.end());
    const nlohmann::json document = {
        {"enabled_mods", enabled_sorted},
        {"latest_game_mode", latest_game_mode},
        {"mod_order", order},
    };
    return save_json_with_backup(path, document);
}

} // namespace recomp::mods
