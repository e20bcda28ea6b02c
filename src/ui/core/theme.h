// Theme data shared by every menu: 93 named colours, 8 typography slots and four sizes.
//
// Written once by the program's theme during start-up, before any menu thread exists; read-only
// afterwards, so there is no lock. Out-of-range indices read and write a spare slot that no name
// reaches (the defaults of slot 0 for colours), so a bad index from a mod never touches memory
// outside the tables.
#pragma once

#include <cstdint>

namespace recompui {

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color&) const = default;
};

enum class FontStyle : uint32_t { Normal = 0, Italic = 1 };

struct TypographyEntry {
    float font_size;
    float line_height;
    float letter_spacing;
    int32_t font_weight;
    FontStyle font_style;
};

enum class ThemeColor : uint32_t {
    Background1,
    Background2,
    Background3,
    BGOverlay,
    ModalOverlay,
    BGShadow,
    BGShadow2,
    Text,
    TextActive,
    TextDim,
    TextInactive,
    TextA5,
    TextA20,
    TextA30,
    TextA50,
    TextA80,
    Primary,
    PrimaryL,
    PrimaryD,
    PrimaryA5,
    PrimaryA20,
    PrimaryA30,
    PrimaryA50,
    PrimaryA80,
    Secondary,
    SecondaryL,
    SecondaryD,
    SecondaryA5,
    SecondaryA20,
    SecondaryA30,
    SecondaryA50,
    SecondaryA80,
    Warning,
    WarningL,
    WarningD,
    WarningA5,
    WarningA20,
    WarningA30,
    WarningA50,
    WarningA80,
    Danger,
    DangerL,
    DangerD,
    DangerA5,
    DangerA20,
    DangerA30,
    DangerA50,
    DangerA80,
    Success,
    SuccessL,
    SuccessD,
    SuccessA5,
    SuccessA20,
    SuccessA30,
    SuccessA50,
    SuccessA80,
    Border,
    BorderSoft,
    BorderHard,
    BorderSolid,
    Elevated,
    ElevatedSoft,
    ElevatedBorder,
    ElevatedBorderHard,
    Transparent,
    A,
    AL,
    AD,
    AA5,
    AA20,
    AA30,
    AA50,
    AA80,
    White,
    WhiteA5,
    WhiteA20,
    WhiteA30,
    WhiteA50,
    WhiteA80,
    BW05,
    BW10,
    BW25,
    BW50,
    BW75,
    BW90,
    Player1,
    Player2,
    Player3,
    Player4,
    Player5,
    Player6,
    Player7,
    Player8,
    Count
};
constexpr uint32_t kThemeColorCount = uint32_t(ThemeColor::Count);

enum class Typography : uint32_t {
    Header1,
    Header2,
    Header3,
    Header3Wide,
    Header4,
    Header5,
    Label,
    Body,
    Count
};
constexpr uint32_t kTypographyCount = uint32_t(Typography::Count);

void set_theme_color(ThemeColor index, const Color& color);
const Color& get_theme_color(ThemeColor index);
// Null for an index outside the table.
const char* get_theme_color_name(ThemeColor index);
void set_typography(Typography index, float font_size, float letter_spacing, int font_weight,
                    FontStyle style);
const TypographyEntry& get_typography(Typography index);

extern float theme_border_width;
extern float theme_radius_small;
extern float theme_radius_medium;
extern float theme_radius_large;

} // namespace recompui
