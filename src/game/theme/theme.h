// Room theme/ owns the program's look for the menus.
// It includes no other room of src/game.
//
// The program's own look for the menus: the theme colours, typography and corner radii written once
// at start-up, and the launcher's background, pictures and intro animation.
#pragma once

namespace recompui {
class LauncherMenu;
}

// Writes the program's colours, corner radii and typography into the menu framework's theme. Main
// thread, once, before any menu is built.
void apply_theme_colors();

// Gives the launcher its background, pictures and row look, and starts listening for the input that
// skips the intro. Once, from the launcher's init callback, with the launcher's context open.
void customize_launcher_screen(recompui::LauncherMenu* launcher);
// Advances the intro by one frame; every frame from the launcher's update callback.
void animate_launcher_screen(recompui::LauncherMenu* launcher);
