/*
 * Holds the live theme: a table of colours, a table of text styles and a few shared sizes, all
 * starting from built-in defaults and changeable at run time. Each table carries one extra slot
 * past its valid indexes. Readers turn an index into a slot first, and an out-of-range index lands
 * on that spare slot, so a getter always has an entry to return by reference. Writers drop
 * out-of-range indexes instead, which keeps the spare slots at their defaults. Colour names sit in
 * a separate constant table that must stay in the same order as the colours.
 */
#include "ui/core/theme.h"

#include <array>

namespace recompui {
namespace {

// Percentages of 255 rounded to the nearest step: 5% is 12.75, stored as 13, and 30% is 76.5,
// stored as 77.
constexpr uint8_t kA5 = 13, kA20 = 51, kA30 = 77, kA50 = 128, kA80 = 204;

// One colour family: base, lighter, darker, then the base at the five standard alphas.
constexpr void family(std::array<Color, kThemeColorCount + 1>& t, uint32_t at, Color base, Color light,
                      Color dark) {
    // Fills eight consecutive slots, at to at + 7, so the next group must start at least eight
    // later. Called with 16, it writes 16 to 23 and the following family begins at 24.
    t[at] = base;
    t[at + 1] = light;
    t[at + 2] = dark;
    // The order must match the A5, A20, A30, A50, A80 order in kNames, since a slot's position is
    // all that links a colour to its name.
    uint8_t alphas[] = {kA5, kA20, kA30, kA50, kA80};
    // Only the base's red, green and blue carry over; its own alpha is replaced. For the family at
    // 16, slot 19 becomes {29, 93, 226, 13}.
    for (int i = 0; i < 5; ++i)
        t[at + 3 + i] = Color{base.r, base.g, base.b, alphas[i]};
}

// Slots are written by plain number, so inserting a colour means shifting every later index here
// along with kNames and the enumeration callers use. A slot left out would stay value-initialised
// rather than fail to compile.
constexpr std::array<Color, kThemeColorCount + 1> default_colors() {
    std::array<Color, kThemeColorCount + 1> t{};
    t[0] = {2, 7, 18, 255};
    t[1] = {7, 15, 34, 255};
    t[2] = {18, 24, 38, 255};
    t[3] = {182, 194, 221, 26};
    t[4] = {2, 7, 18, 229};
    t[5] = {0, 0, 0, 89};
    t[6] = {2, 7, 18, 184};
    t[7] = {242, 242, 242, 255};
    t[8] = {245, 245, 245, 255};
    t[9] = {204, 204, 204, 255};
    t[10] = {255, 255, 255, 153};
    // Shared by the translucent runs at 11 and 74, which are filled by hand because their opaque
    // colours, at 7 and 73, have no lighter and darker partners beside them.
    uint8_t alphas[] = {kA5, kA20, kA30, kA50, kA80};
    for (int i = 0; i < 5; ++i)
        t[11 + i] = Color{242, 242, 242, alphas[i]};
    family(t, 16, {29, 93, 226, 255}, {167, 191, 241, 255}, {0, 38, 117, 255});
    family(t, 24, {247, 158, 8, 255}, {255, 215, 148, 255}, {224, 141, 0, 255});
    family(t, 32, {255, 254, 0, 255}, {255, 254, 143, 255}, {197, 163, 2, 255});
    family(t, 40, {255, 53, 31, 255}, {255, 149, 138, 255}, {163, 16, 0, 255});
    family(t, 48, {40, 238, 32, 255}, {155, 247, 151, 255}, {18, 157, 12, 255});
    // These alphas follow the name order Border, BorderSoft, BorderHard, BorderSolid, not
    // ascending strength: about 20%, 10%, 30% and 60% white.
    uint8_t border[] = {51, 26, 77, 153};
    for (int i = 0; i < 4; ++i)
        t[56 + i] = Color{255, 255, 255, border[i]};
    // Again in name order, so the second entry is fainter than the first. The first, alpha 26,
    // gives the same colour as slot 3.
    uint8_t elevated[] = {26, 13, 204, 255};
    for (int i = 0; i < 4; ++i)
        t[60 + i] = Color{182, 194, 221, elevated[i]};
    t[64] = {0, 0, 0, 0};
    family(t, 65, {51, 51, 255, 255}, {178, 178, 255, 255}, {32, 32, 172, 255});
    t[73] = {255, 255, 255, 255};
    for (int i = 0; i < 5; ++i)
        t[74 + i] = Color{255, 255, 255, alphas[i]};
    // These are brightness levels, not alphas: each is used for red, green and blue at full
    // opacity. BW25 is 25% of 255, 63.75, stored as 64.
    uint8_t greys[] = {13, 26, 64, 128, 191, 229};
    for (int i = 0; i < 6; ++i)
        t[79 + i] = Color{greys[i], greys[i], greys[i], 255};
    Color players[] = {{0, 185, 253, 255}, {253, 76, 0, 255},  {253, 194, 0, 255},  {147, 253, 0, 255},
                       {0, 253, 164, 255}, {253, 0, 189, 255}, {140, 74, 255, 255}, {255, 186, 118, 255}};
    for (int i = 0; i < 8; ++i)
        t[85 + i] = players[i];
    // The spare slot takes a copy of colour 0 as it is now. Changing colour 0 later does not
    // change what an out-of-range lookup returns.
    t[kThemeColorCount] = t[0];
    return t;
}

// The initialiser is a constant expression, so the table is already filled when constructors of
// global objects in other files run.
std::array<Color, kThemeColorCount + 1> colors = default_colors();

// Indexed by the same number as colors. Too many names would fail to compile, but too few would
// leave null pointers at the end, and a swapped pair would go unnoticed.
constexpr const char* kNames[kThemeColorCount] = {"Background1",
                                                  "Background2",
                                                  "Background3",
                                                  "BGOverlay",
                                                  "ModalOverlay",
                                                  "BGShadow",
                                                  "BGShadow2",
                                                  "Text",
                                                  "TextActive",
                                                  "TextDim",
                                                  "TextInactive",
                                                  "TextA5",
                                                  "TextA20",
                                                  "TextA30",
                                                  "TextA50",
                                                  "TextA80",
                                                  "Primary",
                                                  "PrimaryL",
                                                  "PrimaryD",
                                                  "PrimaryA5",
                                                  "PrimaryA20",
                                                  "PrimaryA30",
                                                  "PrimaryA50",
                                                  "PrimaryA80",
                                                  "Secondary",
                                                  "SecondaryL",
                                                  "SecondaryD",
                                                  "SecondaryA5",
                                                  "SecondaryA20",
                                                  "SecondaryA30",
                                                  "SecondaryA50",
                                                  "SecondaryA80",
                                                  "Warning",
                                                  "WarningL",
                                                  "WarningD",
                                                  "WarningA5",
                                                  "WarningA20",
                                                  "WarningA30",
                                                  "WarningA50",
                                                  "WarningA80",
                                                  "Danger",
                                                  "DangerL",
                                                  "DangerD",
                                                  "DangerA5",
                                                  "DangerA20",
                                                  "DangerA30",
                                                  "DangerA50",
                                                  "DangerA80",
                                                  "Success",
                                                  "SuccessL",
                                                  "SuccessD",
                                                  "SuccessA5",
                                                  "SuccessA20",
                                                  "SuccessA30",
                                                  "SuccessA50",
                                                  "SuccessA80",
                                                  "Border",
                                                  "BorderSoft",
                                                  "BorderHard",
                                                  "BorderSolid",
                                                  "Elevated",
                                                  "ElevatedSoft",
                                                  "ElevatedBorder",
                                                  "ElevatedBorderHard",
                                                  "Transparent",
                                                  "A",
                                                  "AL",
                                                  "AD",
                                                  "AA5",
                                                  "AA20",
                                                  "AA30",
                                                  "AA50",
                                                  "AA80",
                                                  "White",
                                                  "WhiteA5",
                                                  "WhiteA20",
                                                  "WhiteA30",
                                                  "WhiteA50",
                                                  "WhiteA80",
                                                  "BW05",
                                                  "BW10",
                                                  "BW25",
                                                  "BW50",
                                                  "BW75",
                                                  "BW90",
                                                  "Player1",
                                                  "Player2",
                                                  "Player3",
                                                  "Player4",
                                                  "Player5",
                                                  "Player6",
                                                  "Player7",
                                                  "Player8"};

// The third number is letter spacing already multiplied by the size: 68 at a ratio of 0.07 gives
// 4.76. The last row is the spare slot for out-of-range indexes and repeats the row before it.
std::array<TypographyEntry, kTypographyCount + 1> typography = {{
    {68, 68, 4.76f, 700, FontStyle::Normal},
    {52, 52, 3.64f, 700, FontStyle::Normal},
    {36, 36, 2.52f, 700, FontStyle::Normal},
    {36, 36, 3.96f, 700, FontStyle::Normal},
    {28, 28, 3.08f, 700, FontStyle::Normal},
    {20, 20, 2.8f, 700, FontStyle::Normal},
    {18, 18, 2.52f, 400, FontStyle::Normal},
    {20, 20, 0, 400, FontStyle::Normal},
    {20, 20, 0, 400, FontStyle::Normal},
}};

// The unsigned cast lets one comparison cover both ends, as a negative value wraps to a huge one
// and goes to the spare slot.
uint32_t color_slot(ThemeColor index) {
    return uint32_t(index) < kThemeColorCount ? uint32_t(index) : kThemeColorCount;
}
uint32_t typography_slot(Typography index) {
    return uint32_t(index) < kTypographyCount ? uint32_t(index) : kTypographyCount;
}

} // namespace

// Unlike the tables, these sit outside the unnamed namespace and are not const, so other files can
// read or assign them directly.
float theme_border_width = 1.1f;
float theme_radius_small = 8;
float theme_radius_medium = 12;
float theme_radius_large = 16;

// Only the table entry changes; nothing is notified here. An index equal to kThemeColorCount is
// ignored too, which protects the spare slot.
void set_theme_color(ThemeColor index, const Color& color) {
    if (uint32_t(index) < kThemeColorCount)
        colors[uint32_t(index)] = color;
}
// The reference points into the live table, so it shows later set_theme_color calls for that
// index. Copy the colour to keep its present value.
const Color& get_theme_color(ThemeColor index) {
    return colors[color_slot(index)];
}
// Returns null when out of range, unlike get_theme_color, so callers must check before using it as
// a string. Valid results are literals and never need freeing.
const char* get_theme_color_name(ThemeColor index) {
    return uint32_t(index) < kThemeColorCount ? kNames[uint32_t(index)] : nullptr;
}
// letter_spacing is a ratio of the font size, not a length.
void set_typography(Typography index, float font_size, float letter_spacing, int font_weight,
                    FontStyle style) {
    if (uint32_t(index) >= kTypographyCount)
        return;
    // The size fills the first two fields alike, as in the defaults. A size of 20 with a spacing
    // of 0.14 stores {20, 20, 2.8}, then the weight and style.
    typography[uint32_t(index)] = {font_size, font_size, font_size * letter_spacing, font_weight, style};
}
// As with colours, the reference follows later changes to the same entry, and an unknown index
// gets the spare row.
const TypographyEntry& get_typography(Typography index) {
    return typography[typography_slot(index)];
}

} // namespace recompui
