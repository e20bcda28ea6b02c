// Small appenders for the text the recompiler produces in bulk (disassembly, labels, generated
// C++): plain appends to a std::string, far cheaper per call than a general formatter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Recompiler::text {

inline void append_hex(std::string& out, uint64_t v, int min_digits = 1, bool upper = false) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buffer[16];
    int n = 0;
    do {
        buffer[n++] = digits[v & 15];
        v >>= 4;
    } while (v != 0 || n < min_digits);
    while (n > 0) {
        out += buffer[--n];
    }
}

inline void append_dec(std::string& out, int64_t v) {
    char buffer[24];
    int n = 0;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        buffer[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) {
        out += '-';
    }
    while (n > 0) {
        out += buffer[--n];
    }
}

inline void cat(std::string&) {}

template <typename... Rest> void cat(std::string& out, std::string_view first, const Rest&... rest) {
    out.append(first);
    cat(out, rest...);
}

} // namespace Recompiler::text
