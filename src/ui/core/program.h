// Program identity and folders: the name shown on message boxes, the id that names the application
// folder, and where menu assets live.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace recompui {

void set_program_identity(std::string name, std::string id);
const std::string& get_program_name();
const std::string& get_program_id();

// The working directory when "portable.txt" stands in it, else the per-user data folder of the id.
std::filesystem::path get_app_folder();
// A file of the "assets" folder under the working directory (or under the root set below); the fonts
// taken from the system's font packages when the folder lacks them.
std::filesystem::path get_asset_path(std::string_view name);
// Where the "assets" folder stands; empty restores the working directory.
void set_asset_root(std::filesystem::path root);

// Shows a blocking error box titled with the program name, then prints "[ERROR] <text>" on stdout.
void message_box(const std::string& text);

} // namespace recompui
