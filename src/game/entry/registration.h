// What the program registers with the runtime before it starts: fonts, the mod system with its content
// and container types, the functions offered to mods, the program's options and the input layer's
// player mode. Everything here runs once on the main thread, before `recomp::start_runtime`.
#pragma once

#include "runtime/version.h"

namespace velto_entry {

// Installs the program's mod context with its version; must come before the games are registered so
// the mod system sees each registration.
void install_mod_system(const recomp::Version& version);

// The registrations that follow the games': incompatible mods, the settings and data exports, the
// program's option pages, the input layer's player mode and the mod content and container types.
void register_program_services();

// Adds the mod system's preparation (folders and the scan of the mods folder) to the start services
// the game's registration chose.
void add_mod_preparation();

} // namespace velto_entry
