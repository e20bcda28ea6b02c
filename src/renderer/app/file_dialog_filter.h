// One entry of a file-type filter for the inspector's file dialogs: a description shown to the user
// and a pattern of extensions without dots ("rtz"), both kept as UTF-16 as the dialogs take them.
#pragma once

#include <string>
#include <string_view>

namespace RO64 {

// UTF-8 to UTF-16. Bytes that do not form a valid sequence (stray continuation bytes, truncated or
// overlong sequences, surrogates, values above U+10FFFF) each become one U+FFFD for the longest
// prefix of a sequence that could still have been valid, so the text after them survives intact.
std::u16string utf8ToUtf16(std::string_view text);

struct FileDialogFilter {
    FileDialogFilter(std::string_view description, std::string_view pattern)
        : description(utf8ToUtf16(description)), pattern(utf8ToUtf16(pattern)) {}

    std::u16string description;
    std::u16string pattern;
};

} // namespace RO64
