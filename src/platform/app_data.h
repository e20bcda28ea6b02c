// Where the program keeps its settings, saves and stored game image.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// "portable.txt" in the working folder makes the working folder the application folder. Otherwise
// the folder is $XDG_DATA_HOME (when set to an absolute path) or ~/.local/share, joined with the
// program id. Empty when neither a portable marker, XDG_DATA_HOME nor HOME is usable.
std::filesystem::path application_data_folder(std::string_view program_id);

} // namespace platform
