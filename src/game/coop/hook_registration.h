// Registers every hook of the game layer (widescreen, object distance, distant detail, analog camera,
// two players) under its name in the replacement plan, and plugs the per-player overlay hooks into the
// overlay loader and dispatcher. Called once before the game boots; the installer then finds them.
#pragma once

namespace velto_game_layer {

void register_game_layer_hooks();

} // namespace velto_game_layer
