// CPU reference of the console's framebuffer pixel formats: what the decode program must produce for a
// console byte stream, in RGBA8.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace RO64::test {

struct Rgba8 {
    uint8_t r, g, b, a;
    bool operator==(const Rgba8&) const = default;
};

inline uint8_t widen5(uint32_t v) {
    return uint8_t((v << 3) | (v >> 2));
}

// fmt 0 RGBA, 3 IA; siz 2 (16-bit) or 3 (32-bit).
inline Rgba8 referencePixel(const uint8_t* stream, uint32_t fmt, uint32_t siz) {
    if (siz == 3) {
        return {stream[0], stream[1], stream[2], stream[3]};
    }
    const uint32_t v = (uint32_t(stream[0]) << 8) | stream[1];
    if (fmt == 3) {
        return {uint8_t(v >> 8), uint8_t(v >> 8), uint8_t(v >> 8), uint8_t(v)};
    }
    return {widen5((v >> 11) & 31), widen5((v >> 6) & 31), widen5((v >> 1) & 31), uint8_t((v & 1) * 255)};
}

// Console depth words: exponent = leading ones of the 18-bit depth (at most 7), then 11 mantissa bits.
inline uint16_t referenceDepthWord(float depth) {
    const float clamped = depth < 0.0f ? 0.0f : (depth > 1.0f ? 1.0f : depth);
    const uint32_t u = uint32_t(std::nearbyint(clamped * 262143.0f));
    uint32_t e = 0;
    while (e < 7 && (u & (0x20000u >> e)) != 0) {
        ++e;
    }
    const uint32_t m = u >> (6 - std::min<uint32_t>(6, e));
    return uint16_t((e << 13) | ((m << 2) & 0x1FFC));
}

inline float referenceDepthValue(uint16_t word) {
    const uint32_t e = (word & 0xE000u) >> 13;
    const uint32_t m = (word & 0x1FFCu) >> 2;
    return float((m << (6 - std::min<uint32_t>(6, e))) + (0x40000u - (0x40000u >> e))) / 262143.0f;
}

inline std::vector<Rgba8> referenceImage(const std::vector<uint8_t>& stream, uint32_t width, uint32_t rows,
                                         uint32_t fmt, uint32_t siz) {
    const uint32_t bytes = siz == 3 ? 4 : 2;
    std::vector<Rgba8> image(size_t(width) * rows);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = referencePixel(stream.data() + i * bytes, fmt, siz);
    }
    return image;
}

} // namespace RO64::test
