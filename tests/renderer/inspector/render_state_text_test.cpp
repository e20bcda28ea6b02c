// The debugger's texts of a call's display-processor state: combiner formulas by cycle from the raw
// selectors, the blender's cycles and divisions, and the names of other-mode, geometry-mode and format
// values, unknown values included.
#include <gtest/gtest.h>

#include "renderer/display_list/blender_analysis.h"
#include "renderer/inspector/render_state_text.h"

namespace RO64::test {
namespace {

// Each row feeds two raw combiner words to the colour or the alpha text. For colour in cycle 0, A
// sits at bit 20 and C at bit 15 of the first word, B at bit 28 and D at bit 15 of the second. So
// (1 << 20) | (4 << 15) with (15 << 28) | (7 << 15) reads as A 1, B 15, C 4 and D 7. The number
// stays in the text because several selectors share a name: 7, 15 and 31 can all read C_ZERO.
TEST(RenderStateText, CombinerFormulasNameEachSelectorAndKeepItsNumber) {
    struct Case {
        const char* name;
        uint32_t first, second, cycle;
        bool alpha;
        const char* text;
    } cases[] = {
        {"zero words, colour", 0, 0, 0, false,
         "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)"},
        {"zero words, alpha", 0, 0, 0, true,
         "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)"},
        {"texel minus zero times shade", (1u << 20) | (4u << 15), (15u << 28) | (7u << 15), 0, false,
         "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)"},
        {"C 31 and A 15 are zero by their own numbers", (15u << 20) | (31u << 15), 0, 0, false,
         "(C_ZERO(15) - C_COMBINED(0)) * C_ZERO(31) + C_COMBINED(0)"},
        {"the second cycle's colour fields", (6u << 5) | 7u, (6u << 24) | (6u << 6), 1, false,
         "(C_ONE(6) - C_KEY_CENTER(6)) * C_COMBINED_ALPHA(7) + C_ONE(6)"},
        {"the first cycle's alpha fields", (6u << 12) | (6u << 9), (1u << 12) | (7u << 9), 0, true,
         "(A_ONE(6) - A_TEXEL0(1)) * A_PRIM_LOD_FRAC(6) + A_ZERO(7)"},
        {"the second cycle's alpha fields", 0, (5u << 21) | (3u << 3) | (0u << 18) | 2u, 1, true,
         "(A_ENVIRONMENT(5) - A_PRIMITIVE(3)) * A_LOD_FRACTION(0) + A_TEXEL1(2)"},
        {"C 15 is K5, B 7 is K4, A 7 noise", (7u << 20) | (15u << 15), (7u << 28), 0, false,
         "(C_NOISE(7) - C_K4(7)) * C_K5(15) + C_COMBINED(0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.alpha ? combinerAlphaText(c.first, c.second, c.cycle)
                          : combinerColorText(c.first, c.second, c.cycle),
                  c.text);
    }
    // These numbers are not raw selectors: noise is 16 here, while the raw A selector for it is 7.
    EXPECT_STREQ(combinerInputName(0), "C_COMBINED");
    EXPECT_STREQ(combinerInputName(16), "C_NOISE");
    EXPECT_STREQ(combinerInputName(20), "C_ZERO");
}

// Compares whole lines, so a line with extra text around the wanted one does not count; its
// position does not matter.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The division is expected on the last computed cycle: nowhere for 0 computed, on the first for 1,
// on the second alone for 2. Forcing adds one computed cycle in the one-cycle and two-cycle rows,
// but copy stays at 0.
TEST(RenderStateText, TheBlenderDividesOnTheCyclesItComputes) {
    struct Case {
        const char* name;
        uint32_t cycleType;
        bool force;
        int used, computed;
        bool divideCycle0, divideCycle1;
    } cases[] = {
        {"one cycle", 0, false, 1, 0, false, false}, {"one cycle, forced", 0, true, 1, 1, true, false},
        {"two cycles", 1, false, 2, 1, true, false}, {"two cycles, forced", 1, true, 2, 2, false, true},
        {"copy", 2, true, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t low = c.force ? 1u << 14 : 0u;
        const uint32_t high = c.cycleType << 20;
        // The low word fills bits 0 to 31 and the high word bits 32 to 63. The high word is
        // widened first, since shifting a 32-bit value by 32 is undefined. Forced two-cycle mode
        // gives 0x0010000000004000.
        const BlenderAnalysis analysis(uint64_t(low) | uint64_t(high) << 32);
        const std::vector<std::string> lines = otherModeLowLines(low, high, analysis);
        EXPECT_TRUE(hasLine(lines, "Blender cycles used: " + std::to_string(c.used)));
        EXPECT_TRUE(hasLine(lines, "Blender cycles computed: " + std::to_string(c.computed)));
        // The rows set nothing but the force bit and the cycle type, so both cycles share one
        // plain formula and only the divisor differs.
        const std::string plain = "    Color = (CC_OR_BLENDER * CC_ALPHA + CC_OR_BLENDER * ONE_MINUS_A)";
        const std::string divided = plain + " / (CC_ALPHA + ONE_MINUS_A)";
        // The two "Color =" lines in cycle order.
        std::vector<std::string> colors;
        for (const std::string& line : lines) {
            if (line.rfind("    Color =", 0) == 0) {
                colors.push_back(line);
            }
        }
        // Both cycles are printed even when one or none is used; the count must hold before the
        // two are indexed.
        ASSERT_EQ(colors.size(), 2u);
        EXPECT_EQ(colors[0], c.divideCycle0 ? divided : plain);
        EXPECT_EQ(colors[1], c.divideCycle1 ? divided : plain);
    }
}

TEST(RenderStateText, OtherModeAndGeometryLinesNameTheirFields) {
    const uint32_t low = 1u | (3u << 8) | (1u << 2) | (2u << 10) | (1u << 4);
    const std::vector<std::string> lowLines = otherModeLowLines(low, 0, BlenderAnalysis(low));
    for (const char* line : {"Alpha compare: G_AC_THRESHOLD", "Coverage destination: CVG_DST_SAVE",
                             "Z source: G_ZS_PRIM", "Z mode: ZMODE_XLU", "Z compare: 1", "Z update: 0"}) {
        EXPECT_TRUE(hasLine(lowLines, line)) << line;
    }
    // The filtering field at bit 12 holds 1, which has no name, and its line gives no number,
    // unlike the format names below. G_TL_TILE comes from a field left at zero.
    const uint32_t high = (2u << 20) | (1u << 12) | (3u << 17) | (1u << 19) | (1u << 8);
    const std::vector<std::string> highLines = otherModeHighLines(high);
    ASSERT_EQ(highLines.size(), 9u);
    EXPECT_EQ(highLines[0], "Cycle type: G_CYC_COPY");
    EXPECT_EQ(highLines[1], "Texture filtering: Unknown");
    EXPECT_EQ(highLines[2], "Texture detail: G_TD_SHARPEN | G_TD_DETAIL");
    EXPECT_EQ(highLines[6], "Combiner key: G_CK_KEY");
    EXPECT_EQ(highLines[7], "Texture LOD: G_TL_TILE");
    EXPECT_EQ(highLines[8], "Texture perspective: G_TP_PERSP");

    // The cull flags are printed in decimal, 0x3000 being 12288. The whole list is compared, so an
    // added or moved line fails too.
    const std::vector<std::string> geometry =
        geometryModeLines((1u << 17) | (1u << 2) | 0x3000u, 0x3000u, 0x200u);
    EXPECT_EQ(geometry, (std::vector<std::string>{"Lighting: 1", "Point lighting: 0", "Texture gen: 0",
                                                  "Texture gen linear: 0", "Fog: 0", "Cull flags: 12288",
                                                  "Shading: 1", "Shading smooth: 0"}));
}

TEST(RenderStateText, FormatNamesAndUnknownValues) {
    EXPECT_EQ(imageFormatName(0), "G_IM_FMT_RGBA");
    // 1 lies between the named values 0 and 4, so the fallback has to cover gaps as well as values
    // past the end.
    EXPECT_EQ(imageFormatName(1), "Unknown (1)");
    EXPECT_EQ(imageFormatName(4), "G_IM_FMT_I");
    EXPECT_EQ(pixelSizeName(3), "G_IM_SIZ_32b");
    EXPECT_EQ(pixelSizeName(5), "Unknown (5)");
    EXPECT_EQ(textureAddressingName(3), "G_TX_MIRROR | G_TX_CLAMP");
    EXPECT_EQ(textureAddressingName(4), "Unknown (4)");
}

} // namespace
} // namespace RO64::test
