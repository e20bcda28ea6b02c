/*
 * Keeps one process-wide path behind a mutex and returns copies, so a path already handed out
 * stays intact when another thread stores a new one.
 */
#include "runtime/app_folder.h"

#include <mutex>

namespace recomp {

namespace {
std::mutex g_folder_mutex;
std::filesystem::path g_app_folder;
} // namespace

void set_app_folder(std::filesystem::path path) {
    std::lock_guard lock(g_folder_mutex);
    g_app_folder = std::move(path);
}

std::filesystem::path get_app_folder() {
    std::lock_guard lock(g_folder_mutex);
    return g_app_folder;
}

std::filesystem::path get_mods_folder() {
    return get_app_folder() / "mods";
}

} // namespace recomp
