#include "config/config_location.h"

#include "runtime/app_folder.h"

#include <mutex>

namespace recomp::config {

namespace {

struct Location {
    std::mutex mutex;
    std::string version_text;
};

Location& location() {
    static Location instance;
    return instance;
}

} // namespace

std::filesystem::path get_config_folder(bool is_mod_config) {
    std::filesystem::path folder = recomp::get_app_folder();
    return is_mod_config ? folder / "mod_config" : folder;
}

void set_recomp_version_text(std::string text) {
    std::lock_guard lock{location().mutex};
    location().version_text = std::move(text);
}

std::string get_recomp_version_text() {
    std::lock_guard lock{location().mutex};
    return location().version_text;
}

bool is_safe_file_id(std::string_view id) {
    return !id.empty() && id != "." && id != ".." &&
           id.find_first_of(std::string_view{"/\\\0", 3}) == std::string_view::npos;
}

} // namespace recomp::config
