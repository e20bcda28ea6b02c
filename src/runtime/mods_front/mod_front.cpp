/*
 * Holds the one pointer to the installed mod system and passes start-up work to it. Game ids
 * collect in a list whether or not a mod system is present: installation replays the list, and
 * later registrations are also forwarded at once. Folder set-up hands over the configuration
 * paths, so it belongs before the scan, which ends by loading the configuration.
 */
#include "runtime/mods_front/mod_front.h"

#include <cstdio>
#include <system_error>

#include "runtime/app_folder.h"

namespace recomp::mods {

namespace {
ModSystemFront* g_front = nullptr;
std::vector<std::string> g_mod_games; // registered before the mod system was installed
} // namespace

std::mutex& mod_mutex() {
    static std::mutex mutex;
    return mutex;
}

void install_mod_system(ModSystemFront* front) {
    std::lock_guard lock(mod_mutex());
    g_front = front;
    if (g_front != nullptr) {
        for (const std::string& id : g_mod_games) {
            g_front->register_game(id);
        }
    }
}

ModSystemFront* mod_system() {
    return g_front;
}

void register_mod_game(const std::string& mod_game_id) {
    std::lock_guard lock(mod_mutex());
    // Stored even when forwarded at once, so a mod system installed later still receives it.
    // Duplicates are not filtered.
    g_mod_games.push_back(mod_game_id);
    if (g_front != nullptr) {
        g_front->register_game(mod_game_id);
    }
}

void init_mod_folders() {
    const std::filesystem::path app = get_app_folder();
    for (const char* name : {"mods", "mod_config"}) {
        std::error_code ec;
        std::filesystem::create_directories(app / name, ec);
        // An existing folder is no error. The first failure ends the function, before the mod
        // system is given any path.
        if (ec) {
            throw std::filesystem::filesystem_error("create_directories", app / name, ec);
        }
    }
    if (g_front != nullptr) {
        g_front->set_mods_config_path(app / "mods.json");
        g_front->set_mod_config_directory(app / "mod_config");
    }
}

void scan_mods() {
    if (g_front == nullptr) {
        return;
    }
    std::vector<ModOpenFailure> failures;
    {
        // The lock covers only the scan; it is released before the failures are printed and the
        // configuration is loaded.
        std::lock_guard lock(mod_mutex());
        failures = g_front->scan_mod_folder(get_mods_folder());
    }
    for (const ModOpenFailure& failure : failures) {
        std::printf("Error opening mod %s: %s (%s)\n", failure.path.string().c_str(),
                    g_front->open_error_text(failure.error_code).c_str(), failure.parameter.c_str());
    }
    std::fflush(stdout);
    g_front->load_mods_config();
}

std::string get_incompatibility_reason_text(int reason) {
    switch (reason) {
    case 1:
        return "This mod has already been integrated into the game";
    case 2:
        return "This version of the mod is known to cause issues. Please update it";
    case 3:
        return "This mod is known to cause issues. Please uninstall it";
    default:
        return "Reason is unknown";
    }
}

} // namespace recomp::mods
