// The runtime's front to the mod system.
//
// The mod system (its own component) owns the mod context; the runtime only needs a handful of its
// operations at registration and start, and owns the mod mutex that every call into the context
// takes. This is the seam between them: the mod system installs an implementation of
// ModSystemFront once, before the runtime starts; until then the runtime remembers the mod game ids
// it was given and hands them over on installation. The many per-mod forwarders (display names,
// configuration, ordering) belong with the mod context and take `mod_mutex()` themselves.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace recomp::mods {

struct ModOpenFailure {
    std::filesystem::path path;
    int error_code = 0;    // the mod system's open error code
    std::string parameter; // detail, e.g. the missing file
};

class ModSystemFront {
public:
    virtual ~ModSystemFront() = default;
    virtual void register_game(const std::string& mod_game_id) = 0;
    virtual void set_mods_config_path(const std::filesystem::path& path) = 0;
    virtual void set_mod_config_directory(const std::filesystem::path& path) = 0;
    // Closes the opened mods and opens every mod in the folder; answers the failures.
    virtual std::vector<ModOpenFailure> scan_mod_folder(const std::filesystem::path& folder) = 0;
    virtual void load_mods_config() = 0;
    virtual std::string open_error_text(int error_code) const = 0;
};

// The plain (non-recursive) mutex guarding the mod context; taken after the current-game mutex.
std::mutex& mod_mutex();

// Installs the mod system (not owned; it lives for the process). Replays registered mod game ids.
void install_mod_system(ModSystemFront* front);
ModSystemFront* mod_system();

// Registers a game that takes mods; called by game registration under the mod mutex.
void register_mod_game(const std::string& mod_game_id);

// Creates "mods" and "mod_config" in the application folder (std::filesystem::filesystem_error on
// failure) and tells the mod system where "mods.json" and the per-mod configuration files live.
void init_mod_folders();

// Opens every mod in the mods folder, prints "Error opening mod %ls: %s (%s)" for each failure on
// standard output, then loads the saved mod list and order.
void scan_mods();

// Texts of the incompatibility reason codes 1 to 3; anything else is "Reason is unknown".
std::string get_incompatibility_reason_text(int reason);

} // namespace recomp::mods
