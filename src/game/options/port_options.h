// The program's own settings: the registration of every page's options in their fixed order, and the typed
// getters through which the rest of the program and the functions offered to mods read them.
//
// `init_port_options` runs once on the main thread before the runtime starts. The getters read committed
// values and may be called from any thread (the store locks its values); each throws
// std::bad_variant_access when its option holds an unexpected kind and std::runtime_error before its page
// exists.
#pragma once

#include "config/config.h"

#include <cstdint>
#include <string>

void init_port_options();
void add_general_options(recomp::config::Config& general);
void add_graphics_options(recomp::config::Config& graphics);
void add_input_defaults();
void add_sound_options(recomp::config::Config& sound);

uint32_t get_language_option();
uint32_t get_multiplayer_mode_option();
uint32_t get_camera_invert_option();
uint32_t get_analog_camera_invert_option();
uint32_t get_analog_cam_mode_option();
int32_t get_bgm_volume_option(); // the stored percentage truncated toward zero (saturated)
uint32_t get_cutscene_aspect_ratio_option();

// "pt-BR", "fr", "de", "es", "it", "ja" for the choices 1 to 6; empty for English and anything else.
const char* get_language_code(uint32_t value);
