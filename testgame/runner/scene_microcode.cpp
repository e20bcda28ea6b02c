#include "testgame/runner/scene_microcode.h"

#include <xxhash.h>

#include <vector>

#include "testgame/gfx_scene.h"
#include "testgame/gfx_scene_2d.h"
#include "testgame/gfx_scene_lit.h"

namespace testgame {

namespace {

// The blocks are built here by the same code the game runs, so the blob bytes are the ones the renderer
// will hash in console memory (words in host order).
template <size_t Words>
void register_blob(RO64::MicrocodeDatabase& database, void (*build)(uint32_t*, uint32_t), uint32_t text,
                   uint32_t data, uint32_t family) {
    std::vector<uint32_t> block(Words, 0);
    build(block.data(), 0x80000000u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    database.addMicrocode(
        {"test game blob", family, {}, 0},
        {TG_SCENE_UCODE_TEXT_BYTES, XXH3_64bits(bytes + 4 * text, TG_SCENE_UCODE_TEXT_BYTES)},
        {TG_SCENE_UCODE_DATA_BYTES, XXH3_64bits(bytes + 4 * data, TG_SCENE_UCODE_DATA_BYTES)});
}

} // namespace

void register_scene_microcode(RO64::MicrocodeDatabase& database) {
    register_blob<TG_SCENE_WORDS>(database, tg_gfx_scene_build, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA,
                                  RO64::GBIF3DEX2);
    register_blob<TG_LIT_WORDS>(database, tg_gfx_scene_lit_build, TG_LIT_UCODE_TEXT, TG_LIT_UCODE_DATA,
                                RO64::GBIF3DEX2);
    register_blob<TG_2D_WORDS>(database, tg_gfx_scene_2d_build, TG_2D_UCODE_TEXT, TG_2D_UCODE_DATA,
                               RO64::GBIS2DEX2);
}

} // namespace testgame
