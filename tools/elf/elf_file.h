// The ELF front end: reads a big-endian 32-bit MIPS ELF (as Debian's gcc-mips-linux-gnu links it,
// with --emit-relocs for the relocation sections) and fills a recompiler context from it.
//
// Every offset and size in the file is checked before it is used; a malformed or truncated file is
// a clear error naming what is wrong, never a wild read.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "recompiler/context.h"

namespace Recompiler::elf {

struct ElfSection {
    std::string name;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t addr = 0;
    // Where the section's bytes are stored (its load segment's physical address); `addr` unless the
    // link placed it apart from where it runs, as an overlay's code is.
    uint32_t load_address = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    uint32_t entsize = 0;

    bool alloc() const { return flags & 2u; }
    bool exec() const { return flags & 4u; }
    bool nobits() const { return type == 8; }
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t type = 0; // 1 object, 2 function
    uint8_t bind = 0; // 0 local, 1 global, 2 weak
    uint16_t section = 0;
};

struct ElfRelocation {
    uint32_t offset = 0; // guest address (executables) of the patched place
    uint32_t symbol = 0; // index into the symbol table named by `symbol_table`
    uint8_t type = 0;
    uint32_t symbol_table = 0; // section index of that table (the static one, or e.g. .dynsym)
};

struct ElfFile {
    std::vector<uint8_t> bytes;
    uint32_t entry = 0;
    std::vector<ElfSection> sections;
    std::vector<ElfSymbol> symbols; // the static symbol table (.symtab)
    uint32_t symtab_section = 0;    // its section index, 0 when the file has none
    // Relocations of each section, indexed like `sections` (empty when it has none). Only those whose
    // `symbol_table` is `symtab_section` index `symbols`; the others (dynamic ones) name their own table.
    std::vector<std::vector<ElfRelocation>> relocations;

    const ElfSymbol* find_symbol(const std::string& name) const;
    // The bytes of an allocated section (empty for NOBITS).
    std::vector<uint8_t> section_bytes(const ElfSection& section) const;
};

// Parses the file; false with `error` set when it is not a well-formed big-endian MIPS ELF32.
bool parse_elf(std::vector<uint8_t> bytes, ElfFile& out, std::string& error);
bool read_elf_file(const std::string& path, ElfFile& out, std::string& error);

// Names of functions the runtime stands host code in for; calls to them go through the function map.
// A name ending in '*' is a prefix.
struct ReplacedNames {
    std::set<std::string> names;
    std::vector<std::string> prefixes;
    bool matches(const std::string& name) const;
};
// Reads one name per line; '#' starts a comment; blank lines are skipped.
bool read_replaced_names(const std::string& path, ReplacedNames& out, std::string& error);

struct ContextOptions {
    ReplacedNames replaced;
};

// Where each context section came from.
struct ContextSectionOrigin {
    size_t elf_section = 0;
};

// Fills `context`: every allocated PROGBITS section becomes a section (non-relocatable, rom offset =
// load address - lowest load address), the image holds their bytes, functions come from the function symbols
// of executable sections (sized by their symbol, or up to the next function when the size is 0).
bool build_context(const ElfFile& elf, const ContextOptions& options, Context& context,
                   std::vector<ContextSectionOrigin>& origins, std::string& error);

} // namespace Recompiler::elf
