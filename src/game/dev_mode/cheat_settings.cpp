/*
 * Holds the shortcut settings, the unlock flag and the pending cheat triggers, and converts the
 * settings to and from a JSON file. on_shortcut_buttons turns a fresh D-pad press into a trigger,
 * and take_trigger consumes it after checking the lock and the setting again. Settings are copied
 * in and out under one mutex, while the unlock flag and triggers are atomics. Loading falls back
 * to default settings, and neither loading nor saving touches the live settings.
 */
#include "game/dev_mode/cheat_settings.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include <nlohmann/json.hpp>

#include "game/dev_mode/dev_file.h"
#include "runtime/app_folder.h"

namespace velto_dev_cheats {

namespace {

// Guards current_settings alone; it is not held while triggers are set or cleared.
std::mutex settings_mutex;
Settings current_settings;
std::atomic<bool> unlocked{false};
// Indexed by player, then cheat. Each is a flag and not a count, so two presses before a take act
// once.
std::atomic<bool> triggers[2][2];
// D-pad bits each player showed at the previous poll; input path only.
uint16_t previous_dpad[2] = {};

constexpr const char* kTag = "[velto-cheat]";

int index_of(Cheat cheat) {
    return static_cast<int>(cheat);
}

// A missing key or a wrong type keeps the field's present value: a number 1 for a boolean key is
// ignored.
void take_bool(const nlohmann::json& object, const char* key, bool& field) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_boolean()) {
        field = it->get<bool>();
    }
}

void take_direction(const nlohmann::json& object, const char* key, Direction& field) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) {
        if (const std::optional<Direction> direction = parse_direction(it->get_ref<const std::string&>())) {
            field = *direction;
        }
    }
}

} // namespace

// Compares field by field, so a new setting has to be added here or a change to it goes unnoticed.
bool Settings::operator==(const Settings& other) const {
    return cheats[0].enabled == other.cheats[0].enabled && cheats[0].direction == other.cheats[0].direction &&
           cheats[1].enabled == other.cheats[1].enabled && cheats[1].direction == other.cheats[1].direction &&
           two_players == other.two_players && character_menu == other.character_menu &&
           character_menu_direction == other.character_menu_direction;
}

Settings get_settings() {
    std::lock_guard lock(settings_mutex);
    return current_settings;
}

void set_settings(const Settings& settings) {
    {
        std::lock_guard lock(settings_mutex);
        current_settings = settings;
    }
    // A press matched against the old directions must not fire under the new ones. The lock has
    // already been released here.
    clear_triggers();
}

void set_unlocked(bool value) {
    // The flag is stored before the triggers are cleared, so polls that read it from then on set
    // no new ones.
    unlocked.store(value);
    if (!value) {
        clear_triggers();
    }
}

bool is_unlocked() {
    return unlocked.load();
}

bool two_players_enabled() {
    // The stored choice survives locking but has no effect until the features are unlocked again.
    if (!is_unlocked()) {
        return false;
    }
    std::lock_guard lock(settings_mutex);
    return current_settings.two_players;
}

void clear_triggers() {
    for (auto& player : triggers) {
        for (auto& trigger : player) {
            trigger.store(false);
        }
    }
}

uint16_t direction_button_mask(Direction direction) {
    switch (direction) {
    case Direction::up:
        return 0x0800;
    case Direction::down:
        return 0x0400;
    case Direction::left:
        return 0x0200;
    case Direction::right:
        return 0x0100;
    }
    // A value outside the enumeration gives an empty mask, which matches no button.
    return 0;
}

void on_shortcut_buttons(int player, bool modifier, uint16_t buttons) {
    if (player != 0 && player != 1) {
        return;
    }
    const uint16_t previous = previous_dpad[player];
    // Recorded even without the modifier, so a direction held before the modifier goes down does
    // not count as a fresh press.
    previous_dpad[player] = buttons & kDpadMask;
    if (!modifier) {
        return;
    }
    // Keeps only bits that were up at the previous poll: with 0x0800 held and 0x0100 added, the
    // result is 0x0100.
    const uint16_t newly = static_cast<uint16_t>((buttons & kDpadMask) & ~previous);
    if (newly == 0 || !is_unlocked()) {
        return;
    }
    // Both settings are copied under one lock, so the loop compares a matching pair without
    // holding the mutex.
    CheatSetting cheats[2];
    {
        std::lock_guard lock(settings_mutex);
        cheats[0] = current_settings.cheats[0];
        cheats[1] = current_settings.cheats[1];
    }
    // Cheats that share a direction are both triggered by one press.
    for (int cheat = 0; cheat < 2; cheat++) {
        if (cheats[cheat].enabled && (direction_button_mask(cheats[cheat].direction) & newly) != 0) {
            triggers[player][cheat].store(true);
        }
    }
}

bool take_trigger(int player, Cheat cheat) {
    const int c = index_of(cheat);
    if (player < 0 || player > 1 || c < 0 || c > 1) {
        return false;
    }
    // The exchange comes first, so the trigger is used up even when the features are locked or the
    // cheat is disabled. It is atomic, so one press cannot be taken twice.
    if (!triggers[player][c].exchange(false) || !is_unlocked()) {
        return false;
    }
    std::lock_guard lock(settings_mutex);
    return current_settings.cheats[c].enabled;
}

const char* direction_name(Direction direction) {
    switch (direction) {
    case Direction::down:
        return "down";
    case Direction::left:
        return "left";
    case Direction::right:
        return "right";
    case Direction::up:
        // Up shares the final return with unknown values, so the result is never null.
        break;
    }
    return "up";
}

// Compares with direction_name, so reading and writing use the same words. The match is exact:
// "Up" gives an empty result.
std::optional<Direction> parse_direction(std::string_view text) {
    for (Direction d : {Direction::up, Direction::down, Direction::left, Direction::right}) {
        if (text == direction_name(d)) {
            return d;
        }
    }
    return std::nullopt;
}

// These names are also the JSON keys, so renaming one makes entries in existing files go unread.
const char* cheat_name(Cheat cheat) {
    switch (cheat) {
    case Cheat::fly:
        return "fly";
    case Cheat::blaster:
        return "blaster";
    }
    return "";
}

std::filesystem::path settings_path() {
    return recomp::get_app_folder() / "dev_cheats.json";
}

// An error is reported just for text that does not parse or is not an object; a bad single field
// silently keeps its default. On success *error is left untouched, and error may be null.
Settings parse_settings(std::string_view text, std::string* error) {
    Settings settings;
    std::string message;
    const std::optional<nlohmann::json> root = velto_dev_files::parse_json(text, message);
    if (!root || !root->is_object()) {
        if (error != nullptr) {
            *error = root ? "the file does not hold a JSON object" : message;
        }
        return settings;
    }
    for (Cheat cheat : {Cheat::fly, Cheat::blaster}) {
        const auto it = root->find(cheat_name(cheat));
        if (it != root->end() && it->is_object()) {
            CheatSetting& setting = settings.cheats[index_of(cheat)];
            take_bool(*it, "enabled", setting.enabled);
            take_direction(*it, "direction", setting.direction);
        }
    }
    take_bool(*root, "two_players", settings.two_players);
    take_bool(*root, "character_menu", settings.character_menu);
    take_direction(*root, "character_menu_direction", settings.character_menu_direction);
    return settings;
}

std::string settings_to_json(const Settings& settings) {
    nlohmann::json root = nlohmann::json::object();
    // parse_settings does not read this number.
    root["version"] = 1;
    for (Cheat cheat : {Cheat::fly, Cheat::blaster}) {
        const CheatSetting& setting = settings.cheats[index_of(cheat)];
        root[cheat_name(cheat)] = {{"enabled", setting.enabled},
                                   {"direction", direction_name(setting.direction)}};
    }
    root["two_players"] = settings.two_players;
    root["character_menu"] = settings.character_menu;
    root["character_menu_direction"] = direction_name(settings.character_menu_direction);
    std::string error;
    // An empty string signals failure, which save_settings relies on.
    return velto_dev_files::serialise(root, error).value_or(std::string());
}

SettingsLoad load_settings_report(const std::filesystem::path& path) {
    SettingsLoad load;
    const velto_dev_files::FileText file = velto_dev_files::read_file(path);
    std::string message = file.error;
    // A file that does not exist and gave no read error yields defaults with an empty error, so a
    // first start is not reported as broken.
    if (file.exists && message.empty()) {
        // The message is empty on entry and stays so on success, which is why the test below can
        // cover both read and parse errors.
        load.settings = parse_settings(file.text, &message);
    }
    if (!message.empty()) {
        load.error = velto_dev_files::file_label(path) + ": " + message;
        velto_dev_files::report_broken(path, kTag, load.error);
    }
    return load;
}

Settings load_settings(const std::filesystem::path& path) {
    return load_settings_report(path).settings;
}

bool save_settings(const std::filesystem::path& path, const Settings& settings, std::string* error) {
    std::string reason;
    const std::string text = settings_to_json(settings);
    // Failed serialisation stops here, so an existing file is not overwritten with empty text.
    bool ok = !text.empty();
    if (!ok) {
        reason = "the settings cannot be written as JSON";
    } else {
        ok = velto_dev_files::write_file(path, text, reason);
    }
    if (!ok) {
        // The failure is printed even when the caller passes no error string.
        std::fprintf(stderr, "%s could not write %s: %s\n", kTag, path.string().c_str(), reason.c_str());
        std::fflush(stderr);
        if (error != nullptr) {
            *error = reason;
        }
    }
    return ok;
}

} // namespace velto_dev_cheats
