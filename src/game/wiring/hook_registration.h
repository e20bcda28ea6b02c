// Room wiring/ owns the game layer's wiring: game and hook registration, section replacements.
// It may include any other room of src/game but entry/, above it.
//
// Registers every hook of the game layer (widescreen, object distance, distant detail, analog camera,
// two players) under its name in the replacement plan, and plugs the per-player overlay hooks into the
// overlay loader and dispatcher. Called once before the game boots; the installer then finds them.
#pragma once

namespace velto_game_layer {

void register_game_layer_hooks();

// Gives the program's options the game layer's functions: the object distance level, distant detail,
// the analog camera's options and the aspect helpers. Main thread, before the option pages register.
void install_option_hooks();

// What the game window shows, published by the program once a host frame (main thread): its size in
// pixels (0 by 0 without a window) and the renderer's aspect setting, in one step. Hooks read them on
// guest threads.
void publish_view(int width, int height, int aspect_mode);
// The aspect setting alone, whenever the graphics settings are applied (loaded at start-up, saved from
// the menus): the hooks have the stored setting before the game's first frame, not a host frame later.
void publish_aspect_setting(int aspect_mode);

} // namespace velto_game_layer
