// The mod installer: puts mod packages, texture packs and the native libraries that travel with a
// package into the mods folder in two phases, so nothing the mod system reads changes before the
// player has seen the outcome.
//
// Phase one (start_mod_installation) stages every file under its final name followed by ".new" and
// records errors and pending installs. Phase two is exactly one of finish (each staged file swapped
// into place; a replaced file is ".old" only during its swap) or cancel (each staged file deleted).
// An archive is either staged whole (a byte copy) or treated as a bundle whose ".nrm", ".rtz" and
// native-library entries are streamed out one by one; the installer never unpacks into folders.
//
// Guards beyond the archive's own checks: entry names that are absolute, hold "..", "\" or reach
// through a symbolic link are passed over; every entry and every installation has a size limit; a
// target staged twice in one installation is refused before anything is written.
//
// Runs synchronously on the calling thread; takes no lock of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/version.h"

namespace recompui {

struct PendingModInstall {
    std::string mod_id;
    std::string display_name;
    recomp::Version version{-1, -1, -1, {}};
    std::filesystem::path target_path;
    std::vector<std::filesystem::path> extra_files;
    bool replaces_existing = false;
};

struct ModInstallation {
    std::vector<std::string> errors;
    std::vector<PendingModInstall> pending_installs;
};

struct ModInstallLimits {
    uint64_t per_entry = 256ull << 20;
    uint64_t per_installation = 1ull << 30;
};

void start_mod_installation(const std::vector<std::filesystem::path>& paths, ModInstallation& installation);
void finish_pending_mod_installs(const ModInstallation& installation, std::vector<std::string>& errors);
void cancel_pending_mod_installs(const ModInstallation& installation, std::vector<std::string>& errors);

// ".dll" and, on this platform, ".so".
bool is_native_library_path(const std::filesystem::path& path);
// The staged (".new") and backup (".old") names of a final path.
std::filesystem::path staged_path(const std::filesystem::path& target);
std::filesystem::path backup_path(const std::filesystem::path& target);

// The limits in force; tests lower them.
void set_mod_install_limits(ModInstallLimits limits);
ModInstallLimits mod_install_limits();

} // namespace recompui
