// Where the test game's motion scene puts its quads on the 320 x 240 image, computed from the scene's own
// tables in double precision: each quad's world matrix (the child's multiplied onto its parent's), the
// camera's view times the projection, then the viewport. Callers may pass matrices of their own (a
// blend of two frames') to find where a frame between two game frames should show a quad.
#pragma once

#include <array>
#include <cstdint>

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

inline Point motionCorner(uint32_t object, int corner, const Matrix& world, const Matrix& viewProjection) {
    const double in[4] = {double(tg_motion_corners[object][corner][0]),
                          double(tg_motion_corners[object][corner][1]), 0.0, 1.0};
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

// How far `p` lies inside the quad (its triangles 0-1-2 and 0-2-3; negative outside).
inline double insideMotionQuadBy(uint32_t object, const Matrix& world, const Matrix& viewProjection,
                                 Point p) {
    std::array<Point, 4> q;
    for (int v = 0; v < 4; v++) {
        q[v] = motionCorner(object, v, world, viewProjection);
    }
    return std::max(insideBy({q[0], q[1], q[2]}, p), insideBy({q[0], q[2], q[3]}, p));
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

// Whether a pixel lies in the frame-bit row.
inline bool inMotionBits(uint32_t y) {
    return y < TG_MOTION_BIT_Y + TG_MOTION_BIT_HEIGHT + 2;
}

// The pixels of a picture below the bit row that differ from what the matrices put there: each quad's
// colour where it is the last drawn quad to cover the pixel's centre, the background where none does. A
// band of 1 pixel along every edge is not counted. `wrongAt` hears of each differing pixel.
template <typename Pixel, typename Wrong>
uint32_t motionPictureErrors(Pixel&& pixel, const std::array<Matrix, TG_MOTION_OBJECTS>& worlds,
                             const Matrix& viewProjection, Wrong&& wrongAt) {
    uint32_t wrong = 0;
    for (uint32_t y = TG_MOTION_BIT_Y + TG_MOTION_BIT_HEIGHT + 2; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            const Point centre{x + 0.5, y + 0.5};
            int expected = -1; // background
            bool edge = false;
            for (uint32_t o = 0; o < TG_MOTION_OBJECTS; o++) {
                const double d = insideMotionQuadBy(o, worlds[o], viewProjection, centre);
                edge |= d >= -1.0 && d <= 1.0;
                expected = d > 1.0 ? int(o) : expected;
            }
            if (edge) {
                continue;
            }
            const uint16_t want = expected < 0 ? uint16_t(TG_MOTION_BACKGROUND) : tg_motion_pixels[expected];
            const uint16_t got = pixel(x, y);
            if (got != want) {
                wrongAt(x, y, got, want);
                wrong++;
            }
        }
    }
    return wrong;
}

} // namespace testgame_check
