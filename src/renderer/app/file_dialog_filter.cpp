/*
 * Decodes UTF-8 by hand so that malformed filter text still yields valid UTF-16. Each pass of the
 * loop takes one ASCII byte, one sequence or one faulty prefix, and always advances by at least
 * one byte.
 */
#include "renderer/app/file_dialog_filter.h"

#include <cstdint>

namespace RO64 {

std::u16string utf8ToUtf16(std::string_view text) {
    constexpr char16_t kReplacement = 0xFFFD;
    std::u16string out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t lead = uint8_t(text[i]);
        if (lead < 0x80) {
            out.push_back(char16_t(lead));
            i++;
            continue;
        }
        // Length and the allowed range of the first continuation byte, which rules out overlong
        // forms, surrogates and values above U+10FFFF in one test.
        size_t length = 0;
        uint8_t low = 0x80, high = 0xBF;
        uint32_t value = 0;
        // C0 and C1 are left out because they could only begin overlong forms.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0Fu;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07u;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            out.push_back(kReplacement);
            i++;
            continue;
        }
        size_t used = 1;
        for (; used < length && i + used < n; used++) {
            const uint8_t b = uint8_t(text[i + used]);
            if (b < low || b > high) {
                break;
            }
            value = value << 6 | (b & 0x3Fu);
            // The narrowed range applies to the first continuation byte only.
            low = 0x80;
            high = 0xBF;
        }
        // Skips only the bytes accepted so far: E2 82 41 gives one U+FFFD, and 41 is then read as
        // "A".
        i += used;
        if (used < length) {
            out.push_back(kReplacement);
            continue;
        }
        if (value >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
            value -= 0x10000;
            out.push_back(char16_t(0xD800 + (value >> 10)));
            out.push_back(char16_t(0xDC00 + (value & 0x3FF)));
        } else {
            out.push_back(char16_t(value));
        }
    }
    return out;
}

} // namespace RO64
