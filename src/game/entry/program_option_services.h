// The option services of the program: every member reaches the component it names.
//
//   settings pages        the menus' settings tabs and their registry (menus/settings_tabs.h)
//   window and frames     the game window's size in pixels, the runtime's graphics configuration and
//                         target frame rate, the renderer's texture streaming, the present-rate overlay
//   graphics page         the graphics API and GPU options of the failover (graphics_api_option.h)
//   audio packs           the music volume; developer mode: its settings page
//   game layer            the overlay-area end and patch data of the registered game, the language hook;
//                         object distance, distant detail, the analog camera and the aspect helpers
//                         through game_layer_seam.h
//
// One instance is installed by the program entry before the option pages are registered. It sits with
// the entry, above the options and every component it reaches.
#pragma once

#include "game/options/option_services.h"

namespace velto_options {

class ProgramOptionServices final : public OptionServices {
public:
    recomp::config::Config& create_general_tab(bool rumble, bool gyro, bool mouse,
                                               const std::string& title) override;
    recomp::config::Config& create_graphics_tab(const std::string& title) override;
    void create_controls_tab(const std::string& title) override;
    recomp::config::Config& create_sound_tab(const std::string& title) override;
    void create_mods_tab(const std::string& title) override;
    void finalize() override;
    recomp::config::Config& get_general_config() override;
    recomp::config::Config& get_graphics_config() override;
    recomp::config::Config& get_sound_config() override;
    std::filesystem::path get_app_folder() override;
    void get_window_size_in_pixels(int32_t* width, int32_t* height) override;

    void register_fps_overlay() override;
    void set_fps_overlay_enabled(bool enabled) override;
    void add_graphics_api_option(recomp::config::Config& graphics) override;
    void create_dev_mode_tab() override;

    void on_language_option_changed(recomp::config::ConfigValueVariant new_value,
                                    recomp::config::ConfigValueVariant old_value,
                                    recomp::config::OptionChangeContext context) override;
    void install_analog_camera_config(recomp::config::Config& general) override;
    void set_object_distance_mode(uint32_t mode) override;
    uint32_t get_object_distance_mode() override;
    void set_distant_detail_enabled(bool enabled) override;
    uint32_t overlay_top() override;
    size_t patch_data_size() override;
    void clamp_min_resolution(int32_t* width, int32_t* height, int32_t min_width,
                              int32_t min_height) override;
    float expanded_aspect_ratio(int32_t mode, int32_t width, int32_t height, float ratio) override;
    float target_aspect_ratio(uint32_t mode, int32_t width, int32_t height, float ratio) override;

    void set_texture_streaming_level(uint32_t level) override;
    int32_t graphics_aspect_ratio_mode() override;
    int32_t get_target_framerate(int32_t original) override;

    void set_music_volume(double percent) override;
};

} // namespace velto_options
