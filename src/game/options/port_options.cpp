/*
 * Builds the settings pages at start-up and later reads committed options back as plain C++
 * values. `init_port_options` works through the shared `option_services()` object: it creates the
 * tabs, hands the General, Graphics and Sound pages to the functions that fill them, then
 * finalizes. The getters fetch the same pages again and look their option up by key, so they
 * depend on that registration having run.
 */
#include "game/options/port_options.h"

#include "game/options/option_keys.h"
#include "game/options/option_services.h"
#include "game/options/port_features.h"

#include <filesystem>

using velto_options::option_services;

void init_port_options() {
    auto& services = option_services();
    services.register_fps_overlay();

    const std::filesystem::path app_folder = services.get_app_folder();
    if (!app_folder.empty()) {
        // A folder that already exists is no error; a real failure throws
        // std::filesystem::filesystem_error, and no page gets registered.
        std::filesystem::create_directories(app_folder);
    }

    add_general_options(services.create_general_tab(true, false, false, "General"));
    add_graphics_options(services.create_graphics_tab("Graphics"));
    add_input_defaults();
    services.create_controls_tab("Controls");
    add_sound_options(services.create_sound_tab("Sound"));
    services.create_mods_tab("Mods");
    services.create_dev_mode_tab();
    services.finalize(); // the first run of every change callback, with Load
    // Must follow finalize: expanded memory is decided from pages that are already loaded.
    velto_memory::apply_env_override();
}

namespace {

uint32_t general_choice(const char* key) {
    return std::get<uint32_t>(option_services().get_general_config().get_option_value(key));
}

} // namespace

uint32_t get_language_option() {
    return general_choice(velto_options::kLanguage);
}

uint32_t get_multiplayer_mode_option() {
    return general_choice(velto_options::kMultiplayerMode);
}

uint32_t get_camera_invert_option() {
    return general_choice(velto_options::kThirdPersonCameraInvertMode);
}

uint32_t get_analog_camera_invert_option() {
    return general_choice(velto_options::kThirdPersonCameraInvertMode);
}

uint32_t get_analog_cam_mode_option() {
    return general_choice(velto_options::kAnalogCamMode);
}

int32_t get_bgm_volume_option() {
    // The page stores a double, so a volume of 99.9 comes back as 99.
    return recomp::config::saturate_to_i32(
        std::get<double>(option_services().get_sound_config().get_option_value(velto_options::kBgmVolume)));
}

uint32_t get_cutscene_aspect_ratio_option() {
    return std::get<uint32_t>(
        option_services().get_graphics_config().get_option_value(velto_options::kCutsceneAspectRatioMode));
}

const char* get_language_code(uint32_t value) {
    static constexpr const char* codes[] = {"", "pt-BR", "fr", "de", "es", "it", "ja"};
    // The literals have static storage, so callers may keep the pointer and must not free it.
    return value < std::size(codes) ? codes[value] : "";
}
