// Reading a mod's stored configuration values ("mod_config/<mod id>.json").
#pragma once

#include <string>
#include <unordered_set>

namespace recomp::config {
class Config;
}

namespace recomp::mods {

// Loads the stored values into the mod's configuration. A file that names another mod (exact
// comparison of "mod_id") or lacks an object "storage" is ignored as a whole (false). No readable file:
// the defaults stay (true). Numbers are taken as stored, without clamping to the option's range.
// `stored_names`, when given, holds the names in the configuration folder (listed once for a whole scan):
// a mod with neither its file nor the file's backup among them takes the defaults without a look at the
// disk.
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config,
                              const std::unordered_set<std::string>* stored_names = nullptr);

// The names in the mod configuration folder, for `parse_mod_config_storage` (empty without a folder).
std::unordered_set<std::string> list_mod_config_folder();

} // namespace recomp::mods
