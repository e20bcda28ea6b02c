/*
 * Turns raw state words into display text without keeping any state. `bits` cuts a field out of a
 * word, a table or `fourNames` maps it to its name, and `format` builds the line. The combiner
 * functions share one formula template, which takes the colour or the alpha lookup as a parameter.
 * The blender's lines also draw on an analysis supplied by the caller, which decides how much
 * detail is shown.
 */
#include "renderer/inspector/render_state_text.h"

#include <cstdio>

#include "renderer/display_list/blender_analysis.h"

namespace RO64 {
namespace {

// `count` must stay below 32, as shifting a 32-bit value by 32 is undefined. For example,
// bits(0x00102000, 12, 2) shifts down to 0x102 and keeps the low two bits, giving 2.
uint32_t bits(uint32_t word, uint32_t low, uint32_t count) {
    return (word >> low) & ((1u << count) - 1u);
}

// The values travel through C varargs, so pass numbers and C strings, never a std::string. Text
// beyond 255 characters is cut.
std::string format(const char* pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof(text), pattern, values...);
    return text;
}

// Raw colour selectors to names, by input; C_ZERO past each table.
const char* colorName(char input, uint32_t raw) {
    // Selectors 0 to 5 mean the same for all four inputs and match the first entries of the flat
    // name list. From 6 on each input has its own meaning, hence the separate tables.
    if (raw <= 5) {
        return combinerInputName(raw);
    }
    static constexpr const char* kA[] = {"C_ONE", "C_NOISE"};
    static constexpr const char* kB[] = {"C_KEY_CENTER", "C_K4"};
    static constexpr const char* kC[] = {
        "C_KEY_SCALE",   "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA", "C_TEXEL1_ALPHA",  "C_PRIMITIVE_ALPHA",
        "C_SHADE_ALPHA", "C_ENV_ALPHA",      "C_LOD_FRACTION", "C_PRIM_LOD_FRAC", "C_K5"};
    static constexpr const char* kD[] = {"C_ONE", "C_ZERO"};
    // Cannot wrap, since raw is at least 6 here. Raw 7 gives i = 1: C_NOISE for A, C_K4 for B,
    // C_COMBINED_ALPHA for C and C_ZERO for D. For C, raw 15 is the last named selector (i = 9,
    // C_K5).
    const uint32_t i = raw - 6;
    switch (input) {
    case 'A':
        return i < 2 ? kA[i] : "C_ZERO";
    case 'B':
        return i < 2 ? kB[i] : "C_ZERO";
    case 'C':
        return i < 10 ? kC[i] : "C_ZERO";
    default:
        return i < 2 ? kD[i] : "C_ZERO";
    }
}

// Input C differs from the others at 0 and 6 only, where it selects the two LOD fractions. The
// mask keeps the index inside the eight entries.
const char* alphaName(char input, uint32_t raw) {
    static constexpr const char* kABD[] = {"A_COMBINED", "A_TEXEL0",      "A_TEXEL1", "A_PRIMITIVE",
                                           "A_SHADE",    "A_ENVIRONMENT", "A_ONE",    "A_ZERO"};
    static constexpr const char* kC[] = {"A_LOD_FRACTION", "A_TEXEL0",      "A_TEXEL1",        "A_PRIMITIVE",
                                         "A_SHADE",        "A_ENVIRONMENT", "A_PRIM_LOD_FRAC", "A_ZERO"};
    return (input == 'C' ? kC : kABD)[raw & 7];
}

// `name` is called with the input's letter because the same number can name different sources in
// different inputs. The raw number is printed beside each name, so selectors that share the name
// C_ZERO can still be told apart.
template <typename Name> std::string formula(Name name, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return format("(%s(%u) - %s(%u)) * %s(%u) + %s(%u)", name('A', a), a, name('B', b), b, name('C', c), c,
                  name('D', d), d);
}

const char* fourNames(uint32_t value, const char* n0, const char* n1, const char* n2, const char* n3) {
    const char* names[] = {n0, n1, n2, n3};
    return names[value & 3];
}

} // namespace

// This numbering is not the raw selector's: index 6 is C_KEY_CENTER here, while raw 6 is C_ONE for
// input A. The two agree only for 0 to 5, the range `colorName` relies on, so those entries must
// keep their places.
const char* combinerInputName(uint32_t index) {
    static constexpr const char* kNames[] = {"C_COMBINED",
                                             "C_TEXEL0",
                                             "C_TEXEL1",
                                             "C_PRIMITIVE",
                                             "C_SHADE",
                                             "C_ENVIRONMENT",
                                             "C_KEY_CENTER",
                                             "C_KEY_SCALE",
                                             "C_COMBINED_ALPHA",
                                             "C_TEXEL0_ALPHA",
                                             "C_TEXEL1_ALPHA",
                                             "C_PRIMITIVE_ALPHA",
                                             "C_SHADE_ALPHA",
                                             "C_ENV_ALPHA",
                                             "C_LOD_FRACTION",
                                             "C_PRIM_LOD_FRAC",
                                             "C_NOISE",
                                             "C_K4",
                                             "C_K5",
                                             "C_ONE",
                                             "C_ZERO"};
    // An index past the table reads as C_ZERO instead of running off the array.
    return index < std::size(kNames) ? kNames[index] : "C_ZERO";
}

// The fields differ in width: A and B have 4 bits, C has 5 and D has 3. Words 0x00120000 and
// 0xF0038000 in cycle 0 give a = 1, b = 15, c = 4, d = 7, so the text is "(C_TEXEL0(1) -
// C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)". Any cycle other than 0 is read as the second.
std::string combinerColorText(uint32_t first, uint32_t second, uint32_t cycle) {
    if (cycle == 0) {
        return formula(colorName, bits(first, 20, 4), bits(second, 28, 4), bits(first, 15, 5),
                       bits(second, 15, 3));
    }
    return formula(colorName, bits(first, 5, 4), bits(second, 24, 4), bits(first, 0, 5), bits(second, 6, 3));
}

// All alpha selectors have 3 bits. Cycle 0 takes A and C from the first word and B and D from the
// second.
std::string combinerAlphaText(uint32_t first, uint32_t second, uint32_t cycle) {
    if (cycle == 0) {
        return formula(alphaName, bits(first, 12, 3), bits(second, 12, 3), bits(first, 9, 3),
                       bits(second, 9, 3));
    }
    // The second cycle's alpha lies wholly in the second word. With 0x0030003F there, a = 1, b =
    // 7, c = 4 and d = 7, giving "(A_TEXEL0(1) - A_ZERO(7)) * A_SHADE(4) + A_ZERO(7)".
    return formula(alphaName, bits(second, 21, 3), bits(second, 3, 3), bits(second, 18, 3),
                   bits(second, 0, 3));
}

// The high word is needed only for the cycle type, which sets how many blender cycles are in use.
std::vector<std::string> otherModeLowLines(uint32_t low, uint32_t high, const BlenderAnalysis& analysis) {
    std::vector<std::string> lines;
    lines.push_back(std::string("Alpha compare: ") +
                    fourNames(bits(low, 0, 2), "G_AC_NONE", "G_AC_THRESHOLD", "UNKNOWN", "G_AC_DITHER"));
    lines.push_back(std::string("Coverage destination: ") + fourNames(bits(low, 8, 2), "CVG_DST_CLAMP",
                                                                      "CVG_DST_WRAP", "CVG_DST_FULL",
                                                                      "CVG_DST_SAVE"));
    lines.push_back(format("Coverage multiply alpha: %d", int(bits(low, 12, 1))));
    lines.push_back(format("Alpha coverage select: %d", int(bits(low, 13, 1))));
    lines.push_back(format("Color on coverage: %d", int(bits(low, 7, 1))));
    lines.push_back(format("Anti-aliasing enabled: %d", int(bits(low, 3, 1))));
    lines.push_back(bits(low, 2, 1) != 0 ? "Z source: G_ZS_PRIM" : "Z source: G_ZS_PIXEL");
    lines.push_back(format("Z compare: %d", int(bits(low, 4, 1))));
    lines.push_back(format("Z update: %d", int(bits(low, 5, 1))));
    lines.push_back(std::string("Z mode: ") +
                    fourNames(bits(low, 10, 2), "ZMODE_OPA", "ZMODE_INTER", "ZMODE_XLU", "ZMODE_DEC"));
    const uint32_t forceBlend = bits(low, 14, 1);
    lines.push_back(format("Force blender: %d", int(forceBlend)));

    // The blender: cycles used by the cycle type, cycles whose division is computed.
    const uint32_t cycleType = bits(high, 20, 2);
    // One-cycle mode uses one blender cycle and two-cycle mode two; copy and fill modes use none.
    const int used = cycleType == 0 ? 1 : cycleType == 1 ? 2 : 0;
    // Without force blend the last used cycle is not counted. Two-cycle mode thus gives used 2 and
    // computed 1, or computed 2 with force blend; one-cycle mode gives 0 or 1. With no cycle used
    // the result stays 0 rather than going negative.
    const int computed = forceBlend != 0 ? used : (used > 0 ? used - 1 : 0);
    lines.push_back(format("Blender cycles used: %d", used));
    lines.push_back(format("Blender cycles computed: %d", computed));
    lines.push_back(format("Blender simple emulation: %d", int(analysis.fastPath)));
    // The approximation, and further down the flags of each cycle, are listed only when the
    // analysis did not choose the fast path.
    if (!analysis.fastPath) {
        lines.push_back(format("Blender approximation: %d", int(analysis.emulation)));
    }
    // Both cycles are listed even if the cycle type uses fewer. The second cycle's selectors sit
    // two bits below the first's: P at 30 then 28, A at 26 then 24, M at 22 then 20, B at 18 then
    // 16.
    for (uint32_t m = 0; m < 2; m++) {
        const char* p = fourNames(bits(low, 30 - 2 * m, 2), "CC_OR_BLENDER", "FRAMEBUFFER_COLOR",
                                  "BLEND_COLOR", "FOG_COLOR");
        const char* mm = fourNames(bits(low, 22 - 2 * m, 2), "CC_OR_BLENDER", "FRAMEBUFFER_COLOR",
                                   "BLEND_COLOR", "FOG_COLOR");
        const char* a = fourNames(bits(low, 26 - 2 * m, 2), "CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO");
        const char* b =
            fourNames(bits(low, 18 - 2 * m, 2), "ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO");
        lines.push_back(format("Cycle #%d:", int(m)));
        lines.push_back(format("    P: %s", p));
        lines.push_back(format("    M: %s", mm));
        lines.push_back(format("    A: %s", a));
        lines.push_back(format("    B: %s", b));
        std::string color = format("    Color = (%s * %s + %s * %s)", p, a, mm, b);
        // The division is shown for the last computed cycle alone: computed 1 puts it on cycle #0,
        // computed 2 on cycle #1, and computed 0 on neither.
        if (computed == int(m) + 1) {
            color += format(" / (%s + %s)", a, b);
        }
        lines.push_back(color);
        if (!analysis.fastPath) {
            const bool passThrough = m == 0 ? analysis.passThrough0 : analysis.passThrough1;
            const bool overflow = m == 0 ? analysis.customB0 : analysis.customB1;
            const bool memory = m == 0 ? analysis.readsMemory0 : analysis.readsMemory1;
            lines.push_back(format("    Passthrough: %d", int(passThrough)));
            lines.push_back(format("    Numerator can overflow: %d", int(overflow)));
            lines.push_back(format("    Uses framebuffer color: %d", int(memory)));
        }
    }
    return lines;
}

// The named fields are two bits wide, so each needs four names, with "Unknown" filling the unnamed
// value. A word of 0x00102000 reads as G_CYC_2CYCLE from bit 20 and G_TF_BILERP from bit 12.
std::vector<std::string> otherModeHighLines(uint32_t high) {
    auto named = [&](const char* label, uint32_t low, const char* n0, const char* n1, const char* n2,
                     const char* n3) {
        return std::string(label) + " " + fourNames(bits(high, low, 2), n0, n1, n2, n3);
    };
    return {
        named("Cycle type:", 20, "G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"),
        named("Texture filtering:", 12, "G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"),
        named("Texture detail:", 17, "G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL",
              "G_TD_SHARPEN | G_TD_DETAIL"),
        named("Texture LUT:", 14, "G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"),
        named("Alpha Dither:", 4, "G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"),
        named("RGB Dither:", 6, "G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"),
        format("Combiner key: %s", bits(high, 8, 1) != 0 ? "G_CK_KEY" : "G_CK_NONE"),
        format("Texture LOD: %s", bits(high, 16, 1) != 0 ? "G_TL_LOD" : "G_TL_TILE"),
        format("Texture perspective: %s", bits(high, 19, 1) != 0 ? "G_TP_PERSP" : "G_TP_NONE"),
    };
}

// The cull and smooth bits come as masks from the caller, while the other positions are fixed
// here. Cull flags are printed in place, not shifted down: mode 0x2000 under mask 0x3000 shows
// 8192. The smooth line reduces its mask to 0 or 1.
std::vector<std::string> geometryModeLines(uint32_t mode, uint32_t cullMask, uint32_t smoothMask) {
    return {
        format("Lighting: %d", int(bits(mode, 17, 1))),
        format("Point lighting: %d", int(bits(mode, 22, 1))),
        format("Texture gen: %d", int(bits(mode, 18, 1))),
        format("Texture gen linear: %d", int(bits(mode, 19, 1))),
        format("Fog: %d", int(bits(mode, 16, 1))),
        format("Cull flags: %u", mode & cullMask),
        format("Shading: %u", bits(mode, 2, 1)),
        format("Shading smooth: %u", (mode & smoothMask) != 0 ? 1u : 0u),
    };
}

// Value 1 has no name here and prints as "Unknown (1)", like anything above 4.
std::string imageFormatName(uint32_t v) {
    switch (v) {
    case 0:
        return "G_IM_FMT_RGBA";
    case 2:
        return "G_IM_FMT_CI";
    case 3:
        return "G_IM_FMT_IA";
    case 4:
        return "G_IM_FMT_I";
    default:
        return format("Unknown (%d)", int(v));
    }
}

std::string pixelSizeName(uint32_t v) {
    static constexpr const char* kNames[] = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    // The range test comes before the lookup, so an out-of-range value never indexes the table and
    // is shown as a number instead.
    return v < 4 ? kNames[v] : format("Unknown (%d)", int(v));
}

// Works as two flags, mirror in bit 0 and clamp in bit 1: 3 names both and 0, with neither, is
// wrap.
std::string textureAddressingName(uint32_t v) {
    static constexpr const char* kNames[] = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP",
                                             "G_TX_MIRROR | G_TX_CLAMP"};
    return v < 4 ? kNames[v] : format("Unknown (%d)", int(v));
}

} // namespace RO64
