// The mod system as the menus see it: the queries and commands of the launcher, the game-mode
// chooser and the mods page. By default each member calls the program's mod context; tests replace
// members with a fake that records what the menus asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mods/mod_context.h"

namespace recompui {

struct ModQueries {
    std::function<uint64_t(const std::string& game_id, bool include_inactive)> count_custom_gamemode_mods;
    std::function<std::vector<recomp::mods::ModDetails>(const std::string& game_id)> get_all_mod_details;
    std::function<bool(const std::string& mod_id)> is_mod_enabled;
    std::function<bool(const std::string& mod_id)> is_mod_auto_enabled;
    std::function<void(const std::string& mod_id, bool enabled)> enable_mod;
    std::function<void(const std::string& game_id, const std::string& mod_id, uint64_t index)> set_mod_index;
    std::function<std::string()> get_latest_game_mode;
    std::function<std::vector<char>(const std::string& mod_id)> get_mod_thumbnail;
    std::function<void()> scan_mods;
    std::function<void()> close_mods;
    std::function<std::filesystem::path(const std::string& mod_id)> get_mod_filename;
    std::function<std::optional<recomp::mods::ModDetails>(const std::string& mod_id)> get_details_for_mod;
    std::function<std::string(const std::filesystem::path& file_name)> get_mod_id_from_filename;
};

// The program's mod context behind every member.
ModQueries program_mod_queries();
// Replaces the queries; members left empty keep the program's.
void set_mod_queries(ModQueries queries);
const ModQueries& mod_queries();

} // namespace recompui
