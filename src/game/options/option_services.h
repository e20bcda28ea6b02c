// Room options/ owns the program's options: their keys, values, exports and the services they call.
// It may include failover/.
//
// The one seam between the program's options and the components they call.
//
// The option registration, the change callbacks, the getters and the settings functions offered to mods
// reach the settings pages, the audio packs, the game layer, the renderer and the runtime only through
// `OptionServices`; the input mapping is called directly (input/input.h). The program installs
// `ProgramOptionServices` (game/entry/program_option_services.h), which calls the real components; tests
// install fakes of their own.
//
// The services object is installed once at start-up, before the options are registered, and lives until
// the process ends; reading it is safe from any thread.
#pragma once

#include "config/config.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velto_options {

class OptionServices {
public:
    virtual ~OptionServices() = default;

    // ---- settings pages ----
    virtual recomp::config::Config& create_general_tab(bool rumble, bool gyro, bool mouse,
                                                       const std::string& title) = 0;
    virtual recomp::config::Config& create_graphics_tab(const std::string& title) = 0;
    virtual void create_controls_tab(const std::string& title) = 0;
    virtual recomp::config::Config& create_sound_tab(const std::string& title) = 0;
    virtual void create_mods_tab(const std::string& title) = 0;
    // Loads every page from its file, in creation order, then the controls file of the input mapping.
    virtual void finalize() = 0;
    // Throw std::runtime_error before the page exists.
    virtual recomp::config::Config& get_general_config() = 0;
    virtual recomp::config::Config& get_graphics_config() = 0;
    virtual recomp::config::Config& get_sound_config() = 0;
    virtual std::filesystem::path get_app_folder() = 0;
    virtual void get_window_size_in_pixels(int32_t* width, int32_t* height) = 0;

    // ---- program entry and developer mode ----
    virtual void register_fps_overlay() = 0;
    virtual void set_fps_overlay_enabled(bool enabled) = 0;
    virtual void add_graphics_api_option(recomp::config::Config& graphics) = 0;
    virtual void create_dev_mode_tab() = 0;

    // ---- game layer ----
    virtual void on_language_option_changed(recomp::config::ConfigValueVariant new_value,
                                            recomp::config::ConfigValueVariant old_value,
                                            recomp::config::OptionChangeContext context) = 0;
    virtual void install_analog_camera_config(recomp::config::Config& general) = 0;
    virtual void set_object_distance_mode(uint32_t mode) = 0;
    virtual uint32_t get_object_distance_mode() = 0;
    virtual void set_distant_detail_enabled(bool enabled) = 0;
    // Highest end address of the game's sections at or above 0x80800000 (0xFFFFFFFF when one overflows).
    virtual uint32_t overlay_top() = 0;
    virtual size_t patch_data_size() = 0;
    virtual void clamp_min_resolution(int32_t* width, int32_t* height, int32_t min_width,
                                      int32_t min_height) = 0;
    virtual float expanded_aspect_ratio(int32_t mode, int32_t width, int32_t height, float ratio) = 0;
    virtual float target_aspect_ratio(uint32_t mode, int32_t width, int32_t height, float ratio) = 0;

    // ---- renderer and runtime ----
    virtual void set_texture_streaming_level(uint32_t level) = 0;
    // The aspect-ratio mode of the graphics configuration the runtime holds.
    virtual int32_t graphics_aspect_ratio_mode() = 0;
    // The rate to aim for, given the game's own rate: the display's, the manual one, or the given one.
    virtual int32_t get_target_framerate(int32_t original) = 0;

    // ---- audio ----
    virtual void set_music_volume(double percent) = 0;
};

// Installs the services (not owned; must outlive every use). Called once at start-up.
void set_option_services(OptionServices* services);
// The installed services; throws std::runtime_error when none was installed.
OptionServices& option_services();

} // namespace velto_options
