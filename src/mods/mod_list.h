// "mods.json": the enabled mods, the mod order and the game mode started last.
//
// One JSON object with the members "enabled_mods" (array of ids; order carries no meaning),
// "latest_game_mode" (string) and "mod_order" (array of ids, one order for the mods of every game).
// The writer writes all three, keys in byte order, four-space indentation, UTF-8 unescaped, through a
// temporary file and a ".bak" backup; the reader accepts any subset and falls back to the backup.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace recomp::mods {

// Parses one JSON value from the stream (taken over and closed). False when the stream is not good or
// anything in the text fails to parse (syntax, comments, numbers beyond a double's range).
bool read_json(std::ifstream stream, nlohmann::json& document);

// An array of strings into `list`. Not an array: false, list untouched; an element that is not a string:
// false with the list cleared.
bool read_string_list(const nlohmann::json& value, std::vector<std::string>& list);

// False (outputs untouched) only when neither the file nor its backup reads as JSON.
bool read_mod_list(const std::filesystem::path& path, std::string& latest_game_mode,
                   std::unordered_set<std::string>& enabled, std::vector<std::string>& order);

// True when the new file is in place. The enabled ids are written in byte order.
bool write_mod_list(const std::filesystem::path& path, const std::string& latest_game_mode,
                    const std::unordered_set<std::string>& enabled, const std::vector<std::string>& order);

} // namespace recomp::mods
