/*
 * Stands in for the option services with real settings pages built in memory, plus records of the
 * calls that have no page behind them. The create functions append a page to configs_ and its id
 * to tabs, and the getters later find a page by id and throw when it was never created. finalize
 * then loads the pages from storage, once, so it has to come after the create calls. The aspect
 * and clamp helpers keep no results and work from their arguments, except that aspect_helpers can
 * turn the clamp off.
 */
#include "support/fake_option_services.h"

#include "input/input.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velto_test {

using recomp::config::Config;
using recomp::config::ConfigValueVariant;
using recomp::config::EnumValues;

// ---- settings pages ----

Config& FakeOptionServices::create_config_tab(const std::string& name, const std::string& id,
                                              bool requires_confirmation) {
    // Each page sits behind its own pointer, so references handed out earlier stay valid when the
    // vector grows. Nothing rejects a repeated id: a second page with the same id is stored too,
    // but lookups keep returning the first.
    configs_.push_back(std::make_unique<Config>(name, id, requires_confirmation));
    tabs.push_back(id);
    return *configs_.back();
}

Config* FakeOptionServices::find_config(const std::string& id) {
    for (auto& config : configs_) {
        if (config->get_id() == id) {
            return config.get();
        }
    }
    return nullptr;
}

// The three flags decide whether an option exists on the page at all, not whether it is switched
// on. A test that reads rumble_strength, for instance, has to pass rumble as true.
Config& FakeOptionServices::create_general_tab(bool rumble, bool gyro, bool mouse, const std::string& title) {
    Config& general = create_config_tab(title, "general", false);
    general.add_bool_option("debug_mode", "Debug Mode", "Enables debugging features.", false, true);
    if (rumble) {
        general.add_percent_option("rumble_strength", "Rumble Strength", "", 25);
    }
    if (gyro) {
        general.add_percent_option("gyro_sensitivity", "Gyro Sensitivity", "", 25);
    }
    if (mouse) {
        general.add_percent_option("mouse_sensitivity", "Mouse Sensitivity", "", 0);
    }
    general.add_percent_option("joystick_deadzone", "Joystick Deadzone",
                               "Applies a deadzone to joystick inputs.", 5);
    general.add_enum_option("background_input_mode", "Background Input Mode", "", {{0, "Off"}, {1, "On"}}, 1);
    return general;
}

// This is the one page created with requires_confirmation set. The numbers in the choice lists are
// the option values, so changing one changes what the dependencies below refer to.
Config& FakeOptionServices::create_graphics_tab(const std::string& title) {
    Config& graphics = create_config_tab(title, "graphics", true);
    graphics.add_bool_option("developer_mode", "Dev Mode", "Enables developer features.", false, true);
    // List order and value differ here: Auto comes last but has the value 2, while 3 and 4 belong
    // to Original 3x and 4x. The default of 2 therefore selects Auto.
    graphics.add_enum_option("res_option", "Resolution", "",
                             {{0, "Original", "Original"},
                              {1, "Original2x", "Original 2x"},
                              {3, "Original3x", "Original 3x"},
                              {4, "Original4x", "Original 4x"},
                              {2, "Auto", "Auto"}},
                             2);
    graphics.add_enum_option("ds_option", "Downsampling Quality", "", {{0, "Off"}, {2, "2x"}, {4, "4x"}}, 0);
    // The 2 is the Auto value of res_option, not a position in its list.
    graphics.add_disable_dependency("ds_option", "res_option", {2u});
    // The reader and the writer belong together: both use the bare number (4 for "4x") in the
    // JSON. An element that isn't a number makes get throw a type error.
    graphics.set_value_json_reader("ds_option", [](const nlohmann::json& element) {
        return ConfigValueVariant{element.get<uint32_t>()};
    });
    graphics.set_value_json_writer("ds_option", [](const ConfigValueVariant& value) {
        return nlohmann::json(std::get<uint32_t>(value));
    });
    graphics.add_enum_option("ar_option", "Aspect Ratio", "", {{0, "Original"}, {1, "Expand"}}, 1);
    graphics.add_enum_option("wm_option", "Window Mode", "", {{0, "Windowed"}, {1, "Fullscreen"}}, 0);
    graphics.add_enum_option("rr_option", "Framerate", "", {{0, "Original"}, {1, "Display"}, {2, "Manual"}},
                             1);
    graphics.add_number_option("rr_manual_value", "", "", 20, 240, 1, 0, false, 60);
    // Of the three rr_option values only 2, Manual, is missing from this list, so the manual rate
    // shows for that choice alone.
    graphics.add_hide_dependency("rr_manual_value", "rr_option", {0u, 1u});
    graphics.add_enum_option("msaa_option", "MS Anti-Aliasing", "",
                             {{0, "None", "None"}, {1, "MSAA2X", "2X"}, {2, "MSAA4X", "4X"}}, 1);
    graphics.add_enum_option("hr_option", "HUD Placement", "",
                             {{0, "Original", "Original"}, {1, "Clamp16x9", "16:9"}, {2, "Expand", "Expand"}},
                             1);
    graphics.add_enum_option("api_option", "Graphics API", "", {{0, "Auto"}, {1, "D3D12"}, {2, "Vulkan"}}, 0,
                             true);
    graphics.add_enum_option("hpfb_option", "High Precision Framebuffer", "",
                             {{0, "Auto"}, {1, "On"}, {2, "Off"}}, 2, true);
    return graphics;
}

// Controls have no Config behind them, so only the id is recorded; their bindings are loaded
// separately in finalize.
void FakeOptionServices::create_controls_tab(const std::string&) {
    tabs.push_back("controls");
}

Config& FakeOptionServices::create_sound_tab(const std::string& title) {
    Config& sound = create_config_tab(title, "sound", false);
    sound.add_percent_option("main_volume", "Main Volume", "Controls the main volume of the game.", 100);
    return sound;
}

void FakeOptionServices::create_mods_tab(const std::string&) {
    tabs.push_back("mods");
}

// Works once per object: loaded_ is set before the loading starts, so a second call throws even if
// the first one failed halfway. Pages created afterwards are not loaded. app_folder must be set
// before this, since controls.json is looked up in it.
void FakeOptionServices::finalize() {
    if (loaded_) {
        throw std::runtime_error("Configurations have already been loaded.");
    }
    loaded_ = true;
    for (auto& config : configs_) {
        config->load();
    }
    recompinput::load_controls(get_app_folder() / "controls.json");
}

Config& FakeOptionServices::get_general_config() {
    if (Config* config = find_config("general")) {
        return *config;
    }
    throw std::runtime_error("General config has not been created yet. Call create_general_tab() first.");
}

Config& FakeOptionServices::get_graphics_config() {
    if (Config* config = find_config("graphics")) {
        return *config;
    }
    throw std::runtime_error("Graphics config has not been created yet. Call create_graphics_tab() first.");
}

Config& FakeOptionServices::get_sound_config() {
    if (Config* config = find_config("sound")) {
        return *config;
    }
    throw std::runtime_error("sound config has not been created yet. Call create_sound_tab() first.");
}

// Both pointers are written without a check, so neither may be null.
void FakeOptionServices::get_window_size_in_pixels(int32_t* width, int32_t* height) {
    *width = window_width.load();
    *height = window_height.load();
}

// Adds to whichever page it is given. Vulkan has the value 2, as in api_option, and the value 1 is
// left out, so the values are not positions in the list.
void FakeOptionServices::add_graphics_api_option(Config& graphics) {
    graphics.add_enum_option("graphics_backend", "Graphics API", "",
                             {{0, "auto", "Auto"}, {2, "vulkan", "Vulkan"}}, 0);
}

// ---- game layer ----

void FakeOptionServices::on_language_option_changed(ConfigValueVariant, ConfigValueVariant,
                                                    recomp::config::OptionChangeContext context) {
    language_changes.push_back(context);
}

void FakeOptionServices::install_analog_camera_config(Config&) {
    analog_camera_installs++;
}

// Raises each side on its own, so the shape of the window may change. With minimums of 0 x 240, a
// size of -5 x 100 becomes 1 x 240.
void FakeOptionServices::clamp_min_resolution(int32_t* width, int32_t* height, int32_t min_width,
                                              int32_t min_height) {
    if (!aspect_helpers) {
        return;
    }
    // A minimum of zero or below counts as 1, so the resulting size is always positive and can be
    // divided by.
    min_width = std::max(min_width, 1);
    min_height = std::max(min_height, 1);
    *width = std::max(*width, min_width);
    *height = std::max(*height, min_height);
}

namespace {

// NaN, infinity, zero and negative ratios all become 4:3, so the callers can compare against the
// result.
float sanitized_ratio(float ratio) {
    return std::isfinite(ratio) && ratio > 0.0f ? ratio : 4.0f / 3.0f;
}

} // namespace

// Only mode 1 widens, and never below the given ratio: with 4:3, a 1920x1080 window gives about
// 1.78, while 600x800 (0.75) stays at 4:3. An empty window also falls back to the ratio, which
// avoids a division by zero.
float FakeOptionServices::expanded_aspect_ratio(int32_t mode, int32_t width, int32_t height, float ratio) {
    ratio = sanitized_ratio(ratio);
    if (mode == 1 && width > 0 && height > 0) {
        return std::max(ratio, static_cast<float>(width) / static_cast<float>(height));
    }
    return ratio;
}

// The modes are numbered differently from expanded_aspect_ratio: here 2 is the one that follows
// the window, and 1 is fixed at 16:9. They line up with the hr_option choices.
float FakeOptionServices::target_aspect_ratio(uint32_t mode, int32_t width, int32_t height, float ratio) {
    ratio = sanitized_ratio(ratio);
    switch (mode) {
    case 0:
        return ratio;
    case 2:
        return width > 0 && height > 0
                   ? std::max(ratio, static_cast<float>(width) / static_cast<float>(height))
                   : ratio;
    // Unknown modes land here too, and neither the window nor the given ratio matters.
    default:
        return 16.0f / 9.0f;
    }
}

// ---- audio ----

void FakeOptionServices::set_music_volume(double percent) {
    // NaN is tested first because it fails both comparisons and would otherwise reach the integer
    // cast, where the result is undefined.
    if (std::isnan(percent) || percent < 0) {
        music_volume = 0;
    } else if (percent >= 100) {
        music_volume = 100;
    } else {
        // The fraction is dropped, not rounded: 99.9 is stored as 99.
        music_volume = static_cast<int32_t>(percent);
    }
}

} // namespace velto_test
