// CPU reference of the console's pixel pipeline for one draw: the oracle of the GPU pixel tests. It is
// written from the console's documented behaviour (8-bit channels, the (a - b) * c + d combiner, TMEM
// texel layouts, clamp/mirror/mask addressing, the three-point filter, alpha compare, the blender and the
// dither matrices), independently of the shaders.
#pragma once

#include "renderer/shaders/raster/shader_description.h"

#include <array>
#include <cstdint>
#include <optional>

namespace raster_test {

struct Color8 {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color8&) const = default;
};

struct ReferenceTile {
    int fmt = 0; // 0 RGBA, 2 CI, 3 IA, 4 I
    int siz = 0; // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    int stride = 0;
    int address = 0;
    int palette = 0;
    int mask[2] = {0, 0}; // bit count per axis, 0 unmasked
    int shift[2] = {0, 0};
    int ul[2] = {0, 0}; // texels
    int lr[2] = {0, 0};
    int cm[2] = {0, 0}; // bit 0 mirror, bit 1 clamp
};

struct DrawState {
    RO64::ShaderDescription description;
    Color8 prim, env, fog, blend;
    int primLodFraction = 0;
    int k4 = 0, k5 = 0;
    uint32_t fillColor = 0; // the fill colour word
    int fillColorSize = 2;  // the colour image's pixel size: 2 (by 16-bit halves) or 3
    Color8 keyCenter, keyScale;
    int tileCount = 0;
    ReferenceTile tiles[2];
    std::array<uint8_t, 4096> tmem{};
    // The pixel shader reads memory and blends over it as the console does: the top five bits of A and B
    // weigh, B one step more, and the quotient is truncated. Otherwise the eight-bit weights mix, rounded.
    bool fiveBitMemoryBlend = false;
};

struct PixelIn {
    int x = 0, y = 0;
    float s = 0, t = 0;             // texel coordinates before the tile's shift, at the pixel's centre
    float cornerS = 0, cornerT = 0; // the same at its upper-left corner
    Color8 shade;
};

// What the pixel writes over `memory`, or nothing when alpha compare rejects it. Noise inputs are not
// modelled: callers skip descriptions that use them.
std::optional<Color8> referencePixel(const DrawState& state, const PixelIn& in, Color8 memory);

// True when the description reads per-pixel noise anywhere (combiner input, dithered alpha compare, noise
// dither), which the reference does not reproduce.
bool usesNoise(const RO64::ShaderDescription& d);

} // namespace raster_test
