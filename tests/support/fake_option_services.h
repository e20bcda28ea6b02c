// A fake of the program's option services for tests and benchmarks that run the options without the
// menus, the renderer or the game layer.
//
// The settings pages are real enough to build and load every page with the options the menus put on them
// (ids, kinds, choices, defaults, dependencies and the downsampling reader and writer), so the program's
// pages can be loaded, saved and round-tripped without the menus. The other services record what they were
// given (tests read the records) and answer with the documented neutral values. The pure helpers of the game
// layer (resolution clamp, aspect ratios) follow their contract exactly.
//
// Used on one thread at a time, like the real menus; the window size and the stick are atomics because mods
// read them from guest threads.
#pragma once

#include "game/options/option_services.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace velto_test {

class FakeOptionServices : public velto_options::OptionServices {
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
    std::filesystem::path get_app_folder() override { return app_folder; }
    void get_window_size_in_pixels(int32_t* width, int32_t* height) override;

    void register_fps_overlay() override { fps_overlay_registered = true; }
    void set_fps_overlay_enabled(bool enabled) override { fps_overlay_enabled = enabled; }
    void add_graphics_api_option(recomp::config::Config& graphics) override;
    void create_dev_mode_tab() override { tabs.push_back("dev_mode"); }

    void on_language_option_changed(recomp::config::ConfigValueVariant new_value,
                                    recomp::config::ConfigValueVariant old_value,
                                    recomp::config::OptionChangeContext context) override;
    void install_analog_camera_config(recomp::config::Config& general) override;
    void set_object_distance_mode(uint32_t mode) override { object_distance_mode = mode < 4 ? mode : 0; }
    uint32_t get_object_distance_mode() override { return object_distance_mode; }
    void set_distant_detail_enabled(bool enabled) override { distant_detail_enabled = enabled; }
    uint32_t overlay_top() override { return overlay_top_value; }
    size_t patch_data_size() override { return patch_data_bytes; }
    void clamp_min_resolution(int32_t* width, int32_t* height, int32_t min_width,
                              int32_t min_height) override;
    float expanded_aspect_ratio(int32_t mode, int32_t width, int32_t height, float ratio) override;
    float target_aspect_ratio(uint32_t mode, int32_t width, int32_t height, float ratio) override;

    void set_texture_streaming_level(uint32_t level) override {
        texture_streaming_levels.push_back(level < 5 ? level : 5);
    }
    int32_t graphics_aspect_ratio_mode() override { return aspect_ratio_mode.load(); }
    int32_t get_target_framerate(int32_t original) override { return original; }

    void set_music_volume(double percent) override;

    // ---- what the fake holds ----
    std::filesystem::path app_folder;
    std::vector<std::string> tabs; // ids in creation order
    bool fps_overlay_registered = false;
    bool fps_overlay_enabled = false;
    uint32_t object_distance_mode = 0;
    bool distant_detail_enabled = false;
    uint32_t overlay_top_value = 0x80800000u;
    size_t patch_data_bytes = 0;
    std::vector<uint32_t> texture_streaming_levels;
    std::atomic<int32_t> aspect_ratio_mode{1};
    std::atomic<int32_t> window_width{1280};
    std::atomic<int32_t> window_height{720};
    // False: no aspect helpers are installed, so the clamp leaves sizes as they are (the program without
    // the game layer).
    bool aspect_helpers = true;
    std::atomic<int32_t> music_volume{100};
    std::vector<recomp::config::OptionChangeContext> language_changes;
    int analog_camera_installs = 0;

private:
    recomp::config::Config& create_config_tab(const std::string& name, const std::string& id,
                                              bool requires_confirmation);
    recomp::config::Config* find_config(const std::string& id);

    std::vector<std::unique_ptr<recomp::config::Config>> configs_; // creation order; stable addresses
    bool loaded_ = false;
};

} // namespace velto_test
