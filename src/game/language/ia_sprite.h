// IA sprite assets (the game's bitmap fonts) and the language fonts built from them.
//
// A sprite asset is a big-endian header (frame count, pixel format 0x0100 IA8 or 0x0080 IA4, largest
// width and height, pixel-data offset 16 + 8n), n frame descriptors, a zero word and the pixels. In
// memory every sprite is IA8: intensity in the high nibble, alpha in the low one. A pixel is visible
// when its alpha is not 0 and opaque when it is 0xF.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/language/language_pack.h"

namespace velto::language {

inline constexpr uint16_t kPixelFormatIa8 = 0x0100;
inline constexpr uint16_t kPixelFormatIa4 = 0x0080;
inline constexpr int kExtendedFontRows = 31;

struct SpriteFrame {
    uint8_t width = 0;
    uint8_t height = 0;
    uint8_t glyph_width = 0;
    std::vector<uint8_t> pixels; // width x height IA8 pixels, row by row
};

struct IaSprite {
    uint16_t pixel_format = kPixelFormatIa8;
    std::vector<SpriteFrame> frames;
};

bool parse_ia_sprite(std::span<const uint8_t> bytes, IaSprite& out, std::string& error);
// The stored pixel format of a well-formed sprite asset (0 when the header is too short).
uint16_t stored_pixel_format(std::span<const uint8_t> bytes);
bool serialize_ia_sprite(const IaSprite& sprite, std::vector<uint8_t>& out, std::string& error);

// Every font 1 (and both Japanese fonts) ends up IA8; the Japanese maps are checked against the fonts.
bool normalize_pack_fonts(LanguagePack& pack, std::string& error);

// The USA font 1 (51 frames of 23 rows) extended to 74 frames of 31 rows with accented capitals,
// inverted marks, ordinal indicators and a comma. `latin` is false only for Brazilian Portuguese.
bool build_extended_font1(const IaSprite& usa_font1, IaSprite& out, std::string& error, bool latin);

// A mark pattern: rows of "X" (marked) and "." of equal length, top row first.
using GlyphPattern = std::vector<std::string_view>;
void draw_glyph_pattern(SpriteFrame& frame, const GlyphPattern& pattern, bool below, uint8_t bright,
                        uint8_t dark);
SpriteFrame add_accented_glyph(const SpriteFrame& base, const GlyphPattern& mark, bool below, uint8_t bright,
                               uint8_t dark);

} // namespace velto::language
