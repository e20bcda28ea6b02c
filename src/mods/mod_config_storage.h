// Reading a mod's stored configuration values ("mod_config/<mod id>.json").
#pragma once

#include <string>

namespace recomp::config {
class Config;
}

namespace recomp::mods {

// Loads the stored values into the mod's configuration. A file that names another mod (exact
// comparison of "mod_id") or lacks an object "storage" is ignored as a whole (false). No readable file:
// the defaults stay (true). Numbers are taken as stored, without clamping to the option's range.
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config);

} // namespace recomp::mods
