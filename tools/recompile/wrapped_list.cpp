/*
 * Reads the list of host wrappers and flags the functions they stand for. Text flows from
 * read_wrapped_list into parse_wrapped_list, which checks each line with the helpers above it and
 * returns entries sorted by address. mark_wrapped_functions then needs a filled context, since it
 * looks the addresses up there. It must run before the sources are generated, so that calls of a
 * flagged function go through the lookup. functions_starting_at is shared with the table writer,
 * so both resolve an address to the same function.
 */
#include "recompile/wrapped_list.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <fmt/format.h>

namespace Recompiler {
namespace {

// The length limits allow "0x" plus one to eight digits, so the value cannot overflow 32 bits. For
// "0x1F" the loop gives 1, then 1 * 16 + 15 = 31. `out` is untouched on failure.
bool parse_address(const std::string& token, uint32_t& out) {
    if (token.size() < 3 || token.size() > 10 || token[0] != '0' || (token[1] != 'x' && token[1] != 'X')) {
        return false;
    }
    uint32_t value = 0;
    for (size_t i = 2; i < token.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        if (!std::isxdigit(c)) {
            return false;
        }
        value = value * 16 + static_cast<uint32_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    out = value;
    return true;
}

bool is_identifier(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// "a::b::c" or "::c" (the leading "::" is dropped); every part a C identifier.
bool qualified_name(std::string text, std::string& out) {
    if (text.starts_with("::")) {
        text.erase(0, 2);
    }
    size_t start = 0;
    while (true) {
        const size_t colons = text.find("::", start);
        // On the last part `colons` is npos, and the huge count is clamped to the end of the text.
        // "a::b" yields "a", then "b" from index 3; a trailing "::" yields an empty part, which
        // is_identifier rejects.
        const std::string_view part = std::string_view(text).substr(start, colons - start);
        if (!is_identifier(part)) {
            return false;
        }
        if (colons == std::string::npos) {
            break;
        }
        start = colons + 2;
    }
    out = std::move(text);
    return true;
}

} // namespace

bool parse_wrapped_list(std::string_view text, std::vector<WrappedFunction>& out, std::string& error) {
    out.clear();
    std::istringstream lines{std::string(text)};
    std::string line;
    // Both maps hold the line of first use, so a duplicate can be reported with the line it
    // clashes with.
    std::map<uint32_t, int> addresses;
    std::map<std::string, int> names;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) {
            line.resize(hash);
        }
        // Splitting on whitespace also drops the carriage return of a CRLF line, which matters
        // because files are opened in binary mode.
        std::istringstream words(line);
        const std::vector<std::string> tokens(std::istream_iterator<std::string>(words), {});
        if (tokens.empty()) {
            continue;
        }
        // Clears the entries gathered so far, so a failed parse never hands back a partial list.
        auto fail = [&](const std::string& why) {
            error = fmt::format("line {}: {}", number, why);
            out.clear();
            return false;
        };
        if (tokens.size() != 2) {
            return fail("expected \"0xADDRESS QUALIFIED_NAME\"");
        }
        WrappedFunction entry;
        entry.line = number;
        if (!parse_address(tokens[0], entry.address)) {
            return fail(fmt::format("\"{}\" is not a 32-bit address in hexadecimal (0x...)", tokens[0]));
        }
        if (entry.address % 4 != 0) {
            return fail(fmt::format("0x{:08X} is not word-aligned", entry.address));
        }
        // Runs before the duplicate check: with the leading "::" gone, "::f" and "f" count as the
        // same wrapper.
        if (!qualified_name(tokens[1], entry.wrapper)) {
            return fail(fmt::format("\"{}\" is not a qualified C++ name", tokens[1]));
        }
        if (const auto [it, fresh] = addresses.emplace(entry.address, number); !fresh) {
            return fail(fmt::format("0x{:08X} is already wrapped on line {}", entry.address, it->second));
        }
        if (const auto [it, fresh] = names.emplace(entry.wrapper, number); !fresh) {
            return fail(fmt::format("{} already wraps the function of line {}", entry.wrapper, it->second));
        }
        out.push_back(std::move(entry));
    }
    // Addresses are unique by now, so the order is fully determined.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    return true;
}

bool read_wrapped_list(const std::string& path, std::vector<WrappedFunction>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = fmt::format("cannot open {}", path);
        return false;
    }
    const std::string text(std::istreambuf_iterator<char>(in), {});
    if (!parse_wrapped_list(text, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Entries before the failing one stay marked, so a context is not restored on failure.
bool mark_wrapped_functions(Context& context, const std::vector<WrappedFunction>& list, std::string& error) {
    for (const WrappedFunction& entry : list) {
        const std::vector<size_t> found = functions_starting_at(context, entry.address);
        if (found.size() != 1) {
            error = found.empty() ? fmt::format("line {}: no function starts at 0x{:08X} for {}", entry.line,
                                                entry.address, entry.wrapper)
                                  : fmt::format("line {}: {} functions start at 0x{:08X}; {} would stand "
                                                "for all of them",
                                                entry.line, found.size(), entry.address, entry.wrapper);
            return false;
        }
        context.functions[found.front()].replaced = true;
    }
    return true;
}

std::vector<size_t> functions_starting_at(const Context& context, uint32_t address) {
    std::vector<size_t> found;
    if (auto it = context.functions_by_vram.find(address); it != context.functions_by_vram.end()) {
        for (size_t index : it->second) {
            // Entries without instruction words have no translation to wrap, so they neither match
            // nor make an address ambiguous.
            if (!context.functions[index].words.empty()) {
                found.push_back(index);
            }
        }
    }
    return found;
}

} // namespace Recompiler
