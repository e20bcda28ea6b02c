// Developer mode's shortcut cheats: the persistent settings and their file "dev_cheats.json", the
// run-time unlock flag, and the four pending shortcut triggers (two players by two cheats) that the
// input path arms and the game path consumes.
//
// Threads: the input callback and the player hook (game thread) arm and take triggers; the Dev Mode
// tab (menus' thread) stores settings and unlocks. They meet only through the settings mutex (held
// for one copy at a time) and atomics. Lock order: the co-op lock before the settings mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto_dev_cheats {

enum class Cheat : int32_t { fly = 0, blaster = 1 };
enum class Direction : int32_t { up = 0, down = 1, left = 2, right = 3 };

struct CheatSetting {
    bool enabled = false;
    Direction direction = Direction::up;
};

struct Settings {
    CheatSetting cheats[2] = {{false, Direction::up}, {false, Direction::right}};
    bool two_players = false;
    bool character_menu = true;
    Direction character_menu_direction = Direction::down;

    bool operator==(const Settings& other) const;
};

inline constexpr uint16_t kDpadMask = 0x0F00;

Settings get_settings();
// Stores the settings, then clears every pending trigger.
void set_settings(const Settings& settings);
void set_unlocked(bool unlocked);
bool is_unlocked();
bool two_players_enabled();
void clear_triggers();

uint16_t direction_button_mask(Direction direction);
void on_shortcut_buttons(int player, bool modifier, uint16_t buttons);
bool take_trigger(int player, Cheat cheat);

const char* direction_name(Direction direction);
std::optional<Direction> parse_direction(std::string_view text);
const char* cheat_name(Cheat cheat);

std::filesystem::path settings_path();
// The defaults when the text is not a JSON object; `error` (when given) then says why.
Settings parse_settings(std::string_view text, std::string* error = nullptr);
// Empty when the settings cannot be serialised (never for valid enum values).
std::string settings_to_json(const Settings& settings);

struct SettingsLoad {
    Settings settings;
    std::string error; // "dev_cheats.json: <message>" for a file that exists but is broken
};
SettingsLoad load_settings_report(const std::filesystem::path& path);
Settings load_settings(const std::filesystem::path& path);
// False on failure; then "[velto-cheat] could not write <path>: <reason>" is on stderr and `error`
// (when given) holds the reason.
bool save_settings(const std::filesystem::path& path, const Settings& settings, std::string* error = nullptr);

} // namespace velto_dev_cheats
