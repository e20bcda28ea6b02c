// File-dialog filters keep their texts as UTF-16; text that is not valid UTF-8 is replaced, never
// read past or dropped wholesale.
#include <gtest/gtest.h>

#include "renderer/app/file_dialog_filter.h"

namespace RO64 {
namespace {

TEST(FileDialogFilter, ConvertsUtf8AndReplacesWhatIsNotUtf8) {
    struct Case {
        const char* name;
        // Holds a std::string, not a C string, so the embedded-zero row keeps all three of its
        // bytes.
        std::string in;
        std::u16string out;
    };
    // A valid prefix cut short gives one U+FFFD: E2 82 at the end yields one, and F0 9F 98 before
    // 'z' yields one and keeps the 'z'. A second byte its lead does not allow ends the sequence at
    // once: 80 cannot follow E0, so E0, 80 and AF are replaced one by one, giving three.
    const Case cases[] = {
        {"ascii", "rtz", u"rtz"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"bytes that never start a sequence", "\xC0\xC1\xF5\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"truncated at the end", "a\xE2\x82", u"a\uFFFD"},
        {"truncated before ascii", "\xF0\x9F\x98z", u"\uFFFDz"},
        {"overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above the last code point", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        const FileDialogFilter filter(c.in, "png");
        EXPECT_EQ(filter.description, c.out) << c.name;
        // The pattern must come out intact whatever the description held.
        EXPECT_EQ(filter.pattern, u"png") << c.name;
    }
}

} // namespace
} // namespace RO64
