// Where the inspector wrote a text on a screenshot: Dear ImGui's default font is a pixel font drawn
// without scaling, so a label appears as exactly its glyphs' pixels in the text colour (white) over a
// background that is not white. Tests find buttons, headers and tabs by their labels instead of by
// coordinates a change of layout would move.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/screenshot.h"

namespace velto_test {

struct TextPlace {
    uint32_t left = 0, top = 0, width = 0, height = 0;
    uint32_t centerX() const { return left + width / 2; }
    uint32_t centerY() const { return top + height / 2; }
};

// The first place, row by row from the top left, where `text` stands in Dear ImGui's default font in
// full white inside [x0, x1) x [y0, y1); none when it is not there.
std::optional<TextPlace> findText(const Screenshot& shot, const std::string& text, uint32_t x0 = 0,
                                  uint32_t y0 = 0, uint32_t x1 = UINT32_MAX, uint32_t y1 = UINT32_MAX);

// The characters of `alphabet` that follow `text` where it stands at `place` (found by `findText`), as
// many as stand there one after another: the figures of a value the inspector prints after its label.
std::string textAfter(const Screenshot& shot, const TextPlace& place, const std::string& text,
                      const std::string& alphabet);

} // namespace velto_test
