/*
 * Turns a font kind and character code into a glyph index under English, Latin or Japanese rules,
 * with -1 for a code that has no glyph. One shared set of tables carries two flags that choose the
 * rules: an install sets one flag and clears the other, and a reset clears both.
 * lookup_glyph_index moves arguments and result between guest registers and glyph_index_for, which
 * holds the rules. Nothing here takes a lock, so installs and resets must be over before game
 * threads look glyphs up.
 */
#include "game/language/glyph_tables.h"

#include <algorithm>
#include <vector>

#include "game/language/language_pack.h"

namespace velto::language {

namespace {

GlyphTables g_tables = [] {
    GlyphTables t;
    t.charset_lookup.fill(-1);
    return t;
}();

// Codes 48 to 58 are '0' to '9' and ':', giving 0 to 10; anything else gives 11, so kind 3 never
// reports a missing glyph.
int32_t digit_glyph(int32_t code) {
    return code >= 48 && code <= 58 ? code - 48 : 11;
}

} // namespace

const GlyphTables& glyph_tables() {
    return g_tables;
}

void reset_glyph_tables() {
    g_tables.latin_active = false;
    g_tables.japanese_active = false;
    g_tables.charset_lookup.fill(-1);
    g_tables.accent_glyphs.fill(0);
}

void install_latin_glyph_tables(std::span<const uint8_t> charset, std::span<const uint8_t> accent_map) {
    g_tables.charset_lookup.fill(-1);
    const size_t count = std::min<size_t>(charset.size(), 255);
    for (size_t i = 0; i < count; ++i) {
        // The first position of a repeated character wins: in a charset "ABA", 'A' keeps index 0.
        if (g_tables.charset_lookup[charset[i]] == -1) {
            g_tables.charset_lookup[charset[i]] = static_cast<int8_t>(i);
        }
    }
    g_tables.accent_glyphs.fill(0);
    std::copy_n(accent_map.begin(), std::min(accent_map.size(), g_tables.accent_glyphs.size()),
                g_tables.accent_glyphs.begin());
    g_tables.latin_active = true;
    g_tables.japanese_active = false;
}

bool install_japanese_glyph_maps(std::span<const uint8_t> maps) {
    std::vector<int16_t> entries;
    // Validation comes first, so rejected maps leave the active tables and flags as they were.
    if (!validate_japanese_glyph_maps(maps, entries)) {
        return false;
    }
    std::copy(entries.begin(), entries.end(), g_tables.japanese_maps.begin());
    g_tables.japanese_active = true;
    g_tables.latin_active = false;
    return true;
}

int32_t glyph_index_for(uint8_t* rdram, int32_t kind, int32_t& code) {
    const GlyphTables& t = g_tables;
    // Codes index the tables only as unsigned values below 256; anything else has no glyph.
    const bool byte_code = code >= 0 && code <= 255;
    if (t.japanese_active) {
        switch (kind) {
        case 0:
        case 1:
            // Two maps of 256 entries lie end to end: kind 1 with code 65 reads entry 321.
            return byte_code ? t.japanese_maps[static_cast<size_t>(kind * 256 + code)] : -1;
        case 2:
            return code >= 1 && code <= 252 ? code : -1;
        case 3:
            return digit_glyph(code);
        default:
            return -1;
        }
    }
    if (t.latin_active) {
        switch (kind) {
        case 0:
            return code >= 33 && code <= 122 ? code - 33 : -1;
        case 1:
            if (code == 44) {
                return 73;
            }
            if (code >= 91 && code <= 120) {
                // Accent codes pick frames after the 51 base ones: a stored 7 gives frame 58.
                // Lowercase 'a' to 'x' fall in this range and are not upper-cased here.
                return 51 + t.accent_glyphs[static_cast<size_t>(code - 91)];
            }
            return byte_code ? t.charset_lookup[static_cast<size_t>(code)] : -1;
        case 2:
            return code == 173 ? -1 : (code < 175 ? code : code - 26);
        case 3:
            return digit_glyph(code);
        default:
            return -1;
        }
    }
    // 'a' (97) becomes 65 in the caller's variable too, because code is a reference.
    if (kind != 0 && kind != 2 && code >= 'a' && code <= 'z') {
        code -= 32;
    }
    switch (kind) {
    case 0:
        return code >= 33 && code <= 122 ? code - 33 : -1;
    case 1: {
        if (code < 0 || code > 127) {
            return -1;
        }
        const int8_t glyph = static_cast<int8_t>(
            recomp::load_u8(rdram, recomp::sign_extend32(kFont1CharacterTable + uint32_t(code))));
        return glyph < 0 ? -1 : glyph;
    }
    case 2:
        return code >= 1 && code <= 252 ? code : -1;
    case 3:
        return digit_glyph(code);
    default:
        return -1;
    }
}

void lookup_glyph_index(uint8_t* rdram, GuestCpuContext* ctx) {
    const int32_t kind = static_cast<int32_t>(ctx->gpr[4]);
    int32_t code = static_cast<int32_t>(ctx->gpr[5]);
    const bool english = !g_tables.japanese_active && !g_tables.latin_active;
    const int32_t glyph = glyph_index_for(rdram, kind, code);
    // Only the English rules can change the code, so a1 is left alone under the others.
    if (english) {
        ctx->gpr[5] = recomp::sign_extend32(static_cast<uint32_t>(code));
    }
    ctx->gpr[2] = static_cast<uint64_t>(static_cast<int64_t>(glyph));
}

} // namespace velto::language
