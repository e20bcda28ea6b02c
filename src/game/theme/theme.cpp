/*
 * Fills the menu framework's theme in one pass: colours, then corner radii, then typography. Solid
 * colours go into a local table indexed by slot number, the translucent variants are derived from
 * that table, and the slots that received a value are handed to the framework. A colour changed in
 * the solid list therefore carries over to its family's variants.
 */
#include "game/theme/theme.h"

#include <iterator>

#include "ui/core/theme.h"

namespace {

using recompui::Color;
using recompui::ThemeColor;

// Takes 0xRRGGBB; each cast keeps the low byte, so 0x1D5DE2 gives 0x1D, 0x5D and 0xE2. Opacity
// comes from alpha alone, as bits above the 24th are dropped.
constexpr Color rgb(uint32_t hex, uint8_t alpha = 255) {
    return Color{uint8_t(hex >> 16), uint8_t(hex >> 8), uint8_t(hex), alpha};
}

struct Slot {
    ThemeColor slot;
    Color color;
};

// Solid slots, then the families whose translucent variants follow them in the slot table.
constexpr Slot kSolid[] = {
    {ThemeColor::Background1, rgb(0x0A0A0B)},
    {ThemeColor::Background2, rgb(0x131415)},
    {ThemeColor::Background3, rgb(0x1B1B1D)},
    {ThemeColor::BGOverlay, rgb(0xC7C8CC, 26)},
    {ThemeColor::ModalOverlay, rgb(0x0A0A0B, 242)},
    {ThemeColor::BGShadow, rgb(0x000000, 89)},
    {ThemeColor::BGShadow2, rgb(0x0A0A0B, 184)},
    {ThemeColor::Text, rgb(0xF2F2F2)},
    {ThemeColor::TextActive, rgb(0xF5F5F5)},
    {ThemeColor::TextDim, rgb(0xCCCCCC)},
    {ThemeColor::TextInactive, rgb(0xFFFFFF, 153)},
    {ThemeColor::Primary, rgb(0x1D5DE2)},
    {ThemeColor::PrimaryL, rgb(0xA7BFF1)},
    {ThemeColor::PrimaryD, rgb(0x002675)},
    {ThemeColor::Secondary, rgb(0xF79E08)},
    {ThemeColor::SecondaryL, rgb(0xFFD794)},
    {ThemeColor::SecondaryD, rgb(0xE08D00)},
    {ThemeColor::Warning, rgb(0xFFFE00)},
    {ThemeColor::WarningL, rgb(0xFFFE8F)},
    {ThemeColor::WarningD, rgb(0xC5A302)},
    {ThemeColor::Danger, rgb(0xFF351F)},
    {ThemeColor::DangerL, rgb(0xFF958A)},
    {ThemeColor::DangerD, rgb(0xA31000)},
    {ThemeColor::Success, rgb(0x28EE20)},
    {ThemeColor::SuccessL, rgb(0x9BF797)},
    {ThemeColor::SuccessD, rgb(0x129D0C)},
    {ThemeColor::Border, rgb(0xFFFFFF, 51)},
    {ThemeColor::BorderSoft, rgb(0xFFFFFF, 26)},
    {ThemeColor::BorderHard, rgb(0xFFFFFF, 77)},
    {ThemeColor::BorderSolid, rgb(0xFFFFFF, 153)},
    {ThemeColor::Transparent, rgb(0x000000, 0)},
    {ThemeColor::A, rgb(0x3333FF)},
    {ThemeColor::AL, rgb(0xB2B2FF)},
    {ThemeColor::AD, rgb(0x2020AC)},
    {ThemeColor::White, rgb(0xFFFFFF)},
    {ThemeColor::BW05, rgb(0x0D0D0D)},
    {ThemeColor::BW10, rgb(0x1A1A1A)},
    {ThemeColor::BW25, rgb(0x404040)},
    {ThemeColor::BW50, rgb(0x808080)},
    {ThemeColor::BW75, rgb(0xBFBFBF)},
    {ThemeColor::BW90, rgb(0xE5E5E5)},
};

// Each family's base slot and its first translucent slot (A5, A20, A30, A50, A80 follow in order).
struct Family {
    // Must also appear in kSolid: the variants copy red, green and blue from the table entry that
    // the solid pass wrote for this slot.
    ThemeColor base;
    ThemeColor first_variant;
};
constexpr Family kFamilies[] = {
    {ThemeColor::Text, ThemeColor::TextA5},
    {ThemeColor::Primary, ThemeColor::PrimaryA5},
    {ThemeColor::Secondary, ThemeColor::SecondaryA5},
    {ThemeColor::Warning, ThemeColor::WarningA5},
    {ThemeColor::Danger, ThemeColor::DangerA5},
    {ThemeColor::Success, ThemeColor::SuccessA5},
    {ThemeColor::A, ThemeColor::AA5},
    {ThemeColor::White, ThemeColor::WhiteA5},
};
// Percentages of 255, rounded: 5% is 12.75 and becomes 13, 30% is 76.5 and becomes 77. The index
// here is the offset from first_variant, so the order must match the slots.
constexpr uint8_t kVariantAlphas[] = {13, 51, 77, 128, 204};

struct TypographyRow {
    float size;
    float letter_spacing;
    int weight;
};
// The row number is cast to Typography, so the rows must keep that enum's order; a row inserted in
// the middle would shift the styles after it.
constexpr TypographyRow kTypography[] = {
    {68, 0.01f, 700}, {52, 0.01f, 700}, {36, 0.01f, 700}, {36, 0.05f, 500},
    {28, 0.05f, 500}, {20, 0.07f, 500}, {18, 0.07f, 400}, {20, 0.0f, 400},
};

} // namespace

void apply_theme_colors() {
    Color table[recompui::kThemeColorCount];
    // A slot that neither list names stays false here and keeps the colour the framework already
    // has.
    bool set[recompui::kThemeColorCount] = {};
    for (const Slot& s : kSolid) {
        table[uint32_t(s.slot)] = s.color;
        set[uint32_t(s.slot)] = true;
    }
    for (const Family& f : kFamilies) {
        for (size_t i = 0; i < std::size(kVariantAlphas); ++i) {
            // Alpha is replaced, not multiplied: Primary's A20 is 0x1D5DE2 with alpha 51, whatever
            // alpha the base had.
            Color c = table[uint32_t(f.base)];
            c.a = kVariantAlphas[i];
            table[uint32_t(f.first_variant) + i] = c;
            set[uint32_t(f.first_variant) + i] = true;
        }
    }
    for (uint32_t slot = 0; slot < recompui::kThemeColorCount; ++slot) {
        if (set[slot]) {
            recompui::set_theme_color(ThemeColor(slot), table[slot]);
        }
    }
    recompui::theme_radius_small = 12;
    recompui::theme_radius_medium = 18;
    recompui::theme_radius_large = 24;
    for (uint32_t entry = 0; entry < std::size(kTypography); ++entry) {
        const TypographyRow& t = kTypography[entry];
        recompui::set_typography(recompui::Typography(entry), t.size, t.letter_spacing, t.weight,
                                 recompui::FontStyle::Normal);
    }
}
