// The test game's scene blob registered with a renderer's microcode database, as the game's own
// registration does: an F3DEX2 build known by the digests of the text and data blocks that the scene's
// code wrote into console memory.
#pragma once

#include <xxhash.h>

#include <cstdint>

#include "renderer/display_list/microcode_database.h"
#include "testgame/gfx_scene.h"

namespace RO64::test {

// `scene` points at the scene's first word in console memory (host byte order).
inline void addSceneMicrocode(MicrocodeDatabase& database, const uint8_t* scene) {
    const uint8_t* text = scene + TG_SCENE_UCODE_TEXT * 4;
    const uint8_t* data = scene + TG_SCENE_UCODE_DATA * 4;
    database.addMicrocode({"test game scene", GBIF3DEX2, {}, 0},
                          {TG_SCENE_UCODE_TEXT_BYTES, XXH3_64bits(text, TG_SCENE_UCODE_TEXT_BYTES)},
                          {TG_SCENE_UCODE_DATA_BYTES, XXH3_64bits(data, TG_SCENE_UCODE_DATA_BYTES)});
}

} // namespace RO64::test
