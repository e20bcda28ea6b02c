// The test game as the program knows a game: its registration (generated code, image hash, save kind)
// and the runtime-core services the start routine uses.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/guest_context.h"

namespace testgame {

inline constexpr const char* kGameId = "velto-testgame";

// How the game is registered.
enum class Registration {
    Own,       // a record of its own: the game's routines run as they are
    GameLayer, // through the game layer, as the real game's generated code is: the game layer's
               // identity, registration record and section tables, its host functions at the game's
               // fixed addresses and its hook plan
    Unwrapped, // a record of its own, with the translations in the section table where the generated
               // table names the diagnostics' wrappers: the image as it would be without them
};

// Registers the game, its generated sections and the runtime's start services. `on_boot` runs when
// the boot words are written, before the game's entry (and before the hook plan). With `live_code`
// the game's functions come from the live generator (see live_code.h), which must be prepared before
// the runtime starts.
void register_test_game(void (*on_boot)(uint8_t* rdram, GuestCpuContext* ctx), bool live_code,
                        Registration registration = Registration::Own);

// Loads the enabled mods of DIR/mods at each start (the application folder becomes DIR): the mod
// system, its exports and the program's data functions for mods are installed, and the start scans
// the folder and loads the mods before the game's entry. Called after register_test_game.
void enable_test_game_mods(const std::string& app_folder);

// The guest address of the game's stub for a console-library routine, or 0.
uint32_t stub_address(const char* name);

// Checks and stores the image as the launcher does; answers the selection result code.
int select_image(const std::string& path);

} // namespace testgame
