// The program-wide glyph tables and the host function that stands in for the game's glyph lookup.
//
// The tables start in the English state; the language hook installs Latin or Japanese tables only
// together with the hand-over of the rebuilt image, before any game code runs, so game threads only
// ever read them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "runtime/guest_context.h"

namespace velto::language {

inline constexpr uint32_t kGlyphLookupAddress = 0x800D35D0;
inline constexpr uint32_t kFont1CharacterTable = 0x8012B370; // the game's own table for font 1

struct GlyphTables {
    std::array<int8_t, 256> charset_lookup{};
    std::array<uint8_t, 30> accent_glyphs{};
    bool latin_active = false;
    bool japanese_active = false;
    std::array<int16_t, 512> japanese_maps{};
};

// The one instance (read-only to everything but the functions below).
const GlyphTables& glyph_tables();
void reset_glyph_tables();
void install_latin_glyph_tables(std::span<const uint8_t> charset, std::span<const uint8_t> accent_map);
bool install_japanese_glyph_maps(std::span<const uint8_t> maps);

// The glyph index for a font kind and character code under the tables' rules; `code` may be
// upper-cased (English rules), which the guest function writes back to a1.
int32_t glyph_index_for(uint8_t* rdram, int32_t kind, int32_t& code);
void lookup_glyph_index(uint8_t* rdram, GuestCpuContext* ctx);

} // namespace velto::language
