/*
 * Turns a linked mod ELF, the game's ELF and a JSON description into a symbol table and a code
 * image in memory, then writes both to disk and into a zip package. Building goes in stages that
 * depend on each other: section bytes are laid out, functions are numbered, and relocations are
 * then resolved against those bytes, the described names and the game's symbols. The gathered
 * lists are serialized last, because records refer to one another by position and the lists must
 * be final by then. Writing only reads the built result, so it has to follow a successful build.
 */
#include "modpack/mod_pack.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>

#include "elf/elf_file.h"

namespace modpack {

namespace {

using Recompiler::elf::ElfFile;
using Recompiler::elf::ElfSection;
using Recompiler::elf::ElfSymbol;
using json = nlohmann::json;

constexpr uint16_t kShnUndef = 0;
constexpr uint16_t kShnLoreserve = 0xFF00;
// This value and the next stand in a relocation's target word where a section would otherwise be
// named; the target offset word then holds an index into the imports or the events.
constexpr uint32_t kTargetImport = 0xFFFFFFFE;
constexpr uint32_t kTargetEvent = 0xFFFFFFFD;
// Flag combined with a position in the mod's own section list: section 2 is written as 0x80000002.
// Without it, the target word of a relocation is the image address of a game section.
constexpr uint32_t kLocalSection = 0x80000000;

// The MIPS ELF relocation numbers for a 32-bit word, a 26-bit jump field and the high and low 16
// bits of an address. They are written to the symbol file unchanged, so the values must stay as
// they are.
enum RelocType : uint8_t { kWord = 2, kJump = 4, kHigh = 5, kLow = 6 };

// Reads a big-endian word without a bounds check; the caller must have made sure that four bytes
// exist from this position on.
uint32_t be32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

// The symbol file in the loader's layout (little-endian words).
struct SymbolWriter {
    std::string strings;
    std::vector<uint8_t> body;

    // Appends the text without a terminator and returns where it starts, with its length in size.
    // Offsets count from the start of the string area, so they stay valid wherever that area lands
    // in the file. Equal texts are stored again each time.
    uint32_t name(const std::string& text, uint32_t& size) {
        const auto start = static_cast<uint32_t>(strings.size());
        strings += text;
        size = static_cast<uint32_t>(text.size());
        return start;
    }
    // Lowest byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    void u32(uint32_t v) {
        for (int s = 0; s < 32; s += 8) {
            body.push_back(static_cast<uint8_t>(v >> s));
        }
    }
};

// One allocated section of the mod. Either size or bss is nonzero, not both, since a section has
// bytes in the code file or none. Relocations name a section by its position in the list of these,
// which differs from elf_index as soon as an ELF section is skipped.
struct ModSection {
    size_t elf_index;
    uint32_t rom = 0; // offset in the code file
    uint32_t ram = 0;
    uint32_t size = 0; // bytes in the code file
    uint32_t bss = 0;
    std::vector<std::pair<uint32_t, uint32_t>> functions; // (offset, size)
    std::vector<std::array<uint32_t, 4>> relocations;     // offset, type, target offset, target
};

// Where a named game symbol lies. section_rom already includes the game ROM base, so it matches
// the keys of PackedMod::game_sections.
struct GameSymbol {
    uint32_t section_rom = 0;
    uint32_t section_ram = 0;
    uint32_t address = 0;
};

bool read_json(const std::string& path, json& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // check turns into an ordinary error.
    out = json::parse(in, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        error = path + " is not a JSON object";
        return false;
    }
    return true;
}

// A missing key and a value that is not a string both give an empty string, so callers test for
// empty alone.
std::string text(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

bool build_mod(const PackOptions& options, PackedMod& out, std::string& error) {
    ElfFile mod, game;
    json description;
    if (!Recompiler::elf::read_elf_file(options.mod_elf, mod, error) ||
        !Recompiler::elf::read_elf_file(options.game_elf, game, error) ||
        !read_json(options.description, description, error)) {
        return false;
    }
    if (!description.contains("manifest") || !description["manifest"].is_object()) {
        error = "the description has no \"manifest\" object";
        return false;
    }
    // This must come before the dump below, or the packaged manifest would keep the old id.
    if (!options.game_id.empty()) {
        description["manifest"]["game_id"] = options.game_id;
    }
    out.manifest = description["manifest"].dump(4);

    // Game functions and data by name: the section they lie in as the runtime's table names it.
    Recompiler::Context game_context;
    std::vector<Recompiler::elf::ContextSectionOrigin> origins;
    if (!Recompiler::elf::build_context(game, {}, game_context, origins, error)) {
        error = options.game_elf + ": " + error;
        return false;
    }
    for (size_t i = 0; i < game_context.sections.size(); ++i) {
        // Keys carry the ROM base, like the section addresses in the relocations, replacements and
        // hooks, so a parser of the symbol file can get from those to a section index.
        out.game_sections.emplace(game_context.sections[i].rom_addr + options.game_rom_base,
                                  static_cast<uint16_t>(i));
    }
    // Gives nothing for a name that is unknown, undefined or outside every section. It leaves
    // error alone, so each caller writes its own message.
    auto game_symbol = [&](const std::string& name) -> std::optional<GameSymbol> {
        const ElfSymbol* symbol = game.find_symbol(name);
        if (symbol == nullptr || symbol->section == kShnUndef) {
            return std::nullopt;
        }
        for (const Recompiler::Section& section : game_context.sections) {
            if (symbol->value >= section.ram_addr && symbol->value < section.ram_addr + section.size) {
                return GameSymbol{section.rom_addr + options.game_rom_base, section.ram_addr, symbol->value};
            }
        }
        return std::nullopt;
    };

    // Sections of the mod: every allocated section, bytes laid out 16-byte aligned in the code file.
    std::vector<ModSection> sections;
    // Maps an ELF section index to a position in sections; -1 marks a section that was skipped,
    // and symbols in such a section do not become functions.
    std::vector<int> section_of(mod.sections.size(), -1);
    for (size_t i = 0; i < mod.sections.size(); ++i) {
        const ElfSection& s = mod.sections[i];
        if (!s.alloc() || s.size == 0) {
            continue;
        }
        ModSection section{i};
        section.ram = s.addr;
        if (s.nobits()) {
            section.bss = s.size;
        } else {
            // Rounds the end of the code file up to a multiple of 16 and fills the gap with zeros:
            // after 20 bytes the next section starts at 32.
            out.binary.resize((out.binary.size() + 15) & ~size_t{15}, 0);
            section.rom = static_cast<uint32_t>(out.binary.size());
            section.size = s.size;
            const std::vector<uint8_t> bytes = mod.section_bytes(s);
            out.binary.insert(out.binary.end(), bytes.begin(), bytes.end());
        }
        if (section.bss != 0) {
            // A section without bytes records the current end of the code file, so its offset is
            // still a position within the file or at its end.
            section.rom = static_cast<uint32_t>(out.binary.size());
        }
        section_of[i] = static_cast<int>(sections.size());
        sections.push_back(std::move(section));
    }
    // Finds the section that holds a linked address and returns its position in sections, or -1.
    // The end is exclusive, and adding both lengths works because one of them is zero.
    auto section_at = [&](uint32_t address) -> int {
        for (size_t i = 0; i < sections.size(); ++i) {
            const uint32_t end = sections[i].ram + sections[i].size + sections[i].bss;
            if (address >= sections[i].ram && address < end) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };

    // Functions, numbered in section order then address order.
    std::map<std::pair<int, uint32_t>, const ElfSymbol*> starts;
    for (const ElfSymbol& symbol : mod.symbols) {
        // Type 2 is a function in ELF. The bound on the section index also keeps the lookup in
        // section_of within its range, since ELF reserves high index values that name no real
        // section.
        if (symbol.type == 2 && symbol.section != kShnUndef && symbol.section < section_of.size() &&
            section_of[symbol.section] >= 0) {
            starts.emplace(std::make_pair(section_of[symbol.section], symbol.value), &symbol);
        }
    }
    std::unordered_map<std::string, uint32_t> function_index;
    uint32_t next_function = 0;
    for (const auto& [key, symbol] : starts) {
        ModSection& section = sections[key.first];
        // MIPS instructions are 4 bytes long, so a function must cover whole ones.
        if (symbol->size % 4 != 0) {
            error = fmt::format("function {} in section {} has a size that is not a multiple of 4",
                                symbol->name, mod.sections[section.elf_index].name);
            return false;
        }
        section.functions.emplace_back(symbol->value - section.ram, symbol->size);
        // The number rises for every entry, even when a name is already present, because it has to
        // equal the function's place in the lists written out section by section. For a repeated
        // name the first function keeps the lookup.
        function_index.emplace(symbol->name, next_function++);
    }
    // Looks up a function's number and sets error itself on failure, so callers just return false.
    auto mod_function = [&](const std::string& name, uint32_t& index) {
        auto it = function_index.find(name);
        if (it == function_index.end()) {
            error = "the mod has no function " + name;
            return false;
        }
        index = it->second;
        return true;
    };

    // Dependencies, imports and events named by the description.
    SymbolWriter writer;
    std::vector<std::string> dependencies;
    // Returns the position of an id and adds it on first use, so imports and callbacks of one mod
    // share a record. Callbacks can still add ids, which is why the dependencies are written only
    // after those have been read.
    auto dependency_index = [&](const std::string& id) {
        auto it = std::find(dependencies.begin(), dependencies.end(), id);
        if (it != dependencies.end()) {
            return static_cast<uint32_t>(it - dependencies.begin());
        }
        dependencies.push_back(id);
        return static_cast<uint32_t>(dependencies.size() - 1);
    };
    std::vector<std::pair<std::string, uint32_t>> imports;
    std::unordered_map<std::string, uint32_t> import_index, event_index;
    // A missing list counts as empty, here and for the other lists of the description.
    for (const json& import : description.value("imports", json::array())) {
        const std::string name = text(import, "name"), dependency = text(import, "dependency");
        if (name.empty() || dependency.empty()) {
            error = "an import needs a \"name\" and a \"dependency\"";
            return false;
        }
        // For a repeated name, calls go to the first import, while the later one still gets its
        // own record and index.
        import_index.emplace(name, static_cast<uint32_t>(imports.size()));
        imports.emplace_back(name, dependency_index(dependency));
    }
    std::vector<std::string> events;
    for (const json& event : description.value("events", json::array())) {
        event_index.emplace(event.get<std::string>(), static_cast<uint32_t>(events.size()));
        events.push_back(event.get<std::string>());
    }

    // Relocations: each one's target from the linked instruction (for the mod's own code and data) or
    // from its symbol's name (imports, events, the game's code and data).
    for (ModSection& section : sections) {
        const ElfSection& elf_section = mod.sections[section.elf_index];
        const std::vector<Recompiler::elf::ElfRelocation>& relocations = mod.relocations[section.elf_index];
        for (size_t r = 0; r < relocations.size(); ++r) {
            const Recompiler::elf::ElfRelocation& rel = relocations[r];
            // The symbol index has a meaning only within its own table, and the names below come
            // from the main one.
            if (rel.symbol_table != mod.symtab_section) {
                continue;
            }
            const ElfSymbol* symbol = rel.symbol < mod.symbols.size() ? &mod.symbols[rel.symbol] : nullptr;
            const std::string symbol_name = symbol != nullptr && !symbol->name.empty()
                                                ? symbol->name
                                                : fmt::format("<symbol {}>", rel.symbol);
            // Sets error with the type, symbol, section and place of the relocation and returns
            // false, so that a refusal can be returned directly.
            auto refuse = [&](const std::string& why) {
                error = fmt::format("relocation of type {} against {} in section {} at 0x{:08X}: {}",
                                    rel.type, symbol_name, elf_section.name, rel.offset, why);
                return false;
            };
            if (rel.type != kWord && rel.type != kJump && rel.type != kHigh && rel.type != kLow) {
                return refuse("the loader cannot apply this type");
            }
            const uint32_t offset = rel.offset - section.ram;
            // The first test catches a place below the section, where the unsigned subtraction has
            // wrapped; the 64-bit sum keeps the second from wrapping. With a size of 0x40, offset
            // 0x3C passes and 0x40 does not. A section without bytes has size 0, so any relocation
            // in it is refused.
            if (rel.offset < section.ram || uint64_t{offset} + 4 > section.size) {
                return refuse("the place lies outside its section");
            }
            // Undefined and not local (bind 0) means the linker left the name open, so it is
            // resolved here. ELF's null symbol is undefined but local, and goes on to the linked
            // bits instead.
            if (symbol != nullptr && symbol->section == kShnUndef && symbol->bind != 0) {
                const std::string& name = symbol->name;
                // The order decides when a name occurs more than once: an import wins over an
                // event, and an event over a game symbol.
                if (auto it = import_index.find(name); it != import_index.end()) {
                    if (rel.type != kJump) {
                        return refuse("an import can only be called");
                    }
                    section.relocations.push_back({offset, rel.type, it->second, kTargetImport});
                } else if (auto ev = event_index.find(name); ev != event_index.end()) {
                    if (rel.type != kJump) {
                        return refuse("an event can only be called");
                    }
                    section.relocations.push_back({offset, rel.type, ev->second, kTargetEvent});
                } else if (const auto target = game_symbol(name)) {
                    if (rel.type == kWord) {
                        return refuse("a word cannot hold a game address that the game may move");
                    }
                    // The target is stored relative to its section, so it can follow the section
                    // to another address: 0x80105000 in a section at 0x80100000 becomes offset
                    // 0x5000.
                    section.relocations.push_back(
                        {offset, rel.type, target->address - target->section_ram, target->section_rom});
                } else {
                    return refuse("the symbol is neither an import, an event nor a game symbol");
                }
                continue;
            }
            // The mod's own code or data: the linked bits say where it points.
            const size_t place = section.rom + offset;
            const uint32_t word = be32(out.binary, place);
            uint32_t address = 0;
            if (rel.type == kWord) {
                address = word;
            } else if (rel.type == kJump) {
                // A MIPS jump holds a word index within the 256 MB region of the instruction after
                // it. The word 0x0C100400 at 0x80001000 gives 0x00100400 << 2 = 0x00401000, and
                // with the top four bits of the place 0x80401000.
                address = ((rel.offset + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
            } else {
                // A high half pairs with the next low half of the same symbol; a low half with the last high.
                std::optional<uint32_t> hi, lo;
                // A high half searches forward and a low half backward. The search starts at the
                // relocation itself, which cannot match because only the opposite type is wanted.
                const int step = rel.type == kHigh ? 1 : -1;
                for (size_t k = r; k < relocations.size(); k += step) {
                    const auto& other = relocations[k];
                    const uint8_t want = rel.type == kHigh ? kLow : kHigh;
                    if (other.symbol == rel.symbol && other.type == want && other.offset >= section.ram &&
                        other.offset - section.ram + 4 <= section.size) {
                        const uint32_t other_word =
                            be32(out.binary, section.rom + (other.offset - section.ram));
                        (want == kLow ? lo : hi) = other_word & 0xFFFF;
                        break;
                    }
                    // k is unsigned, so the loop condition cannot see it pass below zero; the
                    // backward search has to stop here.
                    if (k == 0 && step < 0) {
                        break;
                    }
                }
                (rel.type == kHigh ? hi : lo) = word & 0xFFFF;
                // Neither half is enough: the low one lacks the upper bits, and the high one may
                // be one too large until the signed low half is added.
                if (!hi || !lo) {
                    return refuse("its other half is missing");
                }
                // The low half is signed, as the instructions that use it extend its sign. High
                // 0x8040 with low 0x9000 gives 0x80400000 - 0x7000 = 0x803F9000, not 0x80409000.
                address =
                    (*hi << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(*lo)));
            }
            const int target = section_at(address);
            if (target < 0) {
                return refuse(fmt::format("0x{:08X} lies in no section of the mod", address));
            }
            // Both halves of a pair record the full offset into the target section, not just their
            // own 16 bits.
            section.relocations.push_back({offset, rel.type, address - sections[target].ram,
                                           kLocalSection | static_cast<uint32_t>(target)});
        }
        // Sorting waits until the section is done and touches only the output list; the pairing
        // above relies on the ELF's own order. Relocations at the same offset keep that order.
        std::stable_sort(section.relocations.begin(), section.relocations.end(),
                         [](const auto& a, const auto& b) { return a[0] < b[0]; });
    }

    // Records that name functions.
    std::vector<std::array<uint32_t, 4>> replacements, hooks;
    for (const json& replacement : description.value("replacements", json::array())) {
        uint32_t function = 0;
        const auto target = game_symbol(text(replacement, "target"));
        // Checked before the target, so when both names are wrong the error is about the mod's
        // function.
        if (!mod_function(text(replacement, "function"), function)) {
            return false;
        }
        if (!target) {
            error = "the game has no function " + text(replacement, "target");
            return false;
        }
        replacements.push_back(
            {function, target->section_rom, target->address, replacement.value("force", false) ? 1u : 0u});
    }
    for (const json& hook : description.value("hooks", json::array())) {
        uint32_t function = 0;
        const auto target = game_symbol(text(hook, "target"));
        if (!mod_function(text(hook, "function"), function)) {
            return false;
        }
        if (!target) {
            error = "the game has no function " + text(hook, "target");
            return false;
        }
        // Only "return" gives 1; any other text, or none, makes an entry hook.
        hooks.push_back(
            {function, target->section_rom, target->address, text(hook, "at") == "return" ? 1u : 0u});
    }
    std::vector<std::pair<uint32_t, std::string>> exports;
    for (const json& name : description.value("exports", json::array())) {
        uint32_t function = 0;
        if (!mod_function(name.get<std::string>(), function)) {
            return false;
        }
        exports.emplace_back(function, name.get<std::string>());
    }
    std::vector<std::pair<uint32_t, std::string>> dependency_events; // (dependency, event)
    std::vector<std::pair<uint32_t, uint32_t>> callbacks;            // (dependency event, function)
    for (const json& callback : description.value("callbacks", json::array())) {
        uint32_t function = 0;
        if (!mod_function(text(callback, "function"), function)) {
            return false;
        }
        const std::pair<uint32_t, std::string> event{dependency_index(text(callback, "dependency")),
                                                     text(callback, "event")};
        auto it = std::find(dependency_events.begin(), dependency_events.end(), event);
        // Taken before the push, which may invalidate the iterator. For a new event the distance
        // to the end equals the old size, which is the index it is about to get. Callbacks for the
        // same event of the same dependency thus share one record.
        const auto index = static_cast<uint32_t>(it - dependency_events.begin());
        if (it == dependency_events.end()) {
            dependency_events.push_back(event);
        }
        callbacks.emplace_back(index, function);
    }

    // The file: header, strings, then the record lists in the loader's order.
    auto& w = writer;
    // Records are built before the header because writing them fills the string area, whose final
    // length the header has to state.
    std::vector<uint8_t> records;
    w.body.clear();
    // Each section is followed directly by its functions and relocations, so the two counts in its
    // record are what tells a reader where the next section begins. This order must also match the
    // numbering of the functions above.
    for (const ModSection& section : sections) {
        for (uint32_t v : {0u, section.rom, section.ram, section.size, section.bss,
                           static_cast<uint32_t>(section.functions.size()),
                           static_cast<uint32_t>(section.relocations.size())}) {
            w.u32(v);
        }
        for (const auto& [offset, size] : section.functions) {
            w.u32(offset), w.u32(size);
        }
        for (const auto& relocation : section.relocations) {
            for (uint32_t v : relocation) {
                w.u32(v);
            }
        }
    }
    uint32_t size = 0;
    for (const std::string& id : dependencies) {
        const uint32_t start = w.name(id, size);
        w.u32(0), w.u32(start), w.u32(size);
    }
    for (const auto& [name, dependency] : imports) {
        const uint32_t start = w.name(name, size);
        w.u32(start), w.u32(size), w.u32(dependency);
    }
    for (const auto& [dependency, name] : dependency_events) {
        const uint32_t start = w.name(name, size);
        w.u32(start), w.u32(size), w.u32(dependency);
    }
    for (const auto& record : replacements) {
        for (uint32_t v : record) {
            w.u32(v);
        }
    }
    for (const auto& [function, name] : exports) {
        const uint32_t start = w.name(name, size);
        w.u32(function), w.u32(start), w.u32(size);
    }
    for (const auto& [event, function] : callbacks) {
        w.u32(event), w.u32(function);
    }
    for (const std::string& name : events) {
        const uint32_t start = w.name(name, size);
        w.u32(start), w.u32(size);
    }
    for (const auto& record : hooks) {
        for (uint32_t v : record) {
            w.u32(v);
        }
    }
    // Sets the finished records aside and frees the writer's body for the header words.
    records.swap(w.body);
    // Zero padding to a multiple of 4 keeps the records after the strings word aligned: the header
    // takes 8 + 11 * 4 = 52 bytes. It is done before the counts are written, so the stated length
    // includes it.
    w.strings.resize((w.strings.size() + 3) & ~size_t{3}, '\0');
    out.symbols.assign({'N', '6', '4', 'R', 'S', 'Y', 'M', 'S'});
    w.body.clear();
    w.u32(1);
    for (size_t count :
         {sections.size(), dependencies.size(), imports.size(), dependency_events.size(), replacements.size(),
          exports.size(), callbacks.size(), events.size(), hooks.size(), w.strings.size()}) {
        w.u32(static_cast<uint32_t>(count));
    }
    out.symbols.insert(out.symbols.end(), w.body.begin(), w.body.end());
    out.symbols.insert(out.symbols.end(), w.strings.begin(), w.strings.end());
    out.symbols.insert(out.symbols.end(), records.begin(), records.end());
    return true;
}

bool write_mod(const PackOptions& options, const PackedMod& mod, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path dir(options.output_dir);
    std::error_code ec;
    // The result in ec is not examined here; if the folder does not exist afterwards, the first
    // write fails to open its file and reports that.
    fs::create_directories(dir, ec);
    auto write = [&](const fs::path& path, const void* data, size_t size) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            error = "cannot write " + path.string();
            return false;
        }
        return true;
    };
    if (!write(dir / "mod_syms.bin", mod.symbols.data(), mod.symbols.size()) ||
        !write(dir / "mod_binary.bin", mod.binary.data(), mod.binary.size())) {
        return false;
    }
    // A given package name is used as it stands, with no suffix added. Otherwise a manifest with
    // the id "my_mod" gives "my_mod.nrm".
    std::string name = options.package_name;
    if (name.empty()) {
        const json manifest = json::parse(mod.manifest, nullptr, false);
        name = (manifest.is_object() ? text(manifest, "id") : std::string("mod")) + ".nrm";
    }
    const fs::path package = dir / name;
    int zip_error = 0;
    // An existing package is emptied first, so entries from an earlier run do not remain in it.
    zip_t* archive = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zip_error);
    if (archive == nullptr) {
        error = "cannot create " + package.string();
        return false;
    }
    const std::pair<const char*, std::pair<const void*, size_t>> entries[] = {
        {"mod.json", {mod.manifest.data(), mod.manifest.size()}},
        {"mod_syms.bin", {mod.symbols.data(), mod.symbols.size()}},
        {"mod_binary.bin", {mod.binary.data(), mod.binary.size()}},
    };
    for (const auto& [entry, bytes] : entries) {
        // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so the
        // mod's data must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, bytes.first, bytes.second, 0);
        if (source == nullptr || zip_file_add(archive, entry, source, ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add takes over the source only when it succeeds, so after a failure it is
            // freed here; freeing null does nothing. zip_discard then drops the archive without
            // writing it.
            zip_source_free(source);
            zip_discard(archive);
            error = "cannot add " + std::string(entry) + " to " + package.string();
            return false;
        }
    }
    // The package is actually written here. A failed close leaves the archive allocated, so it
    // still has to be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        error = "cannot write " + package.string();
        return false;
    }
    return true;
}

} // namespace modpack
