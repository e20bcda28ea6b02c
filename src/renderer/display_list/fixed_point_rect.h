// Rectangle of the display processor's side: scissors, rectangle draws, framebuffer-pair areas and
// the texel areas a tile samples. Edges are quarter pixels (10.2) on screen, whole texels for
// sampled areas. The null state (left/top at the largest s32, right/bottom at the smallest) is the
// neutral start of merges. Right and bottom are exclusive for area tests, inclusive for points.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace RO64 {

struct FixedPointRect {
    int32_t left = std::numeric_limits<int32_t>::max();
    int32_t top = std::numeric_limits<int32_t>::max();
    int32_t right = std::numeric_limits<int32_t>::min();
    int32_t bottom = std::numeric_limits<int32_t>::min();

    constexpr FixedPointRect() = default;
    constexpr FixedPointRect(int32_t l, int32_t t, int32_t r, int32_t b)
        : left(l), top(t), right(r), bottom(b) {}

    constexpr void reset() { *this = FixedPointRect(); }
    constexpr bool isNull() const { return left > right || top > bottom; }
    constexpr bool isEmpty() const { return left >= right || top >= bottom; }

    constexpr void merge(const FixedPointRect& other) {
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }

    constexpr FixedPointRect intersection(const FixedPointRect& other) const {
        if (isNull() || other.isNull()) {
            return FixedPointRect();
        }
        return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                std::min(bottom, other.bottom)};
    }

    constexpr bool contains(const FixedPointRect& other) const {
        return other.left >= left && other.top >= top && other.right <= right && other.bottom <= bottom;
    }

    constexpr bool containsPoint(int32_t x, int32_t y) const {
        return !isNull() && left <= x && x <= right && top <= y && y <= bottom;
    }

    constexpr int32_t pixelLeft(bool roundUp) const { return (left + 3 * int32_t(roundUp)) >> 2; }
    constexpr int32_t pixelTop(bool roundUp) const { return (top + 3 * int32_t(roundUp)) >> 2; }
    constexpr int32_t pixelRight(bool roundUp) const { return (right + 3 * int32_t(roundUp)) >> 2; }
    constexpr int32_t pixelBottom(bool roundUp) const { return (bottom + 3 * int32_t(roundUp)) >> 2; }

    constexpr int32_t width(bool roundUpLeft, bool roundUpRight) const {
        return pixelRight(roundUpRight) - pixelLeft(roundUpLeft);
    }
    constexpr int32_t height(bool roundUpTop, bool roundUpBottom) const {
        return pixelBottom(roundUpBottom) - pixelTop(roundUpTop);
    }

    // The rectangle at another resolution, grown outwards to whole pixels so it always covers the
    // original. Not for null rectangles.
    FixedPointRect scaled(float scaleX, float scaleY) const {
        return {4 * int32_t(std::floor(float(left >> 2) * scaleX)),
                4 * int32_t(std::floor(float(top >> 2) * scaleY)),
                4 * int32_t(std::ceil(float((right + 3) >> 2) * scaleX)),
                4 * int32_t(std::ceil(float((bottom + 3) >> 2) * scaleY))};
    }

    constexpr bool operator==(const FixedPointRect&) const = default;
};

// The ceiling of a finite x with |x| < 2^31, as an integer; the same value std::ceil gives, without a
// library call (the geometry paths round every vertex edge this way).
constexpr int32_t ceilToInt(float x) {
    const int32_t t = int32_t(x);
    return float(t) < x ? t + 1 : t;
}

} // namespace RO64
