/*
 * Reads and writes big-endian bitmap font sprites and builds the larger accented font from the USA
 * one. Parsing yields IA8 pixels whatever the stored format, and serializing accepts IA8 only, so
 * an IA4 font becomes IA8 by one trip through both. normalize_pack_fonts does this to the
 * compressed font entries of a pack, in place. build_extended_font1 copies the 51 base frames,
 * then draws marks on copies of letters with draw_glyph_pattern. Parsing, serializing and building
 * fill their output only on success and otherwise put a message in error.
 */
#include "game/language/ia_sprite.h"

#include <algorithm>
#include <optional>

#include "game/language/asset_table.h"

namespace velto::language {

namespace {

uint16_t be16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v);
}

bool visible(uint8_t pixel) {
    return (pixel & 0x0F) != 0;
}

const GlyphPattern kDiaeresis = {".XX.XX.", ".XX.XX."};
const GlyphPattern kTilde = {".XX..X.", "X..XX.."};
const GlyphPattern kAcute = {"...XX..", "..XX...", ".XX...."};
const GlyphPattern kGrave = {".XX....", "..XX...", "...XX.."};
const GlyphPattern kCircumflex = {"...X...", "..X.X..", ".X...X."};
const GlyphPattern kCedilla = {"...X...", "....X..", "..XX..."};
const GlyphPattern kOrdinalA = {"..XXX..", ".X...X.", ".XXXXX.", ".X...X.", ".......", ".XXXXX."};
const GlyphPattern kOrdinalO = {"..XXX..", ".X...X.", ".X...X.", "..XXX.."};

// Frame index of a character of the USA font 1 (digits, ':', A-Z, then punctuation).
constexpr std::string_view kFont1Characters = "0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ@%?()<>\".;-!/'";

// The position in the list is the frame number: 'A' is 11, '?' is 39 and the apostrophe is 50. The
// character must be in the list, as the result is used as an index unchecked.
int font1_frame(char c) {
    return static_cast<int>(kFont1Characters.find(c));
}

// sprite comes out as IA8 for either stored format, so the raw bytes are the only place left to
// learn what the entry held.
bool inflate_sprite(const PackEntry& entry, IaSprite& sprite, uint16_t& stored_format, std::string& error) {
    std::vector<uint8_t> raw;
    if (!inflate_asset(entry.payload, raw, error) || !parse_ia_sprite(raw, sprite, error)) {
        return false;
    }
    stored_format = stored_pixel_format(raw);
    return true;
}

// Rewrites an IA4 font entry as IA8 (the in-memory form) and recompresses it into the entry.
bool rewrite_as_ia8(PackEntry& entry, const IaSprite& sprite, std::string& error) {
    std::vector<uint8_t> raw, payload;
    if (!serialize_ia_sprite(sprite, raw, error) || !deflate_asset(raw, payload, error)) {
        return false;
    }
    entry.payload = std::move(payload);
    return true;
}

// Returns the first match, or null. The pointer goes into pack.entries and is lost if that vector
// grows.
PackEntry* find_entry(LanguagePack& pack, uint32_t asset_id) {
    for (PackEntry& entry : pack.entries) {
        if (entry.asset_id == asset_id) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

uint16_t stored_pixel_format(std::span<const uint8_t> bytes) {
    return bytes.size() >= 4 ? be16(bytes, 2) : 0;
}

bool parse_ia_sprite(std::span<const uint8_t> bytes, IaSprite& out, std::string& error) {
    if (bytes.size() < 12) {
        error = "truncated sprite header";
        return false;
    }
    const uint32_t count = be16(bytes, 0);
    const uint16_t format = be16(bytes, 2);
    const uint32_t data_offset = be32(bytes, 8);
    // The offset must be exactly the header (12), the descriptors (8 each) and the zero word (4):
    // 51 frames give 424. As it also lies within the data, the descriptor reads below stay in
    // bounds.
    if ((format != kPixelFormatIa8 && format != kPixelFormatIa4) || data_offset != 16 + 8 * count ||
        data_offset > bytes.size()) {
        error = "invalid IA sprite header";
        return false;
    }
    IaSprite sprite;
    sprite.frames.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t d = 12 + 8ull * i;
        SpriteFrame frame;
        frame.width = bytes[d];
        frame.height = bytes[d + 1];
        frame.glyph_width = bytes[d + 2];
        const uint64_t start = be32(bytes, d + 4);
        const uint64_t pixels = uint64_t{frame.width} * frame.height;
        const uint64_t stored = format == kPixelFormatIa8 ? pixels : pixels / 2;
        // start comes from the file and may be close to 2^32; the sum is 64 bits wide and cannot
        // wrap, so the size test holds. Height is stored twice and both copies must agree.
        if (frame.width == 0 || frame.width % 8 != 0 || frame.glyph_width > frame.width ||
            bytes[d + 3] != frame.height || data_offset + start + stored > bytes.size()) {
            error = "invalid sprite frame";
            return false;
        }
        const uint8_t* src = bytes.data() + data_offset + start;
        if (format == kPixelFormatIa8) {
            frame.pixels.assign(src, src + pixels);
        } else {
            frame.pixels.resize(pixels);
            for (uint64_t p = 0; p < pixels; ++p) {
                const uint8_t v = (p % 2 == 0) ? src[p / 2] >> 4 : src[p / 2] & 0x0F;
                // IA4 has three intensity bits and one alpha bit. The top intensity bit is
                // repeated at the bottom to fill four bits: 0xB splits into 101 and alpha 1,
                // giving intensity 0xB and pixel 0xBF, while 0xE becomes 0xF0.
                const uint8_t intensity = static_cast<uint8_t>((v & 0xE) | (v >> 3));
                frame.pixels[p] = static_cast<uint8_t>((intensity << 4) | ((v & 1) ? 0xF : 0));
            }
        }
        sprite.frames.push_back(std::move(frame));
    }
    out = std::move(sprite);
    return true;
}

bool serialize_ia_sprite(const IaSprite& sprite, std::vector<uint8_t>& out, std::string& error) {
    if (sprite.pixel_format != kPixelFormatIa8 || sprite.frames.size() > 65535) {
        error = "invalid sprite";
        return false;
    }
    uint32_t widest = 0, tallest = 0;
    for (const SpriteFrame& f : sprite.frames) {
        if (f.width == 0 || f.width % 8 != 0 || f.glyph_width > f.width ||
            f.pixels.size() != size_t{f.width} * f.height) {
            error = "invalid sprite frame";
            return false;
        }
        widest = std::max<uint32_t>(widest, f.width);
        tallest = std::max<uint32_t>(tallest, f.height);
    }
    const uint32_t count = static_cast<uint32_t>(sprite.frames.size());
    std::vector<uint8_t> bytes;
    put16(bytes, count);
    put16(bytes, kPixelFormatIa8);
    put16(bytes, widest);
    put16(bytes, tallest);
    put32(bytes, 16 + 8 * count);
    // Starts count from the pixel data, not from the first byte of the asset: frames of 496 and
    // 248 pixels start at 0 and 496. Even 65535 frames of 248 x 255 pixels, the largest allowed,
    // fit in 32 bits.
    uint32_t start = 0;
    for (const SpriteFrame& f : sprite.frames) {
        bytes.insert(bytes.end(), {f.width, f.height, f.glyph_width, f.height});
        put32(bytes, start);
        start += static_cast<uint32_t>(f.pixels.size());
    }
    put32(bytes, 0);
    for (const SpriteFrame& f : sprite.frames) {
        bytes.insert(bytes.end(), f.pixels.begin(), f.pixels.end());
    }
    out = std::move(bytes);
    return true;
}

bool normalize_pack_fonts(LanguagePack& pack, std::string& error) {
    if (pack.language_tag == "ja") {
        std::vector<int16_t> maps;
        if (!validate_japanese_glyph_maps(pack.charset, maps)) {
            error = "invalid Japanese font maps";
            return false;
        }
        for (uint32_t map = 0; map < 2; ++map) {
            PackEntry* entry = find_entry(pack, map == 0 ? kFont0Asset : kFont1Asset);
            IaSprite sprite;
            uint16_t stored = 0;
            std::string ignored;
            if (entry == nullptr || !inflate_sprite(*entry, sprite, stored, ignored)) {
                error = "missing or invalid Japanese font";
                return false;
            }
            if (stored == kPixelFormatIa4 && !rewrite_as_ia8(*entry, sprite, error)) {
                return false;
            }
            // Negative entries mean no glyph. The others must name an existing frame: with 200
            // frames, 199 passes and 200 fails.
            for (size_t code = 0; code < 256; ++code) {
                const int16_t glyph = maps[map * 256 + code];
                if (glyph >= 0 && static_cast<size_t>(glyph) >= sprite.frames.size()) {
                    error = "Japanese glyph index exceeds font frames";
                    return false;
                }
            }
        }
    }
    // Runs for packs in any language, and a pack without font 1 passes. A Japanese font 1
    // converted above now reads as IA8 and is not rewritten.
    for (PackEntry& entry : pack.entries) {
        if (entry.asset_id != kFont1Asset) {
            continue;
        }
        IaSprite sprite;
        uint16_t stored = 0;
        if (!inflate_sprite(entry, sprite, stored, error)) {
            return false;
        }
        if (stored == kPixelFormatIa4 && !rewrite_as_ia8(entry, sprite, error)) {
            return false;
        }
    }
    return true;
}

// Centres the pattern on the box around the letter's visible pixels, above or near its bottom
// edge, and draws it bright with a dark one-pixel outline. The frame changes in place and parts
// that fall outside it are cut off. frame.pixels must hold width x height bytes.
void draw_glyph_pattern(SpriteFrame& frame, const GlyphPattern& pattern, bool below, uint8_t bright,
                        uint8_t dark) {
    const int width = frame.width;
    const int rows = std::min<int>(frame.height, kExtendedFontRows);
    int left = width, right = -1, top = rows, bottom = -1;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) {
            if (visible(frame.pixels[static_cast<size_t>(y * width + x)])) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        // A blank frame has no box, so the glyph width and rows 8 to 27 take its place. The
        // ordinals are drawn this way: six rows land on rows 1 to 6.
        left = 0, right = frame.glyph_width - 1, top = 8, bottom = 27;
    }
    const int length = pattern.empty() ? 0 : static_cast<int>(pattern.front().size());
    // For a letter in columns 4 to 11 and a mark 7 wide, (4 + 11 - 7 + 1) / 2 starts the mark at
    // column 4.
    const int x0 = (left + right - length + 1) / 2;
    // Above, one row is left between mark and letter for the outline: with top at 8, a three-row
    // mark takes rows 4 to 6. Below, the mark overlaps the last two rows so that a cedilla joins
    // its letter: with bottom at 27 it starts at 26.
    const int y0 = below ? bottom - 1 : top - static_cast<int>(pattern.size()) - 1;
    auto inside = [&](int x, int y) { return x >= 0 && x < width && y >= 0 && y < rows; };
    auto at = [&](int x, int y) -> uint8_t& { return frame.pixels[static_cast<size_t>(y * width + x)]; };
    std::vector<std::pair<int, int>> points;
    for (size_t r = 0; r < pattern.size(); ++r) {
        for (size_t c = 0; c < pattern[r].size(); ++c) {
            if (pattern[r][c] == 'X') {
                points.emplace_back(x0 + static_cast<int>(c), y0 + static_cast<int>(r));
            }
        }
    }
    // The outline fills transparent pixels only, so the letter's own strokes survive next to the
    // mark.
    for (auto [px, py] : points) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (inside(px + dx, py + dy) && (at(px + dx, py + dy) & 0x0F) == 0) {
                    at(px + dx, py + dy) = dark;
                }
            }
        }
    }
    for (auto [px, py] : points) {
        if (inside(px, py)) {
            at(px, py) = bright;
        }
    }
}

SpriteFrame add_accented_glyph(const SpriteFrame& base, const GlyphPattern& mark, bool below, uint8_t bright,
                               uint8_t dark) {
    SpriteFrame frame = base;
    draw_glyph_pattern(frame, mark, below, bright, dark);
    return frame;
}

bool build_extended_font1(const IaSprite& usa_font1, IaSprite& out, std::string& error, bool latin) {
    if (usa_font1.pixel_format != kPixelFormatIa8 || usa_font1.frames.size() != 51) {
        error = "font 1 must contain 51 IA8 frames";
        return false;
    }
    for (const SpriteFrame& f : usa_font1.frames) {
        if (f.height != 23 || f.width == 0 || f.width % 8 != 0 || f.pixels.size() != size_t{f.width} * 23 ||
            f.glyph_width > f.width) {
            error = "invalid font 1 frame";
            return false;
        }
    }
    // Mark colours come from the font's own opaque pixels: with intensities from 2 to 14, marks
    // are 0xEF and outlines 0x2F. Both values are set together, so testing highest covers lowest
    // too.
    std::optional<uint8_t> lowest, highest;
    for (const SpriteFrame& f : usa_font1.frames) {
        for (uint8_t p : f.pixels) {
            if ((p & 0x0F) == 0x0F) {
                const uint8_t intensity = p >> 4;
                lowest = std::min<uint8_t>(lowest.value_or(intensity), intensity);
                highest = std::max<uint8_t>(highest.value_or(intensity), intensity);
            }
        }
    }
    if (!highest) {
        error = "font 1 has no opaque pixels";
        return false;
    }
    const uint8_t bright = static_cast<uint8_t>((*highest << 4) | 0xF);
    const uint8_t dark = static_cast<uint8_t>((*lowest << 4) | 0xF);

    IaSprite result;
    for (const SpriteFrame& f : usa_font1.frames) {
        SpriteFrame tall;
        tall.width = f.width;
        tall.height = kExtendedFontRows;
        tall.glyph_width = f.glyph_width;
        // Eight clear rows on top of the 23 make 31 and give the marks their room: over a letter
        // that starts at row 8, a three-row mark with its outline needs rows 3 to 7.
        tall.pixels.assign(size_t{f.width} * 8, 0);
        tall.pixels.insert(tall.pixels.end(), f.pixels.begin(), f.pixels.end());
        result.frames.push_back(std::move(tall));
    }
    const std::vector<SpriteFrame>& base = result.frames;
    auto letter = [&](char c) -> const SpriteFrame& { return base[static_cast<size_t>(font1_frame(c))]; };
    auto accent = [&](char c, const GlyphPattern& mark, bool below = false) {
        return add_accented_glyph(letter(c), mark, below, bright, dark);
    };
    auto inverted = [&](char c) {
        SpriteFrame frame = letter(c);
        // Reversing the pixels of rows 8 to 30 turns the glyph by 180 degrees and leaves the blank
        // top rows where they are.
        std::reverse(frame.pixels.begin() + frame.width * 8, frame.pixels.end());
        return frame;
    };
    auto ordinal = [&](const GlyphPattern& mark) {
        SpriteFrame frame = letter('A');
        std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
        draw_glyph_pattern(frame, mark, false, bright, dark);
        return frame;
    };
    auto comma = [&] {
        SpriteFrame frame = letter('\'');
        int lowest_row = -1;
        for (int y = 0; y < kExtendedFontRows; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                if (visible(frame.pixels[static_cast<size_t>(y * frame.width + x)])) {
                    lowest_row = y;
                }
            }
        }
        if (lowest_row >= 0 && lowest_row <= 29) {
            // The apostrophe moves down until its lowest visible row is row 30: from row 16 that
            // is 14 rows. The rows pushed out at the bottom are transparent, as they lie below
            // that row.
            const size_t shift = size_t(30 - lowest_row) * frame.width;
            std::vector<uint8_t> moved(frame.pixels.size(), 0);
            std::copy(frame.pixels.begin(), frame.pixels.end() - static_cast<std::ptrdiff_t>(shift),
                      moved.begin() + static_cast<std::ptrdiff_t>(shift));
            frame.pixels = std::move(moved);
        }
        return frame;
    };
    std::vector<SpriteFrame> added;
    added.push_back(latin ? accent('A', kDiaeresis) : accent('A', kTilde));
    added.push_back(accent('A', kAcute));
    added.push_back(accent('A', kGrave));
    added.push_back(accent('E', kAcute));
    added.push_back(accent('E', kGrave));
    added.push_back(accent('I', kAcute));
    added.push_back(accent('I', kGrave));
    added.push_back(latin ? accent('N', kTilde) : accent('C', kCedilla, true));
    added.push_back(latin ? accent('O', kDiaeresis) : accent('O', kTilde));
    added.push_back(accent('O', kAcute));
    added.push_back(accent('O', kGrave));
    added.push_back(accent('U', kDiaeresis));
    added.push_back(accent('U', kAcute));
    added.push_back(accent('U', kGrave));
    added.push_back(inverted('?'));
    added.push_back(inverted('!'));
    added.push_back(ordinal(kOrdinalA));
    added.push_back(ordinal(kOrdinalO));
    added.push_back(latin ? accent('I', kDiaeresis) : accent('E', kCircumflex));
    added.push_back(latin ? accent('E', kCircumflex) : accent('I', kDiaeresis));
    added.push_back(latin ? accent('U', kCircumflex) : accent('O', kCircumflex));
    added.push_back(latin ? accent('O', kCircumflex) : accent('A', kCircumflex));
    added.push_back(comma());
    for (SpriteFrame& f : added) {
        result.frames.push_back(std::move(f));
    }
    out = std::move(result);
    return true;
}

} // namespace velto::language
