// The one seam between the program's options and the components they call.
//
// The option registration, the change callbacks, the getters and the settings functions offered to mods
// reach the settings pages, the input mapping, the audio packs, the game layer, the renderer and the
// runtime only through `OptionServices`. Until those components exist, `StandaloneOptionServices`
// (standalone_services.h) stands in for them; tests derive their own fakes from it. When a component lands,
// its calls move into the real implementation here and its fake goes away - nothing else changes.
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

// One input binding as the input mapping stores it: 1 keyboard key by SDL scancode, 3 controller button by
// SDL button number, 4 controller axis (SDL axis number + 1, negative for the negative direction).
struct InputBinding {
    uint32_t input_type = 0;
    int32_t input_id = 0;
    bool operator==(const InputBinding&) const = default;
};

// The game inputs by their number in the input mapping's list.
enum class GameInput : uint32_t {
    Y_AXIS_POS = 0,
    Y_AXIS_NEG,
    X_AXIS_NEG,
    X_AXIS_POS,
    A,
    B,
    Z,
    L,
    R,
    START,
    C_UP,
    C_DOWN,
    C_LEFT,
    C_RIGHT,
    DPAD_UP,
    DPAD_DOWN,
    DPAD_LEFT,
    DPAD_RIGHT,
    TOGGLE_MENU,
    ACCEPT_MENU,
    BACK_MENU,
    APPLY_MENU,
    TAB_LEFT_MENU,
    TAB_RIGHT_MENU,
    DEBUG,
};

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
    // Loads every page from its file, in creation order, then the input profiles.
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

    // ---- input ----
    virtual void set_default_controller_mapping(GameInput input, std::vector<InputBinding> bindings) = 0;
    virtual void set_default_keyboard_mapping(GameInput input, std::vector<InputBinding> bindings) = 0;
    virtual void set_input_description(GameInput input, std::string text) = 0;
    virtual bool is_input_captured_by_ui() = 0;
    virtual void get_right_analog(int player, float* x, float* y) = 0;

    // ---- audio ----
    virtual void set_music_volume(double percent) = 0;
};

// Installs the services (not owned; must outlive every use). Called once at start-up.
void set_option_services(OptionServices* services);
// The installed services; the standalone fakes when none was installed.
OptionServices& option_services();

} // namespace velto_options
