// A mod's symbol file ("mod_syms.bin") and code file ("mod_binary.bin") into a recompiler context:
// sections with their functions and relocations, dependencies, imports, dependency events, replacements,
// exports, callbacks, events and hooks. Diagnostics of a rejected body go to standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

#include "recompiler/context.h"

namespace recomp::mods {

enum class SymbolFileResult {
    Good = 0,
    WrongMagic = 1,
    WrongVersion = 2,
    BodyInvalid = 3,
    CodeOutsideBinary = 4,
};

// Image address of every base-game section -> its section index.
using SectionVromMap = std::unordered_map<uint32_t, uint16_t>;

// A loader's placement of the sections in console memory, so that the words that 32-bit relocations
// into the mod's own sections name are adjusted as those relocations are read, not in a second pass.
struct WordRelocation {
    // Called once every section header was read, before any function or relocation is: places the
    // sections and fills, per section, the host address of its placed bytes (words in host order), or
    // null where its words are not to be relocated, and the amount its addresses move by. False when
    // the sections cannot be placed; then nothing is relocated.
    std::function<bool(const Recompiler::Context& sections, std::vector<uint8_t*>& placed,
                       std::vector<uint32_t>& deltas)>
        place;
    bool placed = false;       // place was called and succeeded
    bool word_outside = false; // a relocation named a word not aligned or not inside its placed section
};

// Where a section comes from in the code file and where it goes, as its header in the symbol file says.
struct SectionExtent {
    uint32_t rom_addr = 0, ram_addr = 0, size = 0, bss_size = 0;
    bool fixed_address = false;
};
// The sections' extents from the symbol file's section headers alone, without checking anything else:
// false when the file is no version-1 symbol file or its section headers do not fit it.
bool read_section_extents(std::span<const uint8_t> symbols, std::vector<SectionExtent>& extents);

// Fills `context` (emptied first, and left empty on any failure). The code file becomes the context's
// `rom`, in which every function views its words. With `relocation`, relocates the placed words as well.
SymbolFileResult parse_mod_symbol_file(std::span<const uint8_t> symbols, std::vector<uint8_t> binary,
                                       const SectionVromMap& sections_by_vrom, Recompiler::Context& context,
                                       WordRelocation* relocation = nullptr);
// The version-1 body reader; it reads the whole file, header included.
bool parse_mod_symbols(std::span<const uint8_t> symbols, const SectionVromMap& sections_by_vrom,
                       Recompiler::Context& context);

// Checks that the instruction decoder reports exactly the pseudo-instructions mod code is translated
// with (b and negu; not beqz, bnez, move, not or bal). Called once before mods are scanned; false, after a
// message, when the decoder disagrees.
bool configure_instruction_decoder();

} // namespace recomp::mods
