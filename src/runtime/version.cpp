/*
 * Parses and prints version triples; one bounded helper reads all three numbers, and the caller's
 * record is replaced only once the whole text has been accepted.
 */
#include "runtime/version.h"

#include <string_view>

namespace recomp {

namespace {

// Reads a decimal number of 1 to 5 digits no larger than 65535 from the start of `text`; answers the
// number of characters used, 0 on failure.
size_t read_u16(std::string_view text, int32_t& value) {
    size_t used = 0;
    uint32_t number = 0;
    while (used < text.size() && text[used] >= '0' && text[used] <= '9') {
        number = number * 10 + static_cast<uint32_t>(text[used] - '0');
        // Tested after each digit, so the largest number ever formed is 65535 * 10 + 9 and 32 bits
        // cannot wrap.
        if (number > 0xFFFF) {
            return 0;
        }
        ++used;
    }
    value = static_cast<int32_t>(number);
    return used;
}

bool whole_u16(std::string_view text, int32_t& value) {
    // An empty text needs its own test: 0 characters used would equal its size.
    return !text.empty() && read_u16(text, value) == text.size();
}

} // namespace

bool Version::parse(const std::string& text, Version& out) {
    const std::string_view all(text);
    const size_t first = all.find('.');
    if (all.empty() || first == std::string_view::npos || first + 1 >= all.size()) {
        return false;
    }
    const size_t second = all.find('.', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    Version parsed;
    if (!whole_u16(all.substr(0, first), parsed.major) ||
        !whole_u16(all.substr(first + 1, second - first - 1), parsed.minor)) {
        return false;
    }
    const std::string_view rest = all.substr(second + 1);
    const size_t digits = read_u16(rest, parsed.patch);
    if (digits == 0) {
        return false;
    }
    // In "1.2.3-rc.1" the rest is "3-rc.1": one digit is used and "-rc.1" becomes the suffix. Its
    // dot does no harm, as only the first two dots are searched for.
    if (digits < rest.size()) {
        if (rest[digits] != '-' && rest[digits] != '+') {
            return false;
        }
        parsed.suffix = std::string(rest.substr(digits));
    }
    out = std::move(parsed);
    return true;
}

std::string Version::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

} // namespace recomp
