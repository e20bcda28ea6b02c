// What the test game's scenes should make of their own tables, computed here in double precision
// and independently of the interpreter: screen positions through the scenes' model-view, projection
// and viewport, and the registration of a scene's microcode blob as the game does it.
#pragma once

#include <array>
#include <cstdint>

#include <xxhash.h>

#include "console_fixture.h"
#include "testgame/gfx_scene.h"

namespace RO64::test {

inline double fixed1616(int32_t v) {
    return double(v) / 65536.0;
}

// Screen position (pixels, and depth in the viewport's 0-1 range) of a model-space point.
inline std::array<double, 3> sceneScreen(double x, double y, double z) {
    const double model[4] = {x, y, z, 1};
    double eye[4] = {}, clip[4] = {};
    for (int j = 0; j < 4; j++) {
        for (int k = 0; k < 4; k++) {
            eye[j] += model[k] * fixed1616(tg_scene_modelview[k * 4 + j]);
        }
    }
    for (int j = 0; j < 4; j++) {
        for (int k = 0; k < 4; k++) {
            clip[j] += eye[k] * fixed1616(tg_scene_projection[k * 4 + j]);
        }
    }
    const int16_t* vp = tg_scene_viewport;
    return {clip[0] / clip[3] * (vp[0] / 4.0) + vp[4] / 4.0, -clip[1] / clip[3] * (vp[1] / 4.0) + vp[5] / 4.0,
            clip[2] / clip[3] * (vp[2] / 1024.0) + vp[6] / 1024.0};
}

// The game's registration of a blob whose segments start at word offsets `text` and `data` of a
// block at `block`: the segments' digests mean `family`.
inline void registerSceneBlob(Console& console, uint32_t block, uint32_t text, uint32_t data,
                              uint32_t family) {
    const uint8_t* t = console.bytes() + block + text * 4;
    const uint8_t* d = console.bytes() + block + data * 4;
    console.interpreter.microcodeDatabase().addMicrocode(
        {"test game blob", family, {}, 0},
        {TG_SCENE_UCODE_TEXT_BYTES, XXH3_64bits(t, TG_SCENE_UCODE_TEXT_BYTES)},
        {TG_SCENE_UCODE_DATA_BYTES, XXH3_64bits(d, TG_SCENE_UCODE_DATA_BYTES)});
}

} // namespace RO64::test
