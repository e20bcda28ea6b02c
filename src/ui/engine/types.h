// Small value types shared by every part of the document engine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Rml {

using String = std::string;
using StringList = std::vector<std::string>;

// Both parts start at zero. The scale factor has the vector's own type, so a Vector2i multiplied
// by 1.5f is scaled by 1.
template <typename T> struct Vector2 {
    T x{}, y{};
    constexpr Vector2() = default;
    constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}
    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(T s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vector2&) const = default;
    Vector2& operator+=(Vector2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    Vector2& operator-=(Vector2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
};
using Vector2f = Vector2<float>;
using Vector2i = Vector2<int>;

// Four 8-bit channels, r g b a in memory order.
struct Colourb {
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    constexpr Colourb() = default;
    constexpr Colourb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
        : red(r), green(g), blue(b), alpha(a) {}
    constexpr bool operator==(const Colourb&) const = default;
};

// Column-major 4x4 matrix (the layout a render interface uploads unchanged).
struct Matrix4f {
    // The element at a row and column is m[column * 4 + row], so a translation sits in m[12] and
    // m[13]. The default is the identity; the factories below rely on that and write only the
    // elements that differ.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static Matrix4f Identity() { return {}; }
    static Matrix4f Translate(float x, float y) {
        Matrix4f r;
        r.m[12] = x;
        r.m[13] = y;
        return r;
    }
    static Matrix4f Scale(float x, float y) {
        Matrix4f r;
        r.m[0] = x;
        r.m[5] = y;
        return r;
    }
    // Turns the x axis towards the y axis: a quarter turn takes (1, 0) to about (0, 1), which
    // looks clockwise where y points down.
    static Matrix4f Rotate(float radians) {
        Matrix4f r;
        float c = std::cos(radians), s = std::sin(radians);
        r.m[0] = c;
        r.m[1] = s;
        r.m[4] = -s;
        r.m[5] = c;
        return r;
    }
    // The right-hand matrix acts first: Translate(10, 0) * Scale(2, 2) takes (1, 1) to (2, 2) and
    // then to (12, 2).
    Matrix4f operator*(const Matrix4f& o) const {
        Matrix4f r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                float v = 0;
                for (int k = 0; k < 4; ++k)
                    v += m[k * 4 + row] * o.m[c * 4 + k];
                r.m[c * 4 + row] = v;
            }
        return r;
    }
    // Treats the point as having z = 0 and w = 1.
    Vector2f Apply(Vector2f p) const {
        float x = m[0] * p.x + m[4] * p.y + m[12];
        float y = m[1] * p.x + m[5] * p.y + m[13];
        float w = m[3] * p.x + m[7] * p.y + m[15];
        // A w of 0 has no finite point to give, so the undivided values are returned; a w of 1
        // needs no division.
        if (w != 0 && w != 1)
            return {x / w, y / w};
        return {x, y};
    }
    // The comparison is exact, so a turn that rounds to nearly the identity does not count as one.
    bool IsIdentity() const { return *this == Matrix4f{}; }
    bool operator==(const Matrix4f& o) const {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }
};

struct Rectanglef {
    float x = 0, y = 0, width = 0, height = 0;
    // The left and top edges are inside, the right and bottom ones outside, so a point on an edge
    // shared by two neighbours belongs to one of them. An empty rectangle contains nothing.
    bool Contains(Vector2f p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
    Rectanglef Intersect(const Rectanglef& o) const {
        float l = std::max(x, o.x), t = std::max(y, o.y);
        float r = std::min(x + width, o.x + o.width), b = std::min(y + height, o.y + o.height);
        // Rectangles that do not meet give a size of zero, not a negative one: {0, 0, 10, 10} with
        // {20, 5, 10, 10} gives {20, 5, 0, 5}.
        return {l, t, std::max(0.f, r - l), std::max(0.f, b - t)};
    }
};

// The vertex a render interface receives: 20 bytes, position, colour, texture coordinate.
struct Vertex {
    Vector2f position;
    Colourb colour;
    Vector2f tex_coord;
};
static_assert(sizeof(Vertex) == 20);

using TextureHandle = uintptr_t;
using CompiledGeometryHandle = uintptr_t;

} // namespace Rml
