// Program identity and folders: the name shown on message boxes, the id that names the application
// folder, and where menu assets live.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace recompui {

// Set once by the program at start, before any menu or error box; the getters throw std::runtime_error
// ("... has not been set ...") while a value is empty.
namespace programconfig {
void set_program_name(std::string name);
void set_program_id(std::string id);
const std::string& get_program_name();
const std::string& get_program_id();
} // namespace programconfig

// The working directory when "portable.txt" stands in it, else the per-user data folder of the id.
std::filesystem::path get_app_folder();
// The "assets" folder: beside the executable (build tree) or in the install prefix's share/velto, never
// under the working directory; under the root set below when one is.
std::filesystem::path get_asset_folder();
// The assets folder of an executable in this folder: "assets" beside it (the build tree links the
// source folder there), else "../share/velto/assets" (an installation); when neither exists, the first,
// so a missing file is reported under the path the program looked at.
std::filesystem::path asset_folder_for_executable(const std::filesystem::path& executable_folder);
// A file of the assets folder; the fonts taken from the system's font packages when the folder lacks
// them.
std::filesystem::path get_asset_path(std::string_view name);
// Where the "assets" folder stands (tests point it at the source tree); empty restores the default.
void set_asset_root(std::filesystem::path root);

// Shows a blocking error box titled with the program name, then prints "[ERROR] <text>" on stdout.
void message_box(const std::string& text);

} // namespace recompui
