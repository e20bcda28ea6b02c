// The test game's filter scene as the pixel pipeline draws it, computed from the scene's own tables: the
// white fill, and inside the quad and the rectangle the texture filtered by the three-point filter or by
// four texels (bilinear). Points are in console pixels of the 320 x 240 image (a pixel's centre at
// x + 0.5): the pixel's centre decides what covers it, and the console's filter weighs the texels at the
// texture coordinate of the pixel's upper-left corner.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "testgame/gfx_scene_filter.h"

namespace testgame_check {

// A colour of eight-bit channels as floats (the filter's output before rounding).
struct FilterColor {
    double r = 0, g = 0, b = 0;
};

inline FilterColor filterTexel(int32_t s, int32_t t) {
    const auto wrap = [](int32_t v) { return uint32_t(v) & (TG_FILTER_TEXELS - 1); };
    const uint16_t p = tg_filter_texel(wrap(s), wrap(t));
    const auto expand = [](uint32_t bits) { return double((bits << 3) | (bits >> 2)); };
    return {expand((p >> 11) & 31), expand((p >> 6) & 31), expand((p >> 1) & 31)};
}

// The texture at (s, t) in texels, texel centres at whole coordinates. The three-point filter takes the
// three texels of the triangle of the texel square that holds the point; bilinear all four.
inline FilterColor filterSample(double s, double t, bool threePoint) {
    const int32_t s0 = int32_t(std::floor(s)), t0 = int32_t(std::floor(t));
    const double fs = s - s0, ft = t - t0;
    const FilterColor c00 = filterTexel(s0, t0), c10 = filterTexel(s0 + 1, t0);
    const FilterColor c01 = filterTexel(s0, t0 + 1), c11 = filterTexel(s0 + 1, t0 + 1);
    const auto mix = [&](double FilterColor::*channel) {
        const double a = c00.*channel, b = c10.*channel, c = c01.*channel, d = c11.*channel;
        if (!threePoint) {
            return (a + fs * (b - a)) * (1 - ft) + (c + fs * (d - c)) * ft;
        }
        return fs + ft < 1.0 ? a + fs * (b - a) + ft * (c - a) : d + (1 - fs) * (c - d) + (1 - ft) * (b - d);
    };
    return {mix(&FilterColor::r), mix(&FilterColor::g), mix(&FilterColor::b)};
}

// What the scene shows at the pixel whose centre is (x, y) and whose size is `pixel` console pixels (a
// picture at a higher scale has smaller ones): `edge` is how far the centre lies from the nearest edge of
// the quad or the rectangle, in console pixels (a picture's pixels that close may show either side).
inline FilterColor filterSceneAt(double x, double y, bool threePoint, double& edge, double pixel = 1.0) {
    struct Square {
        double left, top, size, texelsPerPixel;
    };
    const Square squares[2] = {
        {TG_FILTER_QUAD_LEFT, TG_FILTER_QUAD_TOP, TG_FILTER_QUAD_SIZE,
         double(TG_FILTER_TEXELS) / TG_FILTER_QUAD_SIZE},
        {TG_FILTER_RECT_LEFT, TG_FILTER_RECT_TOP, TG_FILTER_RECT_SIZE, TG_FILTER_RECT_STEP / 1024.0},
    };
    edge = 1e9;
    for (const Square& q : squares) {
        const double dx = std::min(std::abs(x - q.left), std::abs(x - (q.left + q.size)));
        const double dy = std::min(std::abs(y - q.top), std::abs(y - (q.top + q.size)));
        const bool insideX = x > q.left && x < q.left + q.size;
        const bool insideY = y > q.top && y < q.top + q.size;
        edge = std::min(edge, std::min(insideY ? dx : 1e9, insideX ? dy : 1e9));
        edge = std::min(edge, std::hypot(dx, dy));
        if (insideX && insideY) {
            const double cornerX = x - pixel / 2, cornerY = y - pixel / 2;
            return filterSample((cornerX - q.left) * q.texelsPerPixel, (cornerY - q.top) * q.texelsPerPixel,
                                threePoint);
        }
    }
    return {255, 255, 255};
}

} // namespace testgame_check
