// The program's menus put in place the way the program's entry does, without a runtime: the theme,
// the mod system with the application folder's mods scanned, the settings tabs loaded from that folder,
// the launcher with the program's rows and look, the settings and assign-players modals, and the render
// hooks. Time is virtual: the launcher's intro and the focus pulse read a clock that only
// `advance_clock` moves, so a given number of frames always draws the same picture.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace menus_window {

// Main thread, once per process, before the menus start. `window` may be null (drawing off-screen).
void install_program_menus(const std::filesystem::path& app_folder, SDL_Window* window);
// The launcher's game rows made again, as a start finds them: "Load ROM" unless the image was checked
// at the start (the harness checks none). The menus' thread, between frames.
void rebuild_game_rows();
void advance_clock(double ms);
double clock_ms();
// The game's id and its cartridge image in console byte order (the registration matches its hash).
inline constexpr char kGameId[] = "velto_window_game";
inline constexpr char kModGameId[] = "velto_window_mods";
std::vector<uint8_t> game_image();

} // namespace menus_window
