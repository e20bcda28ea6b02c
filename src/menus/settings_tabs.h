// The program's settings tabs (general, graphics, controls, sound, mods) and the getters through
// which the rest of the program reads their values.
//
// The creating functions run once on the main thread at start-up, before finalize. The getters may
// be called from any thread (input, audio, the event pump); they read committed values. The
// graphics entry points are reached from three threads (graphics thread: MSAA support and refresh
// rate; main thread: the window-mode toggle; menus' thread: Apply and the page) and each takes the
// settings lock, as the options page does for its per-frame work.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "config/config.h"
#include "guestos/renderer_context.h"

namespace recompui::config {

struct GeneralTabOptions {
    bool has_rumble_strength = false;
    bool has_gyro_sensitivity = false;
    bool has_mouse_sensitivity = false;
};

recomp::config::Config& create_general_tab(GeneralTabOptions options, const std::string& name);
recomp::config::Config& create_sound_tab(const std::string& name);
void create_controls_tab(const std::string& name);
void create_mods_tab(const std::string& name);
recomp::config::Config& create_graphics_tab(const std::string& name);

recomp::config::Config& get_general_config();
bool has_rumble_strength_option();
double get_rumble_strength();
bool has_mouse_sensitivity_option();
double get_mouse_sensitivity();
double get_joystick_deadzone();
bool get_background_input_mode();
bool get_debug_mode();
recomp::config::Config& get_sound_config();
double get_main_volume();

recomp::config::Config& get_graphics_config();
// The committed graphics values as the runtime's record, in member order.
guestos::renderer::GraphicsConfig make_graphics_config();
void apply_graphics_config();
std::string make_refresh_rate_description(uint32_t rate);
void update_downsampling_text(uint32_t resolution, recomp::config::OptionChangeContext context);
// Disables the anti-aliasing choices the device cannot run; without sample-position support the
// whole option.
void update_msaa_availability(bool sample_positions_supported);
void set_refresh_rate_text(uint32_t rate);
void toggle_window_mode();

// The device's best MSAA level supported by both colour and depth (0 none, 1 2x, 2 4x, 3 8x). The
// renderer installs the query; without one every level counts as available.
void set_max_msaa_level_query(std::function<int()> query);
// Where the graphics values go after every load and save; the default hands them to the runtime.
void set_graphics_config_sink(std::function<void(const guestos::renderer::GraphicsConfig&)> sink);

// Forgets the created flags (tests, with reset_config_registry_for_tests).
void reset_settings_tabs_for_tests();
void reset_graphics_tab_for_tests();

} // namespace recompui::config
