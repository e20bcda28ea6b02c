/*
 * Implements the option pages' service interface by forwarding each call to the component that
 * does the work, so that the pages need not depend on those components. The object has no fields
 * of its own; state lives in the settings registry, the runtime, the renderer and the game layer.
 * Calls for optional game features go through the hooks of game_layer_hooks, looked up at call
 * time. When a hook is empty, the setters and aspect helpers report the missing feature and leave
 * the input as it was, so the pages keep working without it.
 */
#include "game/entry/program_option_services.h"

#include "game/audio_packs/sequence_hooks.h"
#include "game/dev_mode_ui/dev_mode_tab.h"
#include "game/language/language_hook.h"
#include "game/options/game_layer_seam.h"
#include "game/options/graphics_api_option.h"
#include "game/window/fps_overlay.h"
#include "game/window/window_callbacks.h"
#include "game/wiring/game_registration.h"
#include "guestos/events.h"
#include "guestos/renderer_context.h"
#include "menus/config_modal.h"
#include "menus/settings_tabs.h"
#include "renderer/app/texture_streaming.h"
#include "runtime/app_folder.h"
#include "runtime/function_map.h"

#include <SDL2/SDL.h>

namespace velto_options {

namespace cfg = recompui::config;

recomp::config::Config& ProgramOptionServices::create_general_tab(bool rumble, bool gyro, bool mouse,
                                                                  const std::string& title) {
    // The braces fill the settings tab's feature flags by position, so the order rumble, gyro,
    // mouse has to match that type's fields.
    return cfg::create_general_tab({rumble, gyro, mouse}, title);
}

recomp::config::Config& ProgramOptionServices::create_graphics_tab(const std::string& title) {
    return cfg::create_graphics_tab(title);
}

void ProgramOptionServices::create_controls_tab(const std::string& title) {
    cfg::create_controls_tab(title);
}

recomp::config::Config& ProgramOptionServices::create_sound_tab(const std::string& title) {
    return cfg::create_sound_tab(title);
}

void ProgramOptionServices::create_mods_tab(const std::string& title) {
    cfg::create_mods_tab(title);
}

void ProgramOptionServices::finalize() {
    cfg::finalize();
}

recomp::config::Config& ProgramOptionServices::get_general_config() {
    return cfg::get_general_config();
}

recomp::config::Config& ProgramOptionServices::get_graphics_config() {
    return cfg::get_graphics_config();
}

recomp::config::Config& ProgramOptionServices::get_sound_config() {
    return cfg::get_sound_config();
}

std::filesystem::path ProgramOptionServices::get_app_folder() {
    return recomp::get_app_folder();
}

// The game window's drawable size; 0 x 0 before the window exists.
void ProgramOptionServices::get_window_size_in_pixels(int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    // Both pointers must be valid, as they are written even without a window. The size is in
    // pixels, not screen coordinates: on a display scaled by 2, a 1280 x 720 window can report
    // 2560 x 1440.
    if (SDL_Window* window = velto_window::game_window()) {
        SDL_GetWindowSizeInPixels(window, width, height);
    }
}

void ProgramOptionServices::register_fps_overlay() {
    // The namespace is required: inside this class the bare name finds the member itself, and the
    // call would recurse without end. The same holds for the other forwards whose target shares
    // the member's name.
    velto::register_fps_overlay();
}

void ProgramOptionServices::set_fps_overlay_enabled(bool enabled) {
    velto::set_fps_overlay_enabled(enabled);
}

void ProgramOptionServices::add_graphics_api_option(recomp::config::Config& graphics) {
    // The free function lives in this same namespace, but the member hides it, so the qualifier is
    // needed here as well.
    velto_options::add_graphics_api_option(graphics);
}

void ProgramOptionServices::create_dev_mode_tab() {
    velto_dev_mode_ui::create_tab();
}

void ProgramOptionServices::on_language_option_changed(recomp::config::ConfigValueVariant new_value,
                                                       recomp::config::ConfigValueVariant old_value,
                                                       recomp::config::OptionChangeContext context) {
    // The two values arrive as this method's own copies and are moved on, so they must not be read
    // after this call.
    velto::language::on_language_option_changed(std::move(new_value), std::move(old_value), context);
}

void ProgramOptionServices::install_analog_camera_config(recomp::config::Config& general) {
    // Looked up on each call, so a hook registered later is picked up. Without one, the general
    // configuration gets no camera options.
    if (const auto& install = game_layer_hooks().install_analog_camera_config) {
        install(general);
    } else {
        report_missing_feature("analog camera");
    }
}

void ProgramOptionServices::set_object_distance_mode(uint32_t mode) {
    // Without the hook the mode is dropped, not remembered: after setting 2,
    // get_object_distance_mode still answers 0.
    if (const auto& set = game_layer_hooks().set_object_distance_mode) {
        set(mode);
    } else {
        report_missing_feature("object distance");
    }
}

// Without the component nothing extends the distances: the game runs at its own (Original).
uint32_t ProgramOptionServices::get_object_distance_mode() {
    // Unlike the setter, a missing hook is not reported here, since 0 is a valid answer.
    const auto& get = game_layer_hooks().get_object_distance_mode;
    return get ? get() : 0;
}

void ProgramOptionServices::set_distant_detail_enabled(bool enabled) {
    if (const auto& set = game_layer_hooks().set_distant_detail_enabled) {
        set(enabled);
    } else {
        report_missing_feature("distant detail");
    }
}

uint32_t ProgramOptionServices::overlay_top() {
    return velto::overlay_area_end();
}

size_t ProgramOptionServices::patch_data_size() {
    return recomp::get_patch_data().size();
}

void ProgramOptionServices::clamp_min_resolution(int32_t* width, int32_t* height, int32_t min_width,
                                                 int32_t min_height) {
    // Width and height are changed in place. Without the hook they keep their values: 320 x 200
    // with a minimum of 640 x 480 stays 320 x 200, so a caller cannot count on the minimum.
    if (const auto& clamp = game_layer_hooks().clamp_min_resolution) {
        clamp(width, height, min_width, min_height);
    } else {
        report_missing_feature("widescreen aspect helpers");
    }
}

float ProgramOptionServices::expanded_aspect_ratio(int32_t mode, int32_t width, int32_t height, float ratio) {
    if (const auto& expand = game_layer_hooks().expanded_aspect_ratio) {
        return expand(mode, width, height, ratio);
    }
    // Reached when there is no hook. The caller's ratio comes back unchanged whatever the mode and
    // size, so 1.5 in gives 1.5 out.
    report_missing_feature("widescreen aspect helpers");
    return ratio;
}

float ProgramOptionServices::target_aspect_ratio(uint32_t mode, int32_t width, int32_t height, float ratio) {
    if (const auto& target = game_layer_hooks().target_aspect_ratio) {
        return target(mode, width, height, ratio);
    }
    // Same fallback as expanded_aspect_ratio, though the mode is unsigned here and signed there.
    report_missing_feature("widescreen aspect helpers");
    return ratio;
}

void ProgramOptionServices::set_texture_streaming_level(uint32_t level) {
    RO64::setTextureStreamingLevel(level);
}

int32_t ProgramOptionServices::graphics_aspect_ratio_mode() {
    // Reads the runtime's graphics configuration, not the settings page returned by
    // get_graphics_config. Callers see the enum as a plain number, so renumbering its values would
    // change what they receive.
    return static_cast<int32_t>(guestos::renderer::get_graphics_config().ar_option);
}

int32_t ProgramOptionServices::get_target_framerate(int32_t original) {
    return guestos::get_target_framerate(original);
}

void ProgramOptionServices::set_music_volume(double percent) {
    // Passed on as a percentage, without scaling or clamping at this point.
    velto_audio_mod::set_music_volume(percent);
}

} // namespace velto_options
