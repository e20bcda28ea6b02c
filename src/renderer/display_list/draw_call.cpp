/*
 * Decodes the packed colour-combiner words and answers whether a draw reads a given texture. The
 * raw bit fields of a cycle are extracted first, then mapped per input slot to one shared set of
 * enum values, because the same code means different things in different slots. The texture query
 * builds on that mapping and adds the cycle type, which can bypass the combiner or swap the two
 * texels. Nothing here keeps state.
 */
#include "renderer/display_list/draw_call.h"

namespace RO64 {

namespace {

constexpr uint8_t bits(uint32_t word, int shift, int width) {
    return uint8_t((word >> shift) & ((1u << width) - 1));
}

CombinerColorInput colorOf(uint32_t code) {
    // The plain cast holds only for codes 0 to 5, whose numbers equal the enum values; callers
    // check that range first.
    return CombinerColorInput(code);
}

// Whether any input of the cycle is texture `texel` (Texel0 or Texel1) or, for colours, its alpha.
bool cycleReads(uint32_t w0, uint32_t w1, uint32_t cycle, bool texel0) {
    const CombinerColorInput colour = texel0 ? CombinerColorInput::Texel0 : CombinerColorInput::Texel1;
    const CombinerColorInput colourAlpha =
        texel0 ? CombinerColorInput::Texel0Alpha : CombinerColorInput::Texel1Alpha;
    const CombinerAlphaInput alpha = texel0 ? CombinerAlphaInput::Texel0 : CombinerAlphaInput::Texel1;
    for (uint32_t input = 0; input < 4; input++) {
        // A texel counts as read wherever it is selected, even if the equation cancels it, as when
        // A equals B.
        const CombinerColorInput c = decodeColorInput(w0, w1, input, cycle);
        if (c == colour || c == colourAlpha || decodeAlphaInput(w0, w1, input, cycle) == alpha) {
            return true;
        }
    }
    return false;
}

} // namespace

// Fields are returned in the struct's order, colour A to D and then alpha A to D. For w0 =
// 0x121824, cycle 0 gives `rgbA` 1 (TEXEL0) and `rgbC` 4 (shade). Cycle 1 takes its alpha A and C
// from w1, where cycle 0 takes them from w0.
CombinerCycle decodeCombinerCycle(uint32_t w0, uint32_t w1, int cycle) {
    if (cycle == 0) {
        return {bits(w0, 20, 4), bits(w1, 28, 4), bits(w0, 15, 5), bits(w1, 15, 3),
                bits(w0, 12, 3), bits(w1, 12, 3), bits(w0, 9, 3),  bits(w1, 9, 3)};
    }
    return {bits(w0, 5, 4),  bits(w1, 24, 4), bits(w0, 0, 5),  bits(w1, 6, 3),
            bits(w1, 21, 3), bits(w1, 3, 3),  bits(w1, 18, 3), bits(w1, 0, 3)};
}

CombinerColorInput decodeColorInput(uint32_t w0, uint32_t w1, uint32_t input, uint32_t cycle) {
    const CombinerCycle c = decodeCombinerCycle(w0, w1, int(cycle & 1));
    auto common = [](uint32_t code) { return code <= 5; };
    switch (input) {
    case 0:
        return common(c.rgbA) ? colorOf(c.rgbA)
               : c.rgbA == 6  ? CombinerColorInput::One
               : c.rgbA == 7  ? CombinerColorInput::Noise
                              : CombinerColorInput::Zero;
    case 1:
        return common(c.rgbB) ? colorOf(c.rgbB)
               : c.rgbB == 6  ? CombinerColorInput::Center
               : c.rgbB == 7  ? CombinerColorInput::K4
                              : CombinerColorInput::Zero;
    case 2: {
        static constexpr CombinerColorInput kHigh[] = {CombinerColorInput::Scale,
                                                       CombinerColorInput::CombinedAlpha,
                                                       CombinerColorInput::Texel0Alpha,
                                                       CombinerColorInput::Texel1Alpha,
                                                       CombinerColorInput::PrimitiveAlpha,
                                                       CombinerColorInput::ShadeAlpha,
                                                       CombinerColorInput::EnvironmentAlpha,
                                                       CombinerColorInput::LODFraction,
                                                       CombinerColorInput::PrimitiveLODFraction,
                                                       CombinerColorInput::K5};
        // The table starts at code 6, hence the subtraction: code 8 reads entry 2, TEXEL0's alpha,
        // and 15 reads the last entry, K5. Codes 16 to 31 give Zero.
        return common(c.rgbC) ? colorOf(c.rgbC) : c.rgbC <= 15 ? kHigh[c.rgbC - 6] : CombinerColorInput::Zero;
    }
    case 3:
        return common(c.rgbD) ? colorOf(c.rgbD)
               : c.rgbD == 6  ? CombinerColorInput::One
                              : CombinerColorInput::Zero;
    default:
        return CombinerColorInput::Zero;
    }
}

CombinerAlphaInput decodeAlphaInput(uint32_t w0, uint32_t w1, uint32_t input, uint32_t cycle) {
    const CombinerCycle c = decodeCombinerCycle(w0, w1, int(cycle & 1));
    auto abd = [](uint32_t code) {
        return code <= 5   ? CombinerAlphaInput(code)
               : code == 6 ? CombinerAlphaInput::One
                           : CombinerAlphaInput::Zero;
    };
    switch (input) {
    case 0:
        return abd(c.alphaA);
    case 1:
        return abd(c.alphaB);
    case 2:
        // Slot C differs from the other alpha slots: code 0 is the LOD fraction instead of the
        // combined alpha, and 6 is the primitive LOD fraction instead of One.
        return c.alphaC == 0   ? CombinerAlphaInput::LODFraction
               : c.alphaC <= 5 ? CombinerAlphaInput(c.alphaC)
               : c.alphaC == 6 ? CombinerAlphaInput::PrimitiveLODFraction
                               : CombinerAlphaInput::Zero;
    case 3:
        return abd(c.alphaD);
    default:
        return CombinerAlphaInput::Zero;
    }
}

bool combinerUsesTexture(uint32_t w0, uint32_t w1, uint64_t otherMode, int texture, bool exactOneCycle) {
    const uint32_t cycle = otherModeCycleType(uint32_t(otherMode >> 32));
    switch (cycle) {
    case CycleCopy:
        // Copy mode answers for texture 0 whatever the combiner words hold.
        return texture == 0;
    case CycleFill:
        return false;
    case CycleOne:
        if (!exactOneCycle) {
            // Either texel in the cycle-1 inputs counts as texture 0 here.
            return texture == 0 && (cycleReads(w0, w1, 1, true) || cycleReads(w0, w1, 1, false));
        }
        break;
    default:
        break;
    }
    // Two-cycle mode walks cycle 0 then 1; in the second step TEXEL0 and TEXEL1 trade meaning.
    const uint32_t firstCycle = (cycle == CycleTwo) ? 0 : 1;
    for (uint32_t g = firstCycle; g < 2; g++) {
        // In two-cycle mode, texture 1 is looked for as TEXEL1 in cycle 0 and as TEXEL0 in cycle
        // 1. In one-cycle mode the loop starts at cycle 1, so nothing is swapped and texture 1 is
        // simply TEXEL1.
        const bool isFirstTexture = (texture == 0) == (g == firstCycle);
        if (cycleReads(w0, w1, g, isFirstTexture)) {
            return true;
        }
    }
    return false;
}

} // namespace RO64
