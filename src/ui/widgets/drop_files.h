// Installing mod files dropped onto the window (or picked in the mods page's dialog): the configuration
// modal on its mods tab, a wait notice while the installer copies each file beside its target as
// ".new", then either one notice listing every problem (and nothing installed), or the commit, or a
// question before installed mods are overwritten whose answer commits or rolls back.
//
// The installer and the mod queries belong to the mod manager, which installs them here at start;
// until then a drop does nothing. Call with no UI context open on the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace recompui {

struct ModVersion {
    uint32_t major = 0, minor = 0, patch = 0;
    std::string suffix;
    // "major.minor.patch" followed directly by the suffix.
    std::string to_string() const;
};

struct PendingModInstall {
    std::string mod_id;
    std::string display_name;
    ModVersion version;
    std::filesystem::path target;
    std::vector<std::filesystem::path> further_paths;
    bool target_exists = false;
};

struct PendingInstallation {
    std::vector<std::string> errors;
    std::vector<PendingModInstall> installs;
};

struct InstalledMod {
    std::string display_name;
    ModVersion version;
};

struct ModInstaller {
    // Classifies the paths and writes each file beside its target as ".new", filling the lists.
    std::function<void(const std::vector<std::filesystem::path>&, PendingInstallation&)> start;
    // Delete, respectively move into place, every ".new" copy; problems go to the out list.
    std::function<void(PendingInstallation&, std::vector<std::string>&)> cancel;
    std::function<void(PendingInstallation&, std::vector<std::string>&)> finish;
    // The known mod that was loaded from a file of this name, if any.
    std::function<std::optional<InstalledMod>(const std::string& file_name)> installed_mod_for_file;
    // Closes every mod's open files so they can be replaced.
    std::function<void()> close_mods;
    // Selects a tab of the configuration modal for its next opening, and asks the mods page to rebuild.
    std::function<void(const std::string& tab)> set_config_tab;
    std::function<void(bool rescan)> update_mod_list;
};

void set_mod_installer(ModInstaller installer);
void drop_files(const std::vector<std::filesystem::path>& paths);

} // namespace recompui
