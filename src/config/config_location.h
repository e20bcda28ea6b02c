// Where configuration files live, and the program version that mod configuration files record.
//
// Program configurations are "<id>.json" in the application folder (recomp::get_app_folder), mod
// configurations "<mod id>.json" in its "mod_config" folder. The program entry sets the version text once at
// start-up from its version record. Reading both is safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace recomp::config {

// The application folder for a program configuration, its "mod_config" folder for a mod configuration.
std::filesystem::path get_config_folder(bool is_mod_config);

// "major.minor.patch" followed directly by the suffix.
void set_recomp_version_text(std::string text);
std::string get_recomp_version_text();

// True when `id` followed by ".json" names a file directly inside its folder: not empty, not "." or "..",
// and free of path separators and NUL bytes. Ids that fail this (a mod's id comes from its manifest) are
// never turned into paths.
bool is_safe_file_id(std::string_view id);

} // namespace recomp::config
