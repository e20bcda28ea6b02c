/*
 * Finds text on a screenshot by laying the same string out in the same font and comparing pixels.
 * A string becomes a mask of covered and uncovered pixels; the search slides that mask over a
 * window of the screenshot, while reading on after a label keeps the place fixed and lengthens the
 * string. Both go through one comparison, which wants covered pixels white and the others not
 * bright. The font is built once and shared by later calls.
 */
#include "screen_text.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

namespace velto_test {
namespace {

// Dear ImGui's default font, built as the inspector builds it (one size, no oversampling, snapped to
// whole pixels).
struct DefaultFont {
    // Owns the font and the alpha pixels that the two pointers below refer to, so they are valid
    // only as long as this object lives.
    ImFontAtlas atlas;
    ImFont* font = nullptr;
    unsigned char* alpha = nullptr;
    int width = 0, height = 0;
    DefaultFont() {
        font = atlas.AddFontDefault();
        // Fetching the pixels also builds the atlas; glyph lookups need that done first.
        atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
    }
};

// The text's pixels as Dear ImGui lays them from a whole-pixel origin: true where a glyph covers more
// than half the pixel.
struct TextMask {
    uint32_t width = 0, height = 0;
    std::vector<bool> on;
    // The covered pixels, in order, so that a wrong place fails on one of the first few.
    std::vector<std::pair<uint32_t, uint32_t>> covered;
};

TextMask maskOf(const std::string& text) {
    static const DefaultFont f;
    TextMask mask;
    float advance = 0;
    for (const char c : text) {
        // The cast keeps bytes above 127 from turning negative. One byte is one glyph, so
        // multi-byte UTF-8 is not decoded.
        advance += f.font->FindGlyph(ImWchar(static_cast<unsigned char>(c)))->AdvanceX;
    }
    mask.width = uint32_t(advance);
    mask.height = uint32_t(f.font->FontSize);
    mask.on.assign(size_t(mask.width) * mask.height, false);
    float x = 0;
    for (const char c : text) {
        const ImFontGlyph* g = f.font->FindGlyph(ImWchar(static_cast<unsigned char>(c)));
        if (g->Visible != 0) {
            // Texture coordinates are fractions of the atlas; adding 0.5 rounds to the nearest
            // texel, so 36.9999 becomes 37 and not 36.
            const int u0 = int(g->U0 * float(f.width) + 0.5f), v0 = int(g->V0 * float(f.height) + 0.5f);
            for (int gy = 0; gy < int(g->Y1 - g->Y0); gy++) {
                for (int gx = 0; gx < int(g->X1 - g->X0); gx++) {
                    const int px = int(x + g->X0) + gx, py = int(g->Y0) + gy;
                    // Glyph pixels outside the box given by the advances are dropped; the signed
                    // test comes before the casts.
                    if (px < 0 || py < 0 || uint32_t(px) >= mask.width || uint32_t(py) >= mask.height) {
                        continue;
                    }
                    if (f.alpha[size_t(v0 + gy) * size_t(f.width) + size_t(u0 + gx)] > 127) {
                        mask.on[size_t(py) * mask.width + size_t(px)] = true;
                    }
                }
            }
        }
        x += g->AdvanceX;
    }
    for (uint32_t y = 0; y < mask.height; y++) {
        for (uint32_t x2 = 0; x2 < mask.width; x2++) {
            if (mask.on[size_t(y) * mask.width + x2]) {
                mask.covered.emplace_back(x2, y);
            }
        }
    }
    return mask;
}

bool white(const Rgb& c) {
    return c.r >= 235 && c.g >= 235 && c.b >= 235;
}
// Grey from 200 to 234 fails both ways: too dark for a glyph pixel, too bright for background.
bool bright(const Rgb& c) {
    return c.r >= 200 && c.g >= 200 && c.b >= 200;
}

// The mask must fit on the screenshot at this place; both callers check that. Pixels beyond the
// mask are not looked at, so a label also matches as the start of a longer text.
bool matchesAt(const Screenshot& shot, const TextMask& mask, uint32_t left, uint32_t top) {
    for (const auto& [x, y] : mask.covered) {
        if (!white(shot.at(left + x, top + y))) {
            return false;
        }
    }
    for (uint32_t y = 0; y < mask.height; y++) {
        for (uint32_t x = 0; x < mask.width; x++) {
            if (!mask.on[size_t(y) * mask.width + x] && bright(shot.at(left + x, top + y))) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

std::optional<TextPlace> findText(const Screenshot& shot, const std::string& text, uint32_t x0, uint32_t y0,
                                  uint32_t x1, uint32_t y1) {
    const TextMask mask = maskOf(text);
    // With nothing covered, as for an empty string or spaces, any dark spot would match.
    if (mask.covered.empty()) {
        return std::nullopt;
    }
    x1 = std::min(x1, shot.width);
    y1 = std::min(y1, shot.height);
    // Adding to the left side avoids the unsigned wrap that y1 - mask.height would give in a
    // window lower than the text.
    for (uint32_t top = y0; top + mask.height <= y1; top++) {
        for (uint32_t left = x0; left + mask.width <= x1; left++) {
            if (matchesAt(shot, mask, left, top)) {
                return TextPlace{left, top, mask.width, mask.height};
            }
        }
    }
    return std::nullopt;
}

std::string textAfter(const Screenshot& shot, const TextPlace& place, const std::string& text,
                      const std::string& alphabet) {
    std::string read;
    // Each round adds the first character that fits: with "12" on the screen, read grows to "1",
    // then "12", and the next round finds none and ends. A space in the alphabet would match blank
    // background, so it does not belong there.
    for (bool found = true; found;) {
        found = false;
        for (const char c : alphabet) {
            // Only at the text's own place: one more character, the rest of the line right of it.
            const TextMask mask = maskOf(text + read + c);
            if (place.left + mask.width <= shot.width && place.top + mask.height <= shot.height &&
                matchesAt(shot, mask, place.left, place.top)) {
                read += c;
                found = true;
                break;
            }
        }
    }
    return read;
}

} // namespace velto_test
