// Where the test game's motion scene puts its quads on the 320 x 240 image, computed from the scene's own
// tables in double precision: each quad's world matrix (the child's multiplied onto its parent's), the
// camera's view times the projection, then the viewport. Callers may pass matrices of their own (a
// blend of two frames') to find where a frame between two game frames should show a quad.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "testgame/gfx_scene_motion.h"
#include "testgame/scene_geometry.h"

namespace testgame_check {

struct Matrix {
    double m[16] = {};
};

inline Matrix fixedMatrix(const int32_t* fixed) {
    Matrix r;
    for (int i = 0; i < 16; i++) {
        r.m[i] = fixed[i] / 65536.0;
    }
    return r;
}

// Row vectors: a then b.
inline Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            for (int k = 0; k < 4; k++) {
                r.m[i * 4 + j] += a.m[i * 4 + k] * b.m[k * 4 + j];
            }
        }
    }
    return r;
}

inline Matrix blend(const Matrix& a, const Matrix& b, double t) {
    Matrix r;
    for (int i = 0; i < 16; i++) {
        r.m[i] = a.m[i] + (b.m[i] - a.m[i]) * t;
    }
    return r;
}

inline Matrix motionWorld(uint32_t object, uint32_t frame) {
    int32_t m[16];
    tg_motion_model(m, object, frame);
    const Matrix own = fixedMatrix(m);
    if (object != TG_MOTION_CHILD) {
        return own;
    }
    tg_motion_model(m, TG_MOTION_TURNING, frame);
    return multiply(own, fixedMatrix(m));
}

inline Matrix motionViewProjection(uint32_t frame) {
    int32_t m[16];
    tg_motion_view(m, frame);
    return multiply(fixedMatrix(m), fixedMatrix(tg_motion_projection));
}

// Where the renderer puts a quad at weight w between frame f - 1 and frame f (w = 1: frame f itself),
// by the rules of the pairs of the matrix groups the scene uses: a cut frame (f % 16 == 0) shows its own
// matrices; the camera's view is blended; a quad's first pair after a cut has no last step, so its
// translation is the current one and its turn a blend of the two bases; from the second pair on, the
// translation moves linearly and the turn (the angle) and the scale are interpolated. The child's group
// holds its translation (POS 0), but the limb's faces join it to the turning quad, and the renderer's
// guards let a held world joined to a moving one move: its translation moves linearly from the first pair
// on (without the guards it would stay, and the limb tear). Without `history` (the frame before was not
// paired with its own previous one) every pair is a first pair. With `cuts` false (the renderer's cut test
// switched off) a cut frame is a frame like any other: it blends, and the frame after it has a last step.
inline Matrix motionWorldAt(uint32_t object, uint32_t frame, double w, bool history = true,
                            bool cuts = true) {
    const Matrix now = motionWorld(object, frame);
    if (w >= 1.0 || (cuts && frame % TG_MOTION_SHOT_FRAMES == 0)) {
        return now;
    }
    const Matrix before = motionWorld(object, frame - 1);
    if ((cuts && frame % TG_MOTION_SHOT_FRAMES == 1) || !history) {
        Matrix r = blend(before, now, w);
        for (int j = 12; j < 16 && object != TG_MOTION_CHILD; j++) {
            r.m[j] = now.m[j];
        }
        return r;
    }
    const double pi = 3.14159265358979323846;
    const double angle = 2.0 * pi * (double(frame - 1) + w) * TG_MOTION_TURN_RATE / TG_MOTION_TURN_STEPS;
    const double scale = object == TG_MOTION_CHILD ? 0.5 : 1.0;
    Matrix r = blend(before, now, w); // the translation row
    if (object == TG_MOTION_TRANSLATING) {
        return r;
    }

    r.m[0] = scale * std::cos(angle);
    r.m[1] = scale * std::sin(angle);
    r.m[4] = -scale * std::sin(angle);
    r.m[5] = scale * std::cos(angle);
    r.m[10] = scale;
    return r;
}

inline Matrix motionViewProjectionAt(uint32_t frame, double w, bool cuts = true) {
    if (w >= 1.0 || (cuts && frame % TG_MOTION_SHOT_FRAMES == 0)) {
        return motionViewProjection(frame);
    }
    int32_t before[16], now[16];
    tg_motion_view(before, frame - 1);
    tg_motion_view(now, frame);
    return multiply(blend(fixedMatrix(before), fixedMatrix(now), w), fixedMatrix(tg_motion_projection));
}

// A model-space point (z 0) on the image.
inline Point motionPoint(const int16_t corner[2], const Matrix& world, const Matrix& viewProjection) {
    const double in[4] = {double(corner[0]), double(corner[1]), 0.0, 1.0};
    const Matrix combined = multiply(world, viewProjection);
    double clip[4] = {};
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            clip[c] += in[r] * combined.m[r * 4 + c];
        }
    }
    const double sx = tg_motion_viewport[0] / 4.0, sy = tg_motion_viewport[1] / 4.0;
    const double tx = tg_motion_viewport[4] / 4.0, ty = tg_motion_viewport[5] / 4.0;
    return {tx + clip[0] / clip[3] * sx, ty - clip[1] / clip[3] * sy};
}

// The quads' corners on the image for given matrices (the objects', then the limb's, whose corners follow
// the turning quad's and the child's worlds), and how far a point lies inside quad o (its triangles 0-1-2
// and 0-2-3; negative outside); and the strip's tile position.
struct MotionQuads {
    std::array<std::array<Point, 4>, TG_MOTION_QUADS> corners;
    std::array<std::array<TriangleEdges, 2>, TG_MOTION_QUADS> triangles; // each quad's 0-1-2 and 0-2-3
    double stripS = 0.0; // the upper-left s of the strip's tile, in texels

    MotionQuads(const std::array<Matrix, TG_MOTION_OBJECTS>& worlds, const Matrix& viewProjection) {
        for (uint32_t o = 0; o < TG_MOTION_OBJECTS; o++) {
            for (int v = 0; v < 4; v++) {
                corners[o][v] = motionPoint(tg_motion_corners[o][v], worlds[o], viewProjection);
            }
        }
        for (int v = 0; v < 4; v++) {
            const Matrix& world = worlds[tg_motion_limb_in_child[v] ? TG_MOTION_CHILD : TG_MOTION_TURNING];
            corners[TG_MOTION_LIMB][v] = motionPoint(tg_motion_limb_corners[v], world, viewProjection);
        }
        for (uint32_t o = 0; o < TG_MOTION_QUADS; o++) {
            const std::array<Point, 4>& q = corners[o];
            triangles[o] = {TriangleEdges({q[0], q[1], q[2]}), TriangleEdges({q[0], q[2], q[3]})};
        }
    }
    double insideBy(uint32_t o, Point p) const {
        return std::max(triangles[o][0].insideBy(p), triangles[o][1].insideBy(p));
    }
    // The last drawn quad that covers `p` by more than `band` (-1: none), and whether `p` lies within
    // `band` of some quad's edge.
    int coverAt(Point p, double band, bool& edge) const {
        int cover = -1;
        edge = false;
        for (uint32_t o = 0; o < TG_MOTION_QUADS; o++) {
            const double d = insideBy(o, p);
            edge |= d >= -band && d <= band;
            cover = d > band ? int(o) : cover;
        }
        return cover;
    }
    // The stripe (0, 1) the strip shows at `p`, -1 outside it; `edge` when `p` lies within `band` of the
    // strip's border or of a stripe's. Column x of the strip shows texel x - left - stripS, wrapped to 8.
    int stripeAt(Point p, double band, bool& edge) const {
        const double left = TG_MOTION_STRIP_LEFT, right = TG_MOTION_STRIP_RIGHT;
        const double top = TG_MOTION_STRIP_TOP, bottom = TG_MOTION_STRIP_BOTTOM;
        edge = false;
        if (p.x < left - band || p.x > right + band || p.y < top - band || p.y > bottom + band) {
            return -1;
        }
        if (p.x < left + band || p.x > right - band || p.y < top + band || p.y > bottom - band) {
            edge = true;
            return -1;
        }
        const double texel = p.x - left - stripS;
        const double period = 2.0 * TG_MOTION_STRIPE_TEXELS;
        const double within = texel - period * std::floor(texel / period);
        const double toBoundary = std::fabs(within - TG_MOTION_STRIPE_TEXELS);
        edge = std::min({within, period - within, toBoundary}) < band;
        return within < TG_MOTION_STRIPE_TEXELS ? 0 : 1;
    }
};

// The quads of frame f at weight w (see motionWorldAt). The strip's tile moves from the last frame's
// position by its scroll, continued through the wrap of its counter, at a cut frame too: the strip's own
// camera does not cut.
inline MotionQuads motionQuadsAt(uint32_t frame, double w, bool history = true, bool cuts = true) {
    std::array<Matrix, TG_MOTION_OBJECTS> worlds;
    for (uint32_t o = 0; o < TG_MOTION_OBJECTS; o++) {
        worlds[o] = motionWorldAt(o, frame, w, history, cuts);
    }
    MotionQuads quads(worlds, motionViewProjectionAt(frame, w, cuts));
    quads.stripS = tg_motion_strip_s(frame);
    if (w < 1.0) {
        quads.stripS -= (1.0 - w) * TG_MOTION_STRIP_SCROLL;
    }
    return quads;
}

// The frame number a picture shows in its bits, or -1 when a bit's pixels are neither colour.
template <typename Pixel> int motionFrameBits(Pixel&& pixel) {
    int frame = 0;
    for (uint32_t i = 0; i < TG_MOTION_FRAME_BITS; i++) {
        const uint16_t p =
            pixel(TG_MOTION_BIT_X(i) + TG_MOTION_BIT_SIZE / 2, TG_MOTION_BIT_Y + TG_MOTION_BIT_HEIGHT / 2);
        if (p == TG_MOTION_BIT_SET) {
            frame |= 1 << i;
        } else if (p != TG_MOTION_BIT_CLEAR) {
            return -1;
        }
    }
    return frame;
}

// The scene's 16-bit colour a picture's pixel (red, green, blue bytes) shows, 0 for none of them (a blend,
// or a wrong colour).
inline uint16_t motionSceneColour(const uint8_t* rgb) {
    static const uint16_t palette[] = {tg_motion_pixels[0], tg_motion_pixels[1],  tg_motion_pixels[2],
                                       tg_motion_pixels[3], TG_MOTION_BACKGROUND, TG_MOTION_BIT_SET,
                                       TG_MOTION_BIT_CLEAR, tg_motion_stripes[0], tg_motion_stripes[1]};
    auto widened = [](uint32_t five) { return int(five << 3 | five >> 2); };
    for (uint16_t c : palette) {
        const int d = std::abs(rgb[0] - widened(c >> 11)) + std::abs(rgb[1] - widened((c >> 6) & 31)) +
                      std::abs(rgb[2] - widened((c >> 1) & 31));
        if (d <= 12) {
            return c;
        }
    }
    return 0;
}

// Whether a pixel lies in the frame-bit row.
inline bool inMotionBits(uint32_t y) {
    return y < TG_MOTION_BIT_Y + TG_MOTION_BIT_HEIGHT + 2;
}

// A rectangle of pixels, right and bottom exclusive.
struct PixelBox {
    uint32_t x0 = 0, y0 = 0, x1 = 320, y1 = 240;
    bool contains(uint32_t x, uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The pixels of a picture below the bit row (within `box`) that differ from what the quads put there: the
// strip's stripe where it lies, else each quad's colour where it is the last drawn quad to cover the
// pixel's centre, the background where none does. A band of 1 pixel along every edge is not counted.
// `wrongAt` hears of each differing pixel; counting stops once it answers false.
template <typename Pixel, typename Wrong>
uint32_t motionPictureErrorsIn(Pixel&& pixel, const MotionQuads& quads, PixelBox box, Wrong&& wrongAt) {
    uint32_t wrong = 0;
    box.y0 = std::max<uint32_t>(box.y0, TG_MOTION_BIT_Y + TG_MOTION_BIT_HEIGHT + 2);
    for (uint32_t y = box.y0; y < std::min<uint32_t>(box.y1, 240); y++) {
        for (uint32_t x = box.x0; x < std::min<uint32_t>(box.x1, 320); x++) {
            bool edge = false, stripEdge = false;
            const Point p{x + 0.5, y + 0.5};
            const int expected = quads.coverAt(p, 1.0, edge);
            const int stripe = quads.stripeAt(p, 1.0, stripEdge);
            if (stripEdge || (stripe < 0 && edge)) {
                continue;
            }
            const uint16_t want = stripe >= 0    ? tg_motion_stripes[stripe]
                                  : expected < 0 ? uint16_t(TG_MOTION_BACKGROUND)
                                                 : tg_motion_pixels[expected];
            const uint16_t got = pixel(x, y);
            if (got != want) {
                wrong++;
                if (!wrongAt(x, y, got, want)) {
                    return wrong;
                }
            }
        }
    }
    return wrong;
}

template <typename Pixel, typename Wrong>
uint32_t motionPictureErrors(Pixel&& pixel, const MotionQuads& quads, Wrong&& wrongAt) {
    return motionPictureErrorsIn(pixel, quads, PixelBox{},
                                 [&](uint32_t x, uint32_t y, uint16_t got, uint16_t want) {
                                     wrongAt(x, y, got, want);
                                     return true;
                                 });
}

// The pixels the quads and the strip of `quads` may touch, with a margin of 2.
inline PixelBox motionPictureExtent(const MotionQuads& quads) {
    double x0 = TG_MOTION_STRIP_LEFT, y0 = TG_MOTION_STRIP_TOP, x1 = TG_MOTION_STRIP_RIGHT,
           y1 = TG_MOTION_STRIP_BOTTOM;
    for (const auto& quad : quads.corners) {
        for (const Point& c : quad) {
            x0 = std::min(x0, c.x);
            y0 = std::min(y0, c.y);
            x1 = std::max(x1, c.x);
            y1 = std::max(y1, c.y);
        }
    }
    auto clamp = [](double v, double limit) { return uint32_t(std::clamp(v, 0.0, limit)); };
    return {clamp(std::floor(x0) - 2, 320), clamp(std::floor(y0) - 2, 240), clamp(std::ceil(x1) + 3, 320),
            clamp(std::ceil(y1) + 3, 240)};
}

// The weight among `weights` at which a picture (`pixel(x, y)` its scene colour) best shows game frame f,
// each between two paired frames and as a first pair, and how many pixels differ there; counting stops
// past `tolerance`. With `cuts` false the renderer's cut test is taken as switched off (motionWorldAt).
// Pixels outside every candidate's quads and strip show the background in each: they are judged once.
struct MotionWeightVerdict {
    uint32_t wrong = UINT32_MAX;
    double weight = 0;
};
template <typename Pixel>
MotionWeightVerdict motionBestWeight(Pixel&& pixel, uint32_t frame, const std::vector<double>& weights,
                                     uint32_t tolerance, bool cuts = true) {
    std::vector<std::pair<double, MotionQuads>> candidates;
    PixelBox extent{320, 240, 0, 0};
    for (double w : weights) {
        for (bool history : {true, false}) {
            candidates.emplace_back(w, motionQuadsAt(frame, w, history, cuts));
            const PixelBox box = motionPictureExtent(candidates.back().second);
            extent = {std::min(extent.x0, box.x0), std::min(extent.y0, box.y0), std::max(extent.x1, box.x1),
                      std::max(extent.y1, box.y1)};
        }
    }
    uint32_t outside = 0;
    for (uint32_t y = TG_MOTION_BIT_Y + TG_MOTION_BIT_HEIGHT + 2; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            outside += !extent.contains(x, y) && pixel(x, y) != TG_MOTION_BACKGROUND;
        }
    }
    MotionWeightVerdict best;
    for (const auto& [w, quads] : candidates) {
        const uint32_t limit = std::min(best.wrong, tolerance);
        const uint32_t wrong =
            outside + motionPictureErrorsIn(pixel, quads, extent,
                                            [&, n = 0u](uint32_t, uint32_t, uint16_t, uint16_t) mutable {
                                                return ++n <= limit;
                                            });
        if (wrong < best.wrong) {
            best = {wrong, w};
        }
    }
    return best;
}

// Pixels between the bit row and the strip that show none of the scene's colours (`pixel(x, y)` gives 0):
// blends along the quads' edges, which only multisampled targets draw.
template <typename Pixel> uint32_t motionBlendedPixels(Pixel&& pixel) {
    uint32_t blended = 0;
    for (uint32_t y = TG_MOTION_BIT_Y + TG_MOTION_BIT_HEIGHT + 2; y + 2 < TG_MOTION_STRIP_TOP; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            blended += pixel(x, y) == 0;
        }
    }
    return blended;
}

} // namespace testgame_check
