// What the test game's shine scene shows on the 320 x 240 image, from the scene's own tables: each quad's
// texture coordinate at a weight between two game frames, and the texel a picture shows on a quad.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "testgame/gfx_scene_shine.h"

namespace testgame_check {

// The quads' centres on the image: x -50 and 50 at the scene's depth, through the motion scene's camera.
inline constexpr uint32_t kShineCentreX[TG_SHINE_QUADS] = {100, 220};
inline constexpr uint32_t kShineCentreY = 120;

// The scene's two coordinates, in texels, at weight w between game frame f - 1 and frame f: the generated
// one from the look-at turned part of the way (made unit length again by the vertex pass), the scrolled
// one moved part of the way.
inline std::array<double, 2> shineTexcoordsAt(uint32_t frame, double w) {
    auto unit = [](double x, double z) {
        const double len = std::sqrt(x * x + z * z);
        return std::array<double, 2>{x / len, z / len};
    };
    const int8_t* now = tg_shine_look_at_x[tg_shine_step(frame)];
    const int8_t* before = tg_shine_look_at_x[tg_shine_step(frame - 1)];
    // The interpreter keeps the look-at's directions at single precision.
    const std::array<double, 2> a = unit(now[0], now[1]), b = unit(before[0], before[1]);
    const double x = a[0] - (1 - w) * (a[0] - b[0]), z = a[1] - (1 - w) * (a[1] - b[1]);
    const double generated = (z / std::sqrt(x * x + z * z) + 1) * 512 * TG_SHINE_GENERATED_SCALE / 65536.0;
    const double scrolled =
        (tg_shine_scroll_s(frame) - (1 - w) * (tg_shine_scroll_s(frame) - tg_shine_scroll_s(frame - 1))) /
        64.0;
    return {generated, scrolled};
}

// Whether `texel` is the one quad `quad` shows at weight w of game frame f; a coordinate within a hair of
// a texel's edge may show either texel.
inline bool shineShows(int texel, uint32_t quad, uint32_t frame, double w) {
    const double s = shineTexcoordsAt(frame, w)[quad];
    return texel == int(std::floor(s - 0.03)) % int(TG_SHINE_TEXELS) ||
           texel == int(std::floor(s + 0.03)) % int(TG_SHINE_TEXELS);
}

// The texel the 3 x 3 pixels around (x, y) show, -1 for none (an edge, a blend, another colour).
// `rgb(x, y)` gives a pixel's red, green and blue bytes.
template <typename Rgb> int shineTexelAround(Rgb&& rgb, uint32_t x, uint32_t y) {
    int texel = -1;
    for (uint32_t dy = 0; dy < 3; dy++) {
        for (uint32_t dx = 0; dx < 3; dx++) {
            const uint8_t* p = rgb(x + dx - 1, y + dy - 1);
            const int red = p[0] >> 3, blue = p[2] >> 3;
            if (std::abs(red + blue - 31) > 1 || p[1] > 8 || (texel >= 0 && texel != red)) {
                return -1;
            }
            texel = red;
        }
    }
    return texel;
}

} // namespace testgame_check
