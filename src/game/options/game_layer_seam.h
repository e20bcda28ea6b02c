// Where the program's options meet the game-layer features that act on the game: object distance,
// distant detail, the analog camera and the widescreen aspect helpers.
//
// Each feature's component installs its functions here once at start-up, before the option pages are
// registered (`install_game_layer_hooks`, main thread). The program's option services call them. While a
// feature's functions are not installed, its options are still offered and saved, and the first use says
// once on stderr that the feature is not built into this program; nothing answers in its place:
//   - object distance and distant detail: the choice is not applied (the game keeps its own distances);
//   - analog camera: its options are not applied;
//   - aspect helpers: mods get the game's own ratio back and the window's size as it is;
//
// The hooks are read from any thread after start-up and never change then.
#pragma once

#include "config/config.h"

#include <cstdint>
#include <functional>

namespace velto_options {

struct GameLayerHooks {
    // Object distance (values 0..3; the component keeps 0 for anything else) and distant detail.
    std::function<void(uint32_t mode)> set_object_distance_mode;
    std::function<uint32_t()> get_object_distance_mode;
    std::function<void(bool enabled)> set_distant_detail_enabled;
    // Reads the analog-camera options of the General page and follows their changes.
    std::function<void(recomp::config::Config& general)> install_analog_camera_config;
    // The widescreen aspect helpers (window size, minimum size, ratios as the game layer defines them).
    std::function<void(int32_t* width, int32_t* height, int32_t min_width, int32_t min_height)>
        clamp_min_resolution;
    std::function<float(int32_t mode, int32_t width, int32_t height, float ratio)> expanded_aspect_ratio;
    std::function<float(uint32_t mode, int32_t width, int32_t height, float ratio)> target_aspect_ratio;
};

// Replaces the installed hooks (main thread, before the option pages are registered).
void install_game_layer_hooks(GameLayerHooks hooks);
const GameLayerHooks& game_layer_hooks();

// Says once per feature name that the feature is not built into this program.
void report_missing_feature(const char* feature);

} // namespace velto_options
