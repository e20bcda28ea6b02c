/*
 * Turns the text of a fixed-address list into sorted routines and words, and ties the routines to
 * an ELF's function symbols. Text flows from the file reader into the parser, which checks each
 * line on its own first and then compares the entries with one another by address. Entries carry
 * their line number along, so that a collision or a symbol mismatch found later can still point at
 * the line. An error message gains its line number in the parser and its path in the callers.
 */
#include "elf/fixed_list.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

namespace Recompiler::elf {
namespace {

// Accepts decimal, or hex after 0x; `hex_only` insists on the prefix, so a bare 80001000 is
// refused as an address. A leading zero does not mean octal: 010 is ten. `out` is meaningful only
// when this returns true.
bool parse_number(const std::string& token, bool hex_only, uint64_t& out) {
    const bool hex = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
    if (hex_only && !hex) {
        return false;
    }
    const std::string digits = hex ? token.substr(2) : token;
    // The digit limits keep the 64-bit sum from overflowing. Ten decimal digits can still exceed
    // 32 bits, as 4294967296 does, and the final comparison refuses those.
    if (digits.empty() || digits.size() > (hex ? 8u : 10u)) {
        return false;
    }
    uint64_t value = 0;
    for (char c : digits) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (hex ? !std::isxdigit(u) : !std::isdigit(u)) {
            return false;
        }
        // For 0x1F the value goes 0, 1, then 1 * 16 + 15 = 31.
        value = value * (hex ? 16 : 10) +
                static_cast<uint64_t>(std::isdigit(u) ? c - '0' : std::tolower(u) - 'a' + 10);
    }
    out = value;
    return value <= UINT32_MAX;
}

// The casts to unsigned char matter because the <cctype> functions are undefined for negative char
// values, which bytes above 0x7F can be.
bool is_identifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The half-open byte range [start, end) of one entry. 64 bits let `end` reach 0x100000000 for an
// entry that touches the top of the address space. `name` points into the parsed list, so the
// list's vectors must not grow or be reordered while spans are in use.
struct Span {
    uint64_t start;
    uint64_t end;
    const std::string* name;
    int line;
};

} // namespace

// Starts by emptying `out`, so nothing from an earlier list survives. After a failure `out` may
// hold the entries read before it, unsorted.
bool parse_fixed_list(std::string_view text, FixedList& out, std::string& error) {
    out = FixedList{};
    std::istringstream lines{std::string(text)};
    std::string line;
    std::map<std::string, int> names;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Cutting at '#' before splitting lets a comment follow an entry on its line, and makes a
        // line with only a comment count as blank.
        if (const size_t hash = line.find('#'); hash != std::string::npos) {
            line.resize(hash);
        }
        std::istringstream words(line);
        std::vector<std::string> tokens(std::istream_iterator<std::string>(words), {});
        if (tokens.empty()) {
            continue;
        }
        // Returns false so that a check can report and leave in one statement.
        auto fail = [&](const std::string& why) {
            error = fmt::format("line {}: {}", number, why);
            return false;
        };
        uint64_t address = 0;
        uint64_t size = 0;
        std::string name;
        const bool word = tokens[0] == "word";
        if (word) {
            if (tokens.size() != 4) {
                return fail("expected \"word 0xADDRESS SIZE NAME\"");
            }
            if (!parse_number(tokens[1], true, address)) {
                return fail(fmt::format("\"{}\" is not a 32-bit address in hexadecimal (0x...)", tokens[1]));
            }
            // Both operands are below 2^32, so the 64-bit sum cannot wrap. A word at 0xFFFFFFFC
            // may have size 4 but not 5.
            if (!parse_number(tokens[2], false, size) || size == 0 || address + size > 0x100000000ull) {
                return fail(fmt::format("\"{}\" is not a size of 1 or more bytes inside the address space",
                                        tokens[2]));
            }
            name = tokens[3];
        } else {
            if (tokens.size() != 2) {
                return fail("expected \"0xADDRESS NAME\" or \"word 0xADDRESS SIZE NAME\"");
            }
            if (!parse_number(tokens[0], true, address)) {
                return fail(fmt::format("\"{}\" is not a 32-bit address in hexadecimal (0x...)", tokens[0]));
            }
            if (address % 4 != 0) {
                return fail(fmt::format("routine {} at 0x{:08X} is not word-aligned", tokens[1], address));
            }
            name = tokens[1];
        }
        if (!is_identifier(name)) {
            return fail(fmt::format("\"{}\" is not a C identifier", name));
        }
        // Routines and words share one set of names. emplace keeps the existing entry on a
        // duplicate, so `it->second` is the line that used the name first.
        if (const auto [it, fresh] = names.emplace(name, number); !fresh) {
            return fail(fmt::format("{} is already listed on line {}", name, it->second));
        }
        if (word) {
            out.words.push_back({static_cast<uint32_t>(address), static_cast<uint32_t>(size), name, number});
        } else {
            out.routines.push_back({static_cast<uint32_t>(address), name, number});
        }
    }

    // Every entry by address: none may start where another starts or inside a word's bytes.
    std::vector<Span> spans;
    for (const FixedRoutine& r : out.routines) {
        // A routine's length is not in the list, so it claims just its first 4 bytes: a word
        // starting at 0x80001002 collides with a routine at 0x80001000, one at 0x80001004 does
        // not.
        spans.push_back({r.address, r.address + 4ull, &r.name, r.line});
    }
    for (const FixedWord& w : out.words) {
        spans.push_back({w.address, uint64_t{w.address} + w.size, &w.name, w.line});
    }
    // Equal starts are ordered by line, so the message blames the later line and cites the earlier
    // one.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.start != b.start ? a.start < b.start : a.line < b.line;
    });
    // Neighbours suffice: an entry inside an earlier one's bytes is refused before anything follows it.
    for (size_t i = 1; i < spans.size(); ++i) {
        const Span& before = spans[i - 1];
        const Span& after = spans[i];
        if (after.start == before.start) {
            error = fmt::format("line {}: {} starts at 0x{:08X}, where {} (line {}) starts", after.line,
                                *after.name, after.start, *before.name, before.line);
            return false;
        }
        // Touching is allowed: a word at 0x80001000 of size 6 ends at 0x80001006, so an entry at
        // 0x80001004 is refused and one at 0x80001008 passes.
        if (after.start < before.end) {
            error = fmt::format("line {}: {} at 0x{:08X} lies inside {} (line {}, 0x{:08X}..0x{:08X})",
                                after.line, *after.name, after.start, *before.name, before.line, before.start,
                                before.end);
            return false;
        }
    }
    // Sorting comes last because it moves the names that the spans point to. Addresses are
    // distinct by now, so the order is fully determined.
    auto by_address = [](const auto& a, const auto& b) { return a.address < b.address; };
    std::sort(out.routines.begin(), out.routines.end(), by_address);
    std::sort(out.words.begin(), out.words.end(), by_address);
    return true;
}

bool read_fixed_list(const std::string& path, FixedList& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = fmt::format("cannot open {}", path);
        return false;
    }
    const std::string text(std::istreambuf_iterator<char>(in), {});
    if (!parse_fixed_list(text, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Names are added as the loop goes, so a failure leaves the earlier routines in `replaced`. The
// list's words are parsed and checked for collisions but not compared with the ELF.
bool add_fixed_routines(const ElfFile& elf, const std::string& path, ReplacedNames& replaced,
                        std::string& error) {
    FixedList list;
    if (!read_fixed_list(path, list, error)) {
        return false;
    }
    for (const FixedRoutine& routine : list.routines) {
        const ElfSymbol* symbol = elf.find_symbol(routine.name);
        // Type 2 is a function; a data object that happens to have the routine's name is refused.
        if (symbol == nullptr || symbol->type != 2) {
            error = fmt::format("{}: line {}: the ELF has no function {}", path, routine.line, routine.name);
            return false;
        }
        if (symbol->value != routine.address) {
            error = fmt::format("{}: line {}: {} is at 0x{:08X}, not at 0x{:08X}", path, routine.line,
                                routine.name, symbol->value, routine.address);
            return false;
        }
        replaced.names.insert(routine.name);
    }
    return true;
}

} // namespace Recompiler::elf
