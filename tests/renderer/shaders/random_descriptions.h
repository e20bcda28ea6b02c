// Random valid shader descriptions for the tests: every combiner selector, blender selector, cycle type,
// filter, alpha compare, depth source and dither mode can appear.
#pragma once

#include "renderer/shaders/raster/shader_description.h"

#include <random>

namespace raster_test {

inline RO64::ShaderDescription randomDescription(std::mt19937& rng) {
    auto bits = [&rng](uint32_t count) { return uint32_t(rng()) & ((1u << count) - 1); };
    RO64::ShaderDescription d;
    d.ccL = bits(24);
    d.ccH = uint32_t(rng());
    // Blender selectors of both cycles, force blend, alpha compare, depth source, coverage selectors.
    d.omL = (bits(16) << 16) | (bits(1) << 14) | (bits(1) << 13) | (bits(1) << 12) | (bits(2) << 8) |
            (bits(2) << 4) | (bits(1) << 2) | bits(2);
    // Cycle type (one, two or copy), TLUT type, filter, colour dither.
    d.omH = (bits(2) % 3 << 20) | (bits(2) << 14) | (bits(2) << 12) | (bits(2) << 6);
    d.flags = RO64::RenderFlag::SmoothShading * bits(1) | RO64::RenderFlag::RawTMEM * bits(1) |
              RO64::RenderFlag::UsesTexture0 * bits(1) | RO64::RenderFlag::LinearFiltering * bits(1);
    return d;
}

} // namespace raster_test
