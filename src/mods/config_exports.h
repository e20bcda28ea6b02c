// The ten functions offered to mod code for its configuration, version, dependencies, save file and
// paths. Seven receive the calling mod's index from the export table; an index that names no opened mod
// reads as nothing (0, 0.0, a null address) and changes nothing.
#pragma once

#include "mods/mod_context.h"

namespace recomp::mods {

// Registers the ten exports, answering from `context` (the program's mod context by default).
void register_mod_config_exports(ModContext* context = nullptr);

} // namespace recomp::mods
