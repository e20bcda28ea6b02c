// Where the test game's first graphics scene lands on its 320 x 240 image, computed from the scene's own
// tables: its quad's corners through the model-view and projection matrices and the viewport, and how far
// a point lies inside the quad's triangles.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "testgame/gfx_scene.h"

namespace testgame_check {

struct Point {
    double x, y;
};

// Screen position of scene vertex `v`: model-view, projection, then the viewport (y pointing down).
inline Point screenOf(int v) {
    const int16_t* f = tg_scene_vertices[v];
    double in[4] = {double(f[0]), double(f[1]), double(f[2]), 1.0}, eye[4] = {}, clip[4] = {};
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            eye[c] += in[r] * tg_scene_modelview[r * 4 + c] / 65536.0;
        }
    }
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            clip[c] += eye[r] * tg_scene_projection[r * 4 + c] / 65536.0;
        }
    }
    const double sx = tg_scene_viewport[0] / 4.0, sy = tg_scene_viewport[1] / 4.0;
    const double tx = tg_scene_viewport[4] / 4.0, ty = tg_scene_viewport[5] / 4.0;
    return {tx + clip[0] / clip[3] * sx, ty - clip[1] / clip[3] * sy};
}

// Signed distance in pixels of `p` from the edge a→b, positive on the side of `inside`. An edge of no
// length belongs to a triangle collapsed onto a line or a point (a view blended through a half turn
// flattens the scene so), which covers nothing.
// An edge's normal, length and inner side are worked out once (EdgeLine) for checks that measure many
// pixels against the same edges: the length's square root was most of a picture check's time.
struct EdgeLine {
    Point a{};
    double nx = 0.0, ny = 0.0, len = 0.0;
    bool flipped = false;

    EdgeLine() = default;
    EdgeLine(Point from, Point to, Point inside)
        : a(from), nx(-(to.y - from.y)), ny(to.x - from.x), len(std::hypot(nx, ny)),
          flipped(!(nx * (inside.x - from.x) + ny * (inside.y - from.y) > 0)) {}
    double distance(Point p) const {
        if (len == 0.0) {
            return -1e9;
        }
        const double d = (nx * (p.x - a.x) + ny * (p.y - a.y)) / len;
        return flipped ? -d : d;
    }
};
inline double edgeDistance(Point a, Point b, Point inside, Point p) {
    return EdgeLine(a, b, inside).distance(p);
}

// A triangle's three edges, for the smallest distance of a point inside it (negative outside).
struct TriangleEdges {
    std::array<EdgeLine, 3> edges;

    TriangleEdges() = default;
    explicit TriangleEdges(const std::array<Point, 3>& t)
        : edges{EdgeLine(t[0], t[1], t[2]), EdgeLine(t[1], t[2], t[0]), EdgeLine(t[2], t[0], t[1])} {}
    double insideBy(Point p) const {
        double d = 1e9;
        for (const EdgeLine& edge : edges) {
            d = std::min(d, edge.distance(p));
        }
        return d;
    }
};

// The smallest distance of `p` inside the triangle (negative outside).
inline double insideBy(const std::array<Point, 3>& t, Point p) {
    return TriangleEdges(t).insideBy(p);
}

// How far `p` lies inside the scene's quad (its two triangles 0-1-2 and 0-2-3; negative outside).
inline double insideQuadBy(Point p) {
    const std::array<Point, 4> q = {screenOf(0), screenOf(1), screenOf(2), screenOf(3)};
    return std::max(insideBy({q[0], q[1], q[2]}, p), insideBy({q[0], q[2], q[3]}, p));
}

// The texture rectangle's pixels: [left, right) x [top, bottom).
constexpr int kTextureRectangleLeft = 100, kTextureRectangleTop = 50, kTextureRectangleRight = 116,
              kTextureRectangleBottom = 66;
inline bool inTextureRectangle(int x, int y) {
    return x >= kTextureRectangleLeft && x < kTextureRectangleRight && y >= kTextureRectangleTop &&
           y < kTextureRectangleBottom;
}

} // namespace testgame_check
