// Version records: the program's own version and the versions in mod manifests.
#pragma once

#include <cstdint>
#include <string>

namespace recomp {

struct Version {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    std::string suffix; // everything from a trailing "-" or "+" on, e.g. "-rc.1"

    // Parses "MAJOR.MINOR.PATCH" (decimal, each 0..65535) with an optional suffix beginning "-" or
    // "+". On failure `out` is left unchanged and the answer is false.
    static bool parse(const std::string& text, Version& out);

    // "1.2.3-beta1"
    std::string to_string() const;

    bool operator==(const Version&) const = default;
};

} // namespace recomp
