/*
 * Tries the candidate folders in a fixed order and only builds a path: nothing is created here.
 */
#include "platform/app_data.h"

#include <cstdlib>
#include <system_error>

namespace platform {

std::filesystem::path application_data_folder(std::string_view program_id) {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec && std::filesystem::exists(cwd / "portable.txt", ec)) {
        return cwd;
    }
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG specification calls relative paths invalid, so such a value falls through to HOME,
    // as an unset one does.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return base / std::filesystem::path(std::u8string(program_id.begin(), program_id.end()));
}

} // namespace platform
