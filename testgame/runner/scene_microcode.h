// The microcode blobs of the test game's graphics scenes, as the renderer's microcode database knows
// them: each blob's digests mean the command set its scene is written in.
#pragma once

#include "renderer/display_list/microcode_database.h"

namespace testgame {

void register_scene_microcode(RO64::MicrocodeDatabase& database);

} // namespace testgame
