// Draw-call records: combiner decoding and texture use, and the fixed-point rectangle.
#include <gtest/gtest.h>

#include <cmath>

#include "renderer/display_list/blender_analysis.h"
#include "renderer/display_list/draw_call.h"
#include "renderer/display_list/fixed_point_rect.h"
#include "renderer/display_list/workload.h"

namespace RO64 {
namespace {

// SETCOMBINE words from the cycle inputs, as the console's macro packs them.
struct Combine {
    uint32_t w0, w1;
};
// Both cycles share each word, with their fields interleaved, so a decoder has to pick bits by
// cycle as well as by input. The masks hold every code to its field's width: 4 bits for rgb A and
// B, 5 for rgb C, 3 for the rest. An oversized code is cut down instead of spilling into its
// neighbour.
constexpr Combine packCombine(CombinerCycle c0, CombinerCycle c1) {
    uint32_t w0 = (uint32_t(c0.rgbA & 15) << 20) | (uint32_t(c0.rgbC & 31) << 15) |
                  (uint32_t(c0.alphaA & 7) << 12) | (uint32_t(c0.alphaC & 7) << 9) |
                  (uint32_t(c1.rgbA & 15) << 5) | uint32_t(c1.rgbC & 31);
    uint32_t w1 = (uint32_t(c0.rgbB & 15) << 28) | (uint32_t(c1.rgbB & 15) << 24) |
                  (uint32_t(c1.alphaA & 7) << 21) | (uint32_t(c1.alphaC & 7) << 18) |
                  (uint32_t(c0.rgbD & 7) << 15) | (uint32_t(c0.alphaB & 7) << 12) |
                  (uint32_t(c0.alphaD & 7) << 9) | (uint32_t(c1.rgbD & 7) << 6) |
                  (uint32_t(c1.alphaB & 7) << 3) | uint32_t(c1.alphaD & 7);
    // The top byte carries the command code, so the decoders are tested on whole command words and
    // must leave those eight bits out of cycle 0's rgb A, which sits right below them.
    return {0xFC000000 | w0, w1};
}

// All codes zero is not the same as reading nothing: code 0 of alpha C is the LOD fraction and
// code 0 of alpha A is the combined value. It only fills the cycle that is not under test; kNone
// below is the one that reads nothing.
constexpr CombinerCycle kZeroCycle{0, 0, 0, 0, 0, 0, 0, 0};

TEST(CombinerDecode, RoundTripsEveryInputOfBothCycles) {
    // No code repeats within a cycle, and no field has the same code in both cycles, so a wrong
    // shift or a mixed-up cycle changes the result. Packed, the pair gives 0xFCFFE93B and
    // 0xEA3BD6BD.
    const CombinerCycle c0{15, 14, 31, 7, 6, 5, 4, 3};
    const CombinerCycle c1{9, 10, 27, 2, 1, 7, 6, 5};
    const Combine c = packCombine(c0, c1);
    EXPECT_EQ(decodeCombinerCycle(c.w0, c.w1, 0), c0);
    EXPECT_EQ(decodeCombinerCycle(c.w0, c.w1, 1), c1);
}

// Each field's codes map to the equation's inputs: the colour fields differ above code 5, the alpha C
// field reads its code 0 as the LOD fraction; inputs past D are zero.
TEST(CombinerDecode, MapsEveryFieldToItsInputs) {
    using C = CombinerColorInput;
    using A = CombinerAlphaInput;
    struct ColorCase {
        CombinerCycle cycle;
        // Position in the equation: 0 to 3 select A to D, and 4 lies past the last one.
        uint32_t input;
        C expected;
    };
    // The same code can mean different things by position: 6 is one in A and D, the key centre in
    // B and the key scale in C. The last row sets every colour code to 1, so reading a real field
    // instead of stopping past D would not give zero.
    const ColorCase colours[] = {
        {{1, 0, 0, 0, 0, 0, 0, 0}, 0, C::Texel0},       {{6, 0, 0, 0, 0, 0, 0, 0}, 0, C::One},
        {{7, 0, 0, 0, 0, 0, 0, 0}, 0, C::Noise},        {{8, 0, 0, 0, 0, 0, 0, 0}, 0, C::Zero},
        {{0, 6, 0, 0, 0, 0, 0, 0}, 1, C::Center},       {{0, 7, 0, 0, 0, 0, 0, 0}, 1, C::K4},
        {{0, 15, 0, 0, 0, 0, 0, 0}, 1, C::Zero},        {{0, 0, 5, 0, 0, 0, 0, 0}, 2, C::Environment},
        {{0, 0, 6, 0, 0, 0, 0, 0}, 2, C::Scale},        {{0, 0, 8, 0, 0, 0, 0, 0}, 2, C::Texel0Alpha},
        {{0, 0, 13, 0, 0, 0, 0, 0}, 2, C::LODFraction}, {{0, 0, 15, 0, 0, 0, 0, 0}, 2, C::K5},
        {{0, 0, 16, 0, 0, 0, 0, 0}, 2, C::Zero},        {{0, 0, 0, 6, 0, 0, 0, 0}, 3, C::One},
        {{0, 0, 0, 7, 0, 0, 0, 0}, 3, C::Zero},         {{0, 0, 0, 4, 0, 0, 0, 0}, 3, C::Shade},
        {{1, 1, 1, 1, 0, 0, 0, 0}, 4, C::Zero},
    };
    for (const ColorCase& c : colours) {
        for (uint32_t cycle : {0u, 1u}) {
            // The code under test is placed in one cycle and zeros in the other, then the two are
            // swapped, because each cycle keeps the same field at different bits.
            const Combine words =
                cycle == 0 ? packCombine(c.cycle, kZeroCycle) : packCombine(kZeroCycle, c.cycle);
            EXPECT_EQ(decodeColorInput(words.w0, words.w1, c.input, cycle), c.expected)
                << "colour input " << c.input << " cycle " << cycle;
        }
    }
    struct AlphaCase {
        CombinerCycle cycle;
        uint32_t input;
        A expected;
    };
    // Alpha C has its own table: code 0 is the LOD fraction there but the combined value in A, and
    // code 6 is the primitive LOD fraction there but one in A.
    const AlphaCase alphas[] = {
        {{0, 0, 0, 0, 0, 0, 1, 0}, 2, A::Texel0},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 2, A::LODFraction},
        {{0, 0, 0, 0, 0, 0, 6, 0}, 2, A::PrimitiveLODFraction},
        {{0, 0, 0, 0, 0, 0, 7, 0}, 2, A::Zero},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0, A::Combined},
        {{0, 0, 0, 0, 6, 0, 0, 0}, 0, A::One},
        {{0, 0, 0, 0, 0, 7, 0, 0}, 1, A::Zero},
        {{0, 0, 0, 0, 0, 0, 0, 5}, 3, A::Environment},
        {{0, 0, 0, 0, 1, 1, 1, 1}, 4, A::Zero},
    };
    for (const AlphaCase& c : alphas) {
        for (uint32_t cycle : {0u, 1u}) {
            const Combine words =
                cycle == 0 ? packCombine(c.cycle, kZeroCycle) : packCombine(kZeroCycle, c.cycle);
            EXPECT_EQ(decodeAlphaInput(words.w0, words.w1, c.input, cycle), c.expected)
                << "alpha input " << c.input << " cycle " << cycle;
        }
    }
}

// The 64-bit mode keeps the high word in its upper half. The value is widened before the shift by
// 32, since shifting a 32-bit integer that far is undefined.
constexpr uint64_t withCycle(uint32_t cycle) {
    return uint64_t(cycle << OtherModeH::CycleTypeShift) << 32;
}

// Inputs that read nothing: rgb a/b = 15 (0), c = 31 (0), d = 7 (0); alpha 7 = 0.
constexpr CombinerCycle kNone{15, 15, 31, 7, 7, 7, 7, 7};
// Only rgb C is live here, so any texture use reported comes from this one code.
constexpr CombinerCycle rgbC(uint8_t code) {
    return {15, 15, code, 7, 7, 7, 7, 7};
}
constexpr CombinerCycle alphaD(uint8_t code) {
    return {15, 15, 31, 7, 7, 7, 7, code};
}

TEST(CombinerUsesTexture, FollowsCycleTypeAndTextureCodes) {
    struct Case {
        const char* name;
        // One-cycle mode takes its inputs from c1 and ignores c0, as the rgbC(1) case in c0 shows.
        CombinerCycle c0, c1;
        uint32_t cycle;
        int texture;
        // Matters for one-cycle mode: without it, a texel1 code counts as use of texture 0 and
        // never of texture 1; with it, texel1 counts as texture 1.
        bool exact;
        bool expected;
    };
    // In the second step of two-cycle mode the texel names swap: code 2 in c1 means texture 0 and
    // code 1 means texture 1, the reverse of the first step.
    const Case cases[] = {
        {"copy uses texture 0 only", kNone, kNone, CycleCopy, 0, false, true},
        {"copy never texture 1", kNone, kNone, CycleCopy, 1, false, false},
        {"fill never", rgbC(1), rgbC(1), CycleFill, 0, false, false},
        {"one-cycle texel1 counts as a texture", kNone, rgbC(2), CycleOne, 0, false, true},
        {"one-cycle never texture 1 unless exact", kNone, rgbC(2), CycleOne, 1, false, false},
        {"one-cycle ignores cycle 0", rgbC(1), kNone, CycleOne, 0, false, false},
        {"one-cycle texel0 alpha in rgb c", kNone, rgbC(8), CycleOne, 0, false, true},
        {"one-cycle exact texture 1", kNone, rgbC(2), CycleOne, 1, true, true},
        {"one-cycle exact texel1 alpha", kNone, rgbC(9), CycleOne, 1, true, true},
        {"one-cycle exact texel0 is not texture 1", kNone, rgbC(1), CycleOne, 1, true, false},
        {"two-cycle texture 0 in cycle 0", rgbC(1), kNone, CycleTwo, 0, false, true},
        {"two-cycle texture 1 in cycle 0", alphaD(2), kNone, CycleTwo, 1, false, true},
        {"two-cycle second step trades texel names", kNone, rgbC(2), CycleTwo, 0, false, true},
        {"two-cycle second step texel0 means texture 1", kNone, alphaD(1), CycleTwo, 1, false, true},
        {"two-cycle nothing", kNone, kNone, CycleTwo, 0, false, false},
        {"texel1 alpha code 9 only counts in rgb c", alphaD(1), kNone, CycleTwo, 1, false, false},
    };
    for (const Case& c : cases) {
        const Combine words = packCombine(c.c0, c.c1);
        EXPECT_EQ(combinerUsesTexture(words.w0, words.w1, withCycle(c.cycle), c.texture, c.exact), c.expected)
            << c.name;
    }
}

TEST(FixedPointRect, NullEmptyMergeAndIntersection) {
    FixedPointRect r;
    EXPECT_TRUE(r.isNull());
    EXPECT_TRUE(r.isEmpty());
    // A default rectangle is null and acts as the neutral element of merge: merging into it yields
    // the other rectangle, and merging it in changes nothing. Were it treated as a real rectangle,
    // its own corners would stretch the result.
    r.merge({0, 0, 4, 4});
    EXPECT_EQ(r, FixedPointRect(0, 0, 4, 4));
    r.merge(FixedPointRect());
    EXPECT_EQ(r, FixedPointRect(0, 0, 4, 4));

    struct Case {
        FixedPointRect rect;
        bool null, empty;
    };
    // Equal left and right edges make a rectangle empty but not null; it is null once the left
    // edge passes the right, as 5 does 4. Each entry spells out Case because a range-for cannot
    // deduce the element type from bare braces.
    for (const Case& c : {Case{{0, 0, 4, 4}, false, false}, Case{{4, 0, 4, 4}, false, true},
                          Case{{5, 0, 4, 4}, true, true}}) {
        EXPECT_EQ(c.rect.isNull(), c.null);
        EXPECT_EQ(c.rect.isEmpty(), c.empty);
    }

    // The larger left edge and the smaller right edge are both 8, which leaves zero width: empty,
    // yet still not null.
    const FixedPointRect touching = FixedPointRect(0, 0, 8, 8).intersection({8, 0, 16, 8});
    EXPECT_EQ(touching, FixedPointRect(8, 0, 8, 8));
    EXPECT_TRUE(touching.isEmpty());
    EXPECT_FALSE(touching.isNull());
    EXPECT_TRUE(FixedPointRect().intersection({0, 0, 8, 8}).isNull());

    // The lower-right corner counts as inside, while a null rectangle contains no point, not even
    // the origin.
    EXPECT_TRUE(FixedPointRect(0, 0, 8, 8).containsPoint(8, 8));
    EXPECT_FALSE(FixedPointRect().containsPoint(0, 0));
}

TEST(FixedPointRect, PixelEdgesAndScaling) {
    // Coordinates are quarter pixels, so 2 to 12 spans 0.5 to 3.0 pixels. Rounding the left edge
    // up gives 3 - 1 = 2, rounding it down gives 3 - 0 = 3; the right edge is whole either way.
    const FixedPointRect r(2, 2, 12, 12);
    EXPECT_EQ(r.width(true, true), 2);
    EXPECT_EQ(r.width(false, false), 3);
    EXPECT_EQ(FixedPointRect(-1, 0, 0, 0).pixelLeft(false), -1); // arithmetic shift floors
    // Edges go outwards to whole pixels before scaling: 0.25 to 1.5 becomes 0 to 2, doubled to 0
    // to 4, which is 16 in quarter pixels. Scaling the raw values would give 2 to 12.
    EXPECT_EQ(FixedPointRect(1, 1, 6, 6).scaled(2.0f, 2.0f), FixedPointRect(0, 0, 16, 16));
}

// Vertex edges round up without the library; negative values round towards zero, as ceil does.
TEST(FixedPointRect, CeilingOfEdgesMatchesTheLibrary) {
    // Every value stays within the range of int32_t, because converting a float beyond it is
    // undefined. The tiny pair checks both sides of zero: 2^-20 rounds up to 1 and -2^-20 to 0.
    for (const float x : {0.0f, 0.25f, 1.0f, 1.5f, -0.5f, -1.0f, -1.75f, 16777215.5f, 1e8f, -1e8f, 99999.99f,
                          -99999.99f, 1e9f, 0x1p-20f, -0x1p-20f}) {
        EXPECT_EQ(ceilToInt(x), int32_t(std::ceil(x))) << x;
    }
}

TEST(Workload, AnEmptyFramebufferPairIsReusedAndDefaultsAreSeeded) {
    Workload w;
    w.begin(7);
    EXPECT_EQ(w.drawData.worldTransforms.size(), 1u);
    EXPECT_EQ(w.drawData.viewports.size(), 1u);
    // A pair without a projection is still empty, so the second call overwrites it and returns
    // index 0 again, now with address 0x300. Adding a projection puts it in use, and the next call
    // appends index 1.
    EXPECT_EQ(w.addFramebufferPair(0x100, 0, 2, 320, 0x200), 0u);
    EXPECT_EQ(w.addFramebufferPair(0x300, 0, 2, 320, 0x200), 0u);
    EXPECT_EQ(w.framebufferPairs[0].colorImage.address, 0x300u);
    w.addProjection(0, ProjectionType::Rectangle);
    EXPECT_EQ(w.addFramebufferPair(0x400, 0, 2, 320, 0x200), 1u);
}

} // namespace
} // namespace RO64

namespace RO64 {
namespace {

// Blender fields of one cycle in the low other-mode word: cycle 0 sits two bits above cycle 1.
constexpr uint32_t blender(int cycle, uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    // Codes are not masked, so each must be 0 to 3 or it runs into a neighbouring field. For
    // example, blender(0, 1, 0, 1, 2) sets bits 30, 22 and 19, giving 0x40480000.
    const int s = cycle == 0 ? 2 : 0;
    return p << (28 + s) | a << (24 + s) | m << (20 + s) | b << (16 + s);
}
constexpr uint64_t otherMode(uint32_t cycle, uint32_t low) {
    return uint64_t(cycle << 20) << 32 | low;
}
// This bit lies below the blender fields, which start at bit 16, so it can be ORed with them
// freely.
constexpr uint32_t kForce = 1u << 14;

TEST(BlenderAnalysis, ClassifiesFastPathAndEmulation) {
    struct Case {
        const char* name;
        uint64_t mode;
        bool fastPath;
        // Independent of fastPath: a mode can miss the fast path and still expect 0 here. The
        // cases expect 1 or 2 only for two-cycle force-blend over memory.
        uint32_t emulation;
    };
    const uint32_t overMemory = blender(0, 0, 0, 1, 0) | blender(1, 0, 0, 1, 0);
    // The one-cycle cases fill only cycle 0's blender fields, unlike the one-cycle combiner, which
    // reads its second cycle.
    const Case cases[] = {
        {"one-cycle without force-blend", otherMode(CycleOne, blender(0, 1, 0, 1, 2)), true, 0},
        {"two-cycle without force-blend reading memory with B 2", otherMode(CycleTwo, blender(0, 1, 0, 0, 2)),
         false, 0},
        {"force-blend two-cycle pixel over memory", otherMode(CycleTwo, kForce | overMemory), false, 1},
        {"the same with cycle 0 on shade alpha",
         otherMode(CycleTwo, kForce | blender(0, 0, 2, 1, 0) | blender(1, 0, 0, 1, 0)), false, 2},
        {"copy ignores force-blend", otherMode(CycleCopy, kForce | overMemory), true, 0},
        {"fill ignores force-blend", otherMode(CycleFill, kForce | overMemory), true, 0},
        {"one-cycle force-blend over memory", otherMode(CycleOne, kForce | blender(0, 0, 0, 1, 0)), true, 0},
        {"one-cycle force-blend with a custom B on memory",
         otherMode(CycleOne, kForce | blender(0, 0, 0, 1, 1)), false, 0},
    };
    for (const Case& c : cases) {
        const BlenderAnalysis a(c.mode);
        EXPECT_EQ(a.fastPath, c.fastPath) << c.name;
        EXPECT_EQ(a.emulation, c.emulation) << c.name;
    }
}

} // namespace
} // namespace RO64
