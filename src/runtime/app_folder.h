// The application folder: settings, saves, the stored game image and the mods live under it.
// Set once by the program entry before the runtime starts; read from any thread afterwards.
#pragma once

#include <filesystem>

namespace recomp {

void set_app_folder(std::filesystem::path path);
std::filesystem::path get_app_folder();
// The application folder joined with "mods".
std::filesystem::path get_mods_folder();

} // namespace recomp
