// A font 1 shaped like the USA image's, for the font and bundle tests and the bundle benchmark.
#pragma once

#include <vector>

#include "game/language/ia_sprite.h"

namespace language_test {

using namespace velto::language;

// A USA-like font 1: 51 frames 16 wide and 23 high, each a filled box in rows 6-20 (intensities 3..0xC).
inline IaSprite usa_font1() {
    IaSprite font;
    for (int i = 0; i < 51; ++i) {
        SpriteFrame f{16, 23, 12, std::vector<uint8_t>(16 * 23, 0)};
        for (int y = 6; y <= 20; ++y) {
            for (int x = 2; x <= 9; ++x) {
                f.pixels[static_cast<size_t>(y * 16 + x)] =
                    static_cast<uint8_t>(((y % 2) ? 0xC0 : 0x30) | 0xF);
            }
        }
        font.frames.push_back(f);
    }
    return font;
}

} // namespace language_test
