/*
 * Turns the bytes of a 32-bit big-endian MIPS ELF file into tables of sections, symbols and
 * relocations, then builds from those tables the context a translator works on. Parsing checks the
 * headers first and fills the tables in dependency order: sections, their load addresses, names,
 * symbols, and last the relocations that refer to them. Building the context lays the loaded
 * sections out in one contiguous image by load address, while symbols and functions keep their run
 * addresses. Both stages stop at the first inconsistency, return false and describe it in the
 * error string, leaving partly filled output behind. A separate text list of exact names and
 * prefixes decides which functions are marked as replaced.
 */
#include "elf/elf_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include <fmt/format.h>

namespace Recompiler::elf {
namespace {

// These are section header types; the two kShn values are special section indices. Indices from
// 0xFF00 up are reserved by ELF for meanings such as absolute symbols, so they must not be used to
// index the section table.
constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtRel = 9;
constexpr uint32_t kShtRela = 4;
constexpr uint32_t kShtDynsym = 11;
constexpr uint16_t kShnUndef = 0;
constexpr uint16_t kShnLoreserve = 0xFF00;

// Reads big-endian values from a byte vector it only refers to, so the vector must outlive the
// reader. The u8, u16 and u32 accessors do no checking of their own; a caller establishes the
// range first, usually once for a whole table.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool in_range(uint64_t offset, uint64_t size) const {
        // Comparing the size with what remains after the offset avoids a sum that could wrap. With
        // 100 bytes, offset 96 and size 8 fail because only 4 bytes remain; offset 100 with size 0
        // passes.
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    uint8_t u8(uint64_t o) const { return bytes_[o]; }
    uint16_t u16(uint64_t o) const { return static_cast<uint16_t>((bytes_[o] << 8) | bytes_[o + 1]); }
    uint32_t u32(uint64_t o) const {
        return (uint32_t{bytes_[o]} << 24) | (uint32_t{bytes_[o + 1]} << 16) |
               (uint32_t{bytes_[o + 2]} << 8) | uint32_t{bytes_[o + 3]};
    }
    // A NUL-terminated string inside [table, table + size).
    bool string_at(uint64_t table, uint64_t size, uint32_t index, std::string& out) const {
        // An index equal to the size is refused too, so an empty table yields no string even for
        // index 0.
        if (index >= size) {
            return false;
        }
        const uint64_t start = table + index;
        const uint64_t end = table + size;
        uint64_t p = start;
        while (p < end && bytes_[p] != 0) {
            ++p;
        }
        // Reaching the end of the table without a NUL is a failure, so a name never runs on into
        // whatever follows the table.
        if (p == end) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(bytes_.data() + start), p - start);
        return true;
    }

private:
    const std::vector<uint8_t>& bytes_;
};

} // namespace

// Returns a pointer into the symbols vector, valid only while that vector is unchanged, or null
// when no defined symbol has the name. A local symbol (bind 0) is kept only until a non-local one
// turns up; among equals the first wins.
const ElfSymbol* ElfFile::find_symbol(const std::string& name) const {
    const ElfSymbol* found = nullptr;
    for (const ElfSymbol& s : symbols) {
        if (s.name == name && s.section != kShnUndef) {
            if (found == nullptr || (found->bind == 0 && s.bind != 0)) {
                found = &s;
            }
        }
    }
    return found;
}

std::vector<uint8_t> ElfFile::section_bytes(const ElfSection& s) const {
    // Such a section occupies memory but has no bytes in the file, so the result is empty even
    // when its size is not zero.
    if (s.nobits()) {
        return {};
    }
    return {bytes.begin() + s.offset, bytes.begin() + s.offset + s.size};
}

// Takes the bytes by value and moves them into the result, because section offsets stay meaningful
// only together with them. Whatever the result held before is discarded.
bool parse_elf(std::vector<uint8_t> bytes, ElfFile& out, std::string& error) {
    out = ElfFile{};
    out.bytes = std::move(bytes);
    // Made after the move, since it refers to the vector inside the result and not to the
    // parameter.
    const Reader r(out.bytes);
    // The length test must come first: it guards the magic bytes here and the fixed header fields
    // read below, the last of which ends at byte 52.
    if (!r.in_range(0, 52) || out.bytes[0] != 0x7F || out.bytes[1] != 'E' || out.bytes[2] != 'L' ||
        out.bytes[3] != 'F') {
        error = "not an ELF file (bad magic or shorter than an ELF header)";
        return false;
    }
    if (out.bytes[4] != 1) {
        error = "not a 32-bit ELF file";
        return false;
    }
    if (out.bytes[5] != 2) {
        error = "not a big-endian ELF file";
        return false;
    }
    if (r.u16(18) != 8) {
        error = fmt::format("not a MIPS ELF file (machine {})", r.u16(18));
        return false;
    }
    out.entry = r.u32(24);
    const uint32_t shoff = r.u32(32);
    const uint16_t shentsize = r.u16(46);
    const uint16_t shnum = r.u16(48);
    const uint16_t shstrndx = r.u16(50);
    if (shnum == 0) {
        error = "the ELF file has no section headers";
        return false;
    }
    // Entries may be larger than the 40 bytes used here, so the file's own entry size is the
    // stride. With a table at 0x1000 and 40-byte entries, header 2 starts at 0x1050.
    if (shentsize < 40 || !r.in_range(shoff, uint64_t{shentsize} * shnum)) {
        error = fmt::format("section headers at 0x{:X} ({} of {} bytes) lie outside the file of {} bytes",
                            shoff, shnum, shentsize, out.bytes.size());
        return false;
    }
    out.sections.resize(shnum);
    for (uint16_t i = 0; i < shnum; ++i) {
        const uint64_t h = shoff + uint64_t{i} * shentsize;
        ElfSection& s = out.sections[i];
        s.type = r.u32(h + 4);
        s.flags = r.u32(h + 8);
        s.addr = r.u32(h + 12);
        s.offset = r.u32(h + 16);
        s.size = r.u32(h + 20);
        s.link = r.u32(h + 24);
        s.info = r.u32(h + 28);
        s.entsize = r.u32(h + 36);
        // The default is to load where the section runs; the program headers below may change it.
        s.load_address = s.addr;
        // Null sections and those without file contents are exempt, as their offset and size
        // describe no bytes in the file.
        if (s.type != 0 && !s.nobits() && !r.in_range(s.offset, s.size)) {
            error = fmt::format("section {} (offset 0x{:X}, size 0x{:X}) runs past the end of the file", i,
                                s.offset, s.size);
            return false;
        }
    }
    // A section stored apart from its run address lies in a load segment whose physical address says
    // where; the segment holding the section's file bytes tells, since run addresses may be shared.
    const uint32_t phoff = r.u32(28);
    const uint16_t phentsize = r.u16(42);
    const uint16_t phnum = r.u16(44);
    // Program headers are optional: without a usable table, the load addresses simply stay equal
    // to the run addresses.
    if (phnum != 0 && phentsize >= 32 && r.in_range(phoff, uint64_t{phentsize} * phnum)) {
        for (uint16_t k = 0; k < phnum; ++k) {
            const uint64_t h = phoff + uint64_t{k} * phentsize;
            const uint32_t offset = r.u32(h + 4), vaddr = r.u32(h + 8), paddr = r.u32(h + 12);
            const uint32_t filesz = r.u32(h + 16);
            if (r.u32(h) != 1 || paddr == vaddr) { // PT_LOAD
                continue;
            }
            for (ElfSection& s : out.sections) {
                if (!s.nobits() && s.size != 0 && s.offset >= offset &&
                    uint64_t{s.offset} + s.size <= uint64_t{offset} + filesz) {
                    // The section keeps its distance from the start of the segment. For a segment
                    // at file offset 0x1000 with physical address 0x50000, a section at file
                    // offset 0x1200 loads at 0x50200.
                    s.load_address = paddr + (s.offset - offset);
                }
            }
        }
    }
    if (shstrndx >= shnum) {
        error = "the section name table index is out of range";
        return false;
    }
    const ElfSection& names = out.sections[shstrndx];
    for (uint16_t i = 0; i < shnum; ++i) {
        const uint32_t name_index = r.u32(shoff + uint64_t{i} * shentsize);
        if (!r.string_at(names.offset, names.size, name_index, out.sections[i].name)) {
            error = fmt::format("section {} has a name outside the section name table", i);
            return false;
        }
    }

    // Indexed by the section the relocations apply to, not by the section that stores them.
    out.relocations.resize(shnum);
    for (uint16_t i = 0; i < shnum; ++i) {
        const ElfSection& s = out.sections[i];
        // Symbols are read in a pass of their own because a relocation section may come before the
        // symbol table in the file, and the checks below need the finished symbol count.
        if (s.type == kShtSymtab) {
            out.symtab_section = i;
            if (s.link >= shnum) {
                error = "the symbol table names a missing string table";
                return false;
            }
            const ElfSection& strings = out.sections[s.link];
            const uint32_t count = s.size / 16;
            out.symbols.reserve(count);
            for (uint32_t k = 0; k < count; ++k) {
                const uint64_t e = s.offset + uint64_t{k} * 16;
                ElfSymbol sym;
                if (!r.string_at(strings.offset, strings.size, r.u32(e), sym.name)) {
                    error = fmt::format("symbol {} has a name outside its string table", k);
                    return false;
                }
                sym.value = r.u32(e + 4);
                sym.size = r.u32(e + 8);
                // One byte packs both fields: 0x12 gives type 2 (function) and bind 1 (global).
                sym.type = r.u8(e + 12) & 15;
                sym.bind = r.u8(e + 12) >> 4;
                sym.section = r.u16(e + 14);
                out.symbols.push_back(std::move(sym));
            }
        }
    }
    for (uint16_t i = 0; i < shnum; ++i) {
        const ElfSection& s = out.sections[i];
        if (s.type != kShtRel && s.type != kShtRela) {
            continue;
        }
        const uint32_t entry_size = s.type == kShtRel ? 8 : 12;
        if (s.info >= shnum) {
            error = fmt::format("relocation section {} applies to a missing section", s.name);
            return false;
        }
        // Each relocation section names its own symbol table: .rel.dyn names .dynsym, not .symtab.
        if (s.link >= shnum ||
            (out.sections[s.link].type != kShtSymtab && out.sections[s.link].type != kShtDynsym)) {
            error = fmt::format("relocation section {} names no symbol table", s.name);
            return false;
        }
        // Only the kShtSymtab entries were parsed into symbols; for a dynamic table the count
        // comes from its size at 16 bytes an entry.
        const uint32_t table_size = s.link == out.symtab_section ? static_cast<uint32_t>(out.symbols.size())
                                                                 : out.sections[s.link].size / 16;
        for (uint32_t k = 0; k < s.size / entry_size; ++k) {
            const uint64_t e = s.offset + uint64_t{k} * entry_size;
            ElfRelocation rel;
            rel.offset = r.u32(e);
            // The upper 24 bits are the symbol index and the low 8 the type: 0x00000504 is symbol
            // 5, type 4.
            rel.symbol = r.u32(e + 4) >> 8;
            rel.type = static_cast<uint8_t>(r.u32(e + 4));
            rel.symbol_table = s.link;
            // Symbol 0 means no symbol, so it is accepted even when the table is empty.
            if (rel.symbol >= table_size && rel.symbol != 0) {
                error = fmt::format("relocation {} of {} names symbol {} past the symbol table", k, s.name,
                                    rel.symbol);
                return false;
            }
            out.relocations[s.info].push_back(rel);
        }
    }
    return true;
}

bool read_elf_file(const std::string& path, ElfFile& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = fmt::format("cannot open {}", path);
        return false;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!parse_elf(std::move(bytes), out, error)) {
        error = fmt::format("{}: {}", path, error);
        return false;
    }
    return true;
}

// An exact name is looked up first, then each prefix. An empty prefix, which a line holding just
// an asterisk produces, matches every name.
bool ReplacedNames::matches(const std::string& name) const {
    if (names.contains(name)) {
        return true;
    }
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& p) { return name.starts_with(p); });
}

// Adds to the names and prefixes already present without clearing them, so several lists can be
// read into one object.
bool read_replaced_names(const std::string& path, ReplacedNames& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = fmt::format("cannot open {}", path);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) {
            line.resize(hash);
        }
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) {
            continue;
        }
        // Trimming comes after the comment is cut, so that a trailing asterisk is really the last
        // character. The line "  foo*  # note" becomes the prefix "foo".
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        if (line.ends_with('*')) {
            out.prefixes.push_back(line.substr(0, line.size() - 1));
        } else {
            out.names.insert(line);
        }
    }
    return true;
}

// Works in a fixed order: the image and all sections first, then relocations and functions, which
// both need the complete mapping from ELF section indices to context indices.
bool build_context(const ElfFile& elf, const ContextOptions& options, Context& context,
                   std::vector<ContextSectionOrigin>& origins, std::string& error) {
    context = Context{};
    origins.clear();
    std::vector<size_t> loaded; // ELF indices of allocated sections with contents
    for (size_t i = 0; i < elf.sections.size(); ++i) {
        const ElfSection& s = elf.sections[i];
        if (s.alloc() && s.type == 1 && s.size > 0) { // PROGBITS: code and data, not the MIPS ABI notes
            loaded.push_back(i);
        }
    }
    if (loaded.empty()) {
        error = "the ELF file has no allocated sections";
        return false;
    }
    // The lowest load address becomes offset 0 of the image. Sections at 0x80000400 (size 0x100)
    // and 0x80001000 (size 0x200) give an image of 0xE00 bytes, with zeros in the gap. The end is
    // 64-bit so that a section reaching the top of the address space does not wrap.
    uint32_t base = UINT32_MAX;
    uint64_t end = 0;
    for (size_t i : loaded) {
        base = std::min(base, elf.sections[i].load_address);
        end = std::max(end, uint64_t{elf.sections[i].load_address} + elf.sections[i].size);
    }
    if (end - base > 0x20000000ull) {
        error = fmt::format("the allocated sections span 0x{:X} bytes, more than console memory holds",
                            end - base);
        return false;
    }
    context.rom.assign(end - base, 0);
    // Maps an ELF section index to its context index; -1 marks sections that were not loaded.
    std::vector<int> context_index(elf.sections.size(), -1);
    for (size_t i : loaded) {
        const ElfSection& s = elf.sections[i];
        std::copy_n(elf.bytes.begin() + s.offset, s.size, context.rom.begin() + (s.load_address - base));
        Section section;
        section.rom_addr = s.load_address - base;
        section.ram_addr = s.addr;
        section.size = s.size;
        section.name = s.name;
        section.executable = s.exec();
        section.relocatable = false;
        context_index[i] = static_cast<int>(context.sections.size());
        context.sections.push_back(std::move(section));
        // Pushed in step with the context's sections, so entry n tells which ELF section became
        // context section n.
        origins.push_back({i});
    }

    // Relocations, kept in ascending address order for the translator's cursor.
    for (size_t i : loaded) {
        Section& section = context.sections[context_index[i]];
        for (const ElfRelocation& rel : elf.relocations[i]) {
            // A symbol index has meaning only within its own table, and the lookup below uses the
            // parsed one.
            if (rel.symbol_table != elf.symtab_section) {
                continue; // dynamic relocations are the loader's business, not the translator's
            }
            Reloc reloc;
            reloc.address = rel.offset;
            reloc.type = static_cast<RelocType>(rel.type);
            // Stays absolute when the symbol is missing, undefined, reserved or in a section that
            // was not loaded.
            reloc.target_section = kSectionAbsolute;
            if (rel.symbol != 0 && rel.symbol < elf.symbols.size()) {
                const ElfSymbol& sym = elf.symbols[rel.symbol];
                if (sym.section != kShnUndef && sym.section < kShnLoreserve &&
                    sym.section < context_index.size() && context_index[sym.section] >= 0) {
                    reloc.target_section = static_cast<uint16_t>(context_index[sym.section]);
                    // Measured from the run address, as symbol values are: 0x80001040 in a section
                    // at 0x80001000 gives 0x40.
                    reloc.target_section_offset = sym.value - elf.sections[sym.section].addr;
                }
            }
            section.relocs.push_back(reloc);
        }
        // A stable sort keeps relocations that share an address in file order.
        std::stable_sort(section.relocs.begin(), section.relocs.end(),
                         [](const Reloc& a, const Reloc& b) { return a.address < b.address; });
    }

    // Function symbols of executable sections, one function per address of a section (global names
    // win); overlays' sections may share run addresses.
    std::map<std::pair<uint16_t, uint32_t>, const ElfSymbol*> starts;
    for (const ElfSymbol& sym : elf.symbols) {
        // Type 2 is a function. The index tests must precede the section lookup, which they guard.
        if (sym.type != 2 || sym.section == kShnUndef || sym.section >= kShnLoreserve ||
            sym.section >= elf.sections.size() || !elf.sections[sym.section].exec() ||
            context_index[sym.section] < 0) {
            continue;
        }
        // The map orders by section and then address, which the size calculation below relies on
        // to find the following function.
        auto [it, inserted] = starts.emplace(std::pair{sym.section, sym.value}, &sym);
        if (!inserted && it->second->bind == 0 && sym.bind != 0) {
            it->second = &sym;
        }
    }
    for (auto it = starts.begin(); it != starts.end(); ++it) {
        const ElfSymbol& sym = *it->second;
        const ElfSection& es = elf.sections[sym.section];
        const uint32_t section_end = es.addr + es.size;
        if (sym.value % 4 != 0 || sym.value < es.addr || sym.value >= section_end) {
            error = fmt::format("function {} at 0x{:08X} is not a word of its section {}", sym.name,
                                sym.value, es.name);
            return false;
        }
        uint32_t size = sym.size;
        // A symbol without a size extends to the next function in its section, or to the section's
        // end. With starts at 0x80001000 and 0x80001030, the first gets 0x30 bytes.
        if (size == 0) {
            auto next = std::next(it);
            const uint32_t limit =
                next != starts.end() && next->first.first == sym.section && next->first.second < section_end
                    ? next->first.second
                    : section_end;
            size = limit - sym.value;
        }
        if (uint64_t{sym.value} + size > section_end) {
            error = fmt::format("function {} at 0x{:08X} (size 0x{:X}) runs past the end of section {}",
                                sym.name, sym.value, size, es.name);
            return false;
        }
        Function f;
        f.vram = sym.value;
        // Goes from run address to section offset to image offset. For a function at 0x80001040 in
        // a section running at 0x80001000 and loaded at 0x80050000, with base 0x80000000, the
        // result is 0x50040.
        f.rom = sym.value - es.addr + es.load_address - base;
        f.name = sym.name;
        f.section_index = static_cast<uint16_t>(context_index[sym.section]);
        f.replaced = options.replaced.matches(sym.name);
        f.words.resize(size / 4);
        for (size_t k = 0; k < f.words.size(); ++k) {
            const uint8_t* p = context.rom.data() + f.rom + 4 * k;
            // Words are kept as stored (big-endian) in host memory order, as the driver expects.
            uint32_t stored;
            // Copies the bytes without swapping: on a little-endian host, 3C 08 80 00 becomes the
            // value 0x0080083C.
            std::memcpy(&stored, p, 4);
            f.words.set(k, stored);
        }
        context.add_function(std::move(f));
    }
    return true;
}

} // namespace Recompiler::elf
