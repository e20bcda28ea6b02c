#include "config/config_location.h"

#include <mutex>

namespace recomp::config {

namespace {

struct Location {
    std::mutex mutex;
    std::filesystem::path root;
    std::string version_text;
};

Location& location() {
    static Location instance;
    return instance;
}

} // namespace

void set_config_root(std::filesystem::path app_folder) {
    std::lock_guard lock{location().mutex};
    location().root = std::move(app_folder);
}

std::filesystem::path get_config_folder(bool is_mod_config) {
    std::lock_guard lock{location().mutex};
    return is_mod_config ? location().root / "mod_config" : location().root;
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
