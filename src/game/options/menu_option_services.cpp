/*
 * Forwards the option services to the settings modal, the overlay, the music code and the
 * developer tab. Each tab creation also appends the tab's key to `tabs`, inherited from the
 * standalone base, so the list follows creation order. The page getters and finalize pass straight
 * through.
 */
#include "game/options/menu_option_services.h"

#include "game/audio_packs/sequence_hooks.h"
#include "game/dev_mode_ui/dev_mode_tab.h"
#include "game/window/fps_overlay.h"
#include "menus/config_modal.h"
#include "menus/settings_tabs.h"
#include "runtime/app_folder.h"

namespace velto_options {

namespace cfg = recompui::config;

recomp::config::Config& MenuOptionServices::create_general_tab(bool rumble, bool gyro, bool mouse,
                                                               const std::string& title) {
    tabs.push_back("general");
    // The three switches travel in one braced argument in the order rumble, gyro, mouse; swapping
    // them would still compile.
    return cfg::create_general_tab({rumble, gyro, mouse}, title);
}

recomp::config::Config& MenuOptionServices::create_graphics_tab(const std::string& title) {
    tabs.push_back("graphics");
    return cfg::create_graphics_tab(title);
}

void MenuOptionServices::create_controls_tab(const std::string& title) {
    tabs.push_back("controls");
    cfg::create_controls_tab(title);
}

recomp::config::Config& MenuOptionServices::create_sound_tab(const std::string& title) {
    tabs.push_back("sound");
    return cfg::create_sound_tab(title);
}

void MenuOptionServices::create_mods_tab(const std::string& title) {
    tabs.push_back("mods");
    cfg::create_mods_tab(title);
}

void MenuOptionServices::finalize() {
    cfg::finalize();
}

recomp::config::Config& MenuOptionServices::get_general_config() {
    return cfg::get_general_config();
}

recomp::config::Config& MenuOptionServices::get_graphics_config() {
    return cfg::get_graphics_config();
}

recomp::config::Config& MenuOptionServices::get_sound_config() {
    return cfg::get_sound_config();
}

std::filesystem::path MenuOptionServices::get_app_folder() {
    return recomp::get_app_folder();
}

void MenuOptionServices::register_fps_overlay() {
    // The namespace qualifier matters: inside the class the bare name finds this method, which
    // would then call itself without end.
    velto::register_fps_overlay();
}

void MenuOptionServices::set_fps_overlay_enabled(bool enabled) {
    velto::set_fps_overlay_enabled(enabled);
}

void MenuOptionServices::set_music_volume(double percent) {
    // The override replaces the base version, so the base has to be called by name to run at all;
    // the music hooks get the same unscaled percent.
    StandaloneOptionServices::set_music_volume(percent);
    velto_audio_mod::set_music_volume(percent);
}

void MenuOptionServices::create_dev_mode_tab() {
    tabs.push_back("dev_mode");
    velto_dev_mode_ui::create_tab();
}

} // namespace velto_options
