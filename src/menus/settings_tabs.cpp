/*
 * Registers the built-in settings tabs and offers typed getters for their values. The general and
 * sound tabs are backed by a configuration found again by its id, while the controls and mods tabs
 * build pages of their own. A flag per configuration guards the getters, so asking for a value
 * before its tab has been created throws instead of searching for a configuration. Getters read
 * the current value at each call and keep no copy.
 */
#include "menus/settings_tabs.h"

#include <atomic>
#include <stdexcept>

#include "input/input.h"
#include "menus/config_modal.h"
#include "menus/controls_page.h"
#include "menus/mod_menu.h"
#include "menus/options_page.h"
#include "runtime/app_folder.h"

namespace recompui::config {

using recomp::config::Config;
using recomp::config::EnumValues;

namespace {

// Atomic because the getters may be called from a thread other than the one that creates the tabs.
std::atomic<bool> general_created{false};
std::atomic<bool> sound_created{false};

// The check comes before the lookup, so a wrong start-up order gives an error that names the
// missing call.
Config& general_or_throw() {
    if (!general_created) {
        throw std::runtime_error("General config has not been created yet. Call create_general_tab() first.");
    }
    return find_config("general");
}

Config& sound_or_throw() {
    if (!sound_created) {
        throw std::runtime_error("sound config has not been created yet. Call create_sound_tab() first.");
    }
    return find_config("sound");
}

// The ids are kept as strings once: the pump asks for some of these every frame, and an id longer than a
// short string would otherwise be allocated at each call.
template <typename T> T general_value(const std::string& id) {
    // T must be the exact type the option is stored as: double for percent options, uint32_t for
    // enum options, bool for switches. With another type std::get throws std::bad_variant_access.
    return std::get<T>(general_or_throw().get_option_value(id));
}

} // namespace

// Rumble, gyro and mouse options exist only when the game asks for them; debug mode, deadzone and
// background input are added in every case. The ids are shared with the getters below, so a
// renamed id has to change in both places.
Config& create_general_tab(GeneralTabOptions options, const std::string& name) {
    // The numbers are the stored values, and get_background_input_mode compares with 1, so "On"
    // has to keep that number.
    static const EnumValues background_input_values = {{0, "Off"}, {1, "On"}};
    general_created = true;
    Config& general = create_config_tab(name, "general", false);
    general.add_bool_option("debug_mode", "Debug Mode", "Enables debugging features.", false, true);
    if (options.has_rumble_strength) {
        general.add_percent_option(
            "rumble_strength", "Rumble Strength",
            "Controls the strength of rumble when using a controller that supports it. "
            "<b>Setting this to zero will disable rumble.</b>",
            25);
    }
    if (options.has_gyro_sensitivity) {
        general.add_percent_option(
            "gyro_sensitivity", "Gyro Sensitivity",
            "Controls the sensitivity of gyro aiming when using items in first person for controllers that "
            "support it.<b>Setting this to zero will disable gyro.</b><br /><br /><b>Note: To recalibrate "
            "controller gyro, set the controller down on a still, flat surface for 5 seconds.</b>",
            25);
    }
    if (options.has_mouse_sensitivity) {
        general.add_percent_option(
            "mouse_sensitivity", "Mouse Sensitivity",
            "Controls the sensitivity of mouse aiming when using items in first person. <b>Setting this to "
            "zero "
            "will disable mouse aiming.</b><br /><br /><b>Note: This option does not allow mouse buttons to "
            "activate items. Mouse aiming is intended to be used with inputs that are mapped to mouse "
            "movement, "
            "such as gyro on Steam Deck.</b>",
            0);
    }
    general.add_percent_option("joystick_deadzone", "Joystick Deadzone",
                               "Applies a deadzone to joystick inputs.", 5);
    general.add_enum_option(
        "background_input_mode", "Background Input Mode",
        "Allows the game to read controller input when out of focus.<br/><b>This setting does "
        "not affect keyboard input.</b>",
        background_input_values, 1);
    return general;
}

Config& create_sound_tab(const std::string& name) {
    sound_created = true;
    Config& sound = create_config_tab(name, "sound", false);
    sound.add_percent_option("main_volume", "Main Volume", "Controls the main volume of the game.", 100);
    return sound;
}

void create_controls_tab(const std::string& name) {
    // The bindings are not held in a Config, so this tab saves them itself: its close callback
    // writes controls.json in the application folder.
    create_tab(
        name, "controls", [](ContextId context, Element* parent) { create_controls_page(context, parent); },
        {}, [](TabCloseContext) { recompinput::save_controls(recomp::get_app_folder() / "controls.json"); });
}

void create_mods_tab(const std::string& name) {
    create_tab(name, "mods", [](ContextId context, Element* parent) { create_mods_page(context, parent); });
    update_mod_list(false);
}

Config& get_general_config() {
    return general_or_throw();
}

// Asks whether the option was added, which get_rumble_strength relies on. It too throws before the
// general tab exists, so a false result means the tab was created without the option.
bool has_rumble_strength_option() {
    return general_or_throw().has_option("rumble_strength");
}

double get_rumble_strength() {
    static const std::string id = "rumble_strength";
    return general_value<double>(id);
}

bool has_mouse_sensitivity_option() {
    return general_or_throw().has_option("mouse_sensitivity");
}

double get_mouse_sensitivity() {
    static const std::string id = "mouse_sensitivity";
    return general_value<double>(id);
}

// Has no matching has_ function because create_general_tab adds this option unconditionally.
double get_joystick_deadzone() {
    static const std::string id = "joystick_deadzone";
    return general_value<double>(id);
}

bool get_background_input_mode() {
    static const std::string id = "background_input_mode";
    // The enum's number is turned into a bool: 1, "On", gives true and any other value false.
    return general_value<uint32_t>(id) == 1;
}

bool get_debug_mode() {
    static const std::string id = "debug_mode";
    return general_value<bool>(id);
}

Config& get_sound_config() {
    return sound_or_throw();
}

double get_main_volume() {
    // This id is short enough for the inline buffer of the common standard libraries, so the
    // temporary string needs no allocation and no static copy.
    return std::get<double>(sound_or_throw().get_option_value("main_volume"));
}

// Clears the flags only, so the getters throw again until the tabs are recreated; the
// configurations themselves are not removed here. The graphics tab keeps its own state and is
// reset through its own function.
void reset_settings_tabs_for_tests() {
    general_created = false;
    sound_created = false;
    reset_graphics_tab_for_tests();
}

} // namespace recompui::config
