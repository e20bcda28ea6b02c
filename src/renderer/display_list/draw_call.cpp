#include "renderer/display_list/draw_call.h"

namespace RO64 {

namespace {

constexpr uint8_t bits(uint32_t word, int shift, int width) {
    return uint8_t((word >> shift) & ((1u << width) - 1));
}

constexpr uint8_t kTexel0 = 1;
constexpr uint8_t kTexel1 = 2;
constexpr uint8_t kTexel0Alpha = 8;
constexpr uint8_t kTexel1Alpha = 9;

bool cycleReads(const CombinerCycle& c, uint8_t code, uint8_t alphaCode) {
    return c.rgbA == code || c.rgbB == code || c.rgbC == code || c.rgbC == alphaCode || c.rgbD == code ||
           c.alphaA == code || c.alphaB == code || c.alphaC == code || c.alphaD == code;
}

} // namespace

CombinerCycle decodeCombinerCycle(uint32_t w0, uint32_t w1, int cycle) {
    if (cycle == 0) {
        return {bits(w0, 20, 4), bits(w1, 28, 4), bits(w0, 15, 5), bits(w1, 15, 3),
                bits(w0, 12, 3), bits(w1, 12, 3), bits(w0, 9, 3),  bits(w1, 9, 3)};
    }
    return {bits(w0, 5, 4),  bits(w1, 24, 4), bits(w0, 0, 5),  bits(w1, 6, 3),
            bits(w1, 21, 3), bits(w1, 3, 3),  bits(w1, 18, 3), bits(w1, 0, 3)};
}

bool combinerUsesTexture(uint32_t w0, uint32_t w1, uint64_t otherMode, int texture, bool exactOneCycle) {
    const uint32_t cycle = otherModeCycleType(uint32_t(otherMode >> 32));
    switch (cycle) {
    case CycleCopy:
        return texture == 0;
    case CycleFill:
        return false;
    case CycleOne:
        if (!exactOneCycle) {
            if (texture == 1) {
                return false;
            }
            const CombinerCycle c = decodeCombinerCycle(w0, w1, 1);
            return cycleReads(c, kTexel0, kTexel0Alpha) || cycleReads(c, kTexel1, kTexel1Alpha);
        }
        break;
    default:
        break;
    }
    // Two-cycle mode walks cycle 0 then 1; in the second step TEXEL0 and TEXEL1 trade meaning.
    const int firstCycle = (cycle == CycleTwo) ? 0 : 1;
    for (int g = firstCycle; g < 2; g++) {
        const int step = g - firstCycle;
        const bool isFirstTexture = (texture == 0) == (step == 0);
        const uint8_t code = isFirstTexture ? kTexel0 : kTexel1;
        const uint8_t alphaCode = isFirstTexture ? kTexel0Alpha : kTexel1Alpha;
        if (cycleReads(decodeCombinerCycle(w0, w1, g), code, alphaCode)) {
            return true;
        }
    }
    return false;
}

} // namespace RO64
