// A mod symbol file written record by record, so a test can break any field of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mods_test {

using Bytes = std::vector<uint8_t>;

// A span of the string data, counted in bytes from its start. Both numbers are free, so a test can
// point one past the end.
struct Name {
    uint32_t start = 0, size = 0;
};
struct FuncRecord {
    uint32_t offset, size;
};
struct RelocRecord {
    uint32_t offset, type, target_offset, target;
};
struct SectionRecord {
    uint32_t flags = 0, rom = 0, ram = 0x80800000, size = 0x100, bss = 0;
    std::vector<FuncRecord> funcs;
    std::vector<RelocRecord> relocs;
};

// The file in its order: header, strings, sections, then the record lists.
struct SymsFile {
    // The fields are written as they stand, with no check that names, indices or offsets refer to
    // something that exists.
    uint32_t version = 1;
    // Names lie end to end without terminators; only the sizes kept in the records separate them.
    std::string strings;
    std::vector<SectionRecord> sections;
    std::vector<Name> dependencies;
    std::vector<std::pair<Name, uint32_t>> imports, dependency_events;
    std::vector<std::array<uint32_t, 4>> replacements, hooks;
    std::vector<std::pair<uint32_t, Name>> exports;
    std::vector<std::pair<uint32_t, uint32_t>> callbacks;
    std::vector<Name> events;
    // A negative value writes the real padded size. Zero or more is written in its place while the
    // strings still follow whole, so header and content disagree.
    int64_t string_size_override = -1;
    Bytes trailing;

    // Adds a name to the string data (padded to 4 bytes at the end).
    Name name(const std::string& text) {
        // The start is taken before the text is appended: on empty strings, "ab" gives {0, 2} and
        // then "cde" gives {2, 3}. A repeated text is stored again.
        const Name n{static_cast<uint32_t>(strings.size()), static_cast<uint32_t>(text.size())};
        strings += text;
        return n;
    }

    Bytes bytes() const {
        Bytes b;
        // Shifting out the lowest byte first gives little-endian words whatever the host's own
        // order.
        auto u32 = [&](uint32_t v) {
            for (int s = 0; s < 32; s += 8) {
                b.push_back(static_cast<uint8_t>(v >> s));
            }
        };
        std::string padded = strings;
        // Pads a copy up to a multiple of four, 5 bytes to 8 while 8 stay 8. The member is
        // untouched, so starts given out by name() hold and more names can follow.
        padded.resize((padded.size() + 3) & ~size_t{3}, '\0');
        b.insert(b.end(), {'N', '6', '4', 'R', 'S', 'Y', 'M', 'S'});
        u32(version);
        // The counts stand in the same order as the lists written below; a reader has nothing else
        // to tell where one list ends, so both must change together.
        for (size_t count :
             {sections.size(), dependencies.size(), imports.size(), dependency_events.size(),
              replacements.size(), exports.size(), callbacks.size(), events.size(), hooks.size()}) {
            u32(static_cast<uint32_t>(count));
        }
        u32(string_size_override >= 0 ? static_cast<uint32_t>(string_size_override)
                                      : static_cast<uint32_t>(padded.size()));
        b.insert(b.end(), padded.begin(), padded.end());
        for (const SectionRecord& s : sections) {
            for (uint32_t v : {s.flags, s.rom, s.ram, s.size, s.bss, static_cast<uint32_t>(s.funcs.size()),
                               static_cast<uint32_t>(s.relocs.size())}) {
                u32(v);
            }
            // A section's functions and relocations follow its own seven words directly, before
            // the next section begins.
            for (const FuncRecord& f : s.funcs) {
                u32(f.offset), u32(f.size);
            }
            for (const RelocRecord& r : s.relocs) {
                u32(r.offset), u32(r.type), u32(r.target_offset), u32(r.target);
            }
        }
        // A dependency takes three words, and the first is written as 0 whatever the Name holds.
        for (const Name& d : dependencies) {
            u32(0), u32(d.start), u32(d.size);
        }
        for (const auto& [n, dep] : imports) {
            u32(n.start), u32(n.size), u32(dep);
        }
        for (const auto& [n, dep] : dependency_events) {
            u32(n.start), u32(n.size), u32(dep);
        }
        for (const auto& r : replacements) {
            for (uint32_t v : r) {
                u32(v);
            }
        }
        for (const auto& [function, n] : exports) {
            u32(function), u32(n.start), u32(n.size);
        }
        for (const auto& [event, function] : callbacks) {
            u32(event), u32(function);
        }
        for (const Name& e : events) {
            u32(e.start), u32(e.size);
        }
        for (const auto& h : hooks) {
            for (uint32_t v : h) {
                u32(v);
            }
        }
        b.insert(b.end(), trailing.begin(), trailing.end());
        return b;
    }
};

} // namespace mods_test
