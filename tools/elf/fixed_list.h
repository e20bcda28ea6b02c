// A list of routines and data words that sit at fixed guest addresses (the test game's fixed.txt).
//
// One entry per line; '#' starts a comment:
//   0xADDRESS NAME             a routine: the function symbol NAME starts at ADDRESS
//   word 0xADDRESS SIZE NAME   SIZE bytes of game data at ADDRESS that nothing else may occupy
//
// Parsing checks what holds for any such list: well-formed lines, word-aligned routines, names that are
// C identifiers, no name or address twice and no entry inside a word's bytes. Where the entries may lie
// is the business of whoever lays the image out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "elf/elf_file.h"

namespace Recompiler::elf {

struct FixedRoutine {
    uint32_t address = 0;
    std::string name;
    int line = 0;
};

struct FixedWord {
    uint32_t address = 0;
    uint32_t size = 0;
    std::string name;
    int line = 0;
};

struct FixedList {
    std::vector<FixedRoutine> routines; // ascending by address
    std::vector<FixedWord> words;       // ascending by address
};

// False with `error` ("line N: ...") when a line is malformed or the entries collide.
bool parse_fixed_list(std::string_view text, FixedList& out, std::string& error);
// The same for a file; the error starts with the path.
bool read_fixed_list(const std::string& path, FixedList& out, std::string& error);

// Reads the list at `path`, checks that every routine is a function symbol of `elf` at its address, and
// adds the routines' names to `replaced`, so calls to them go through the function map.
bool add_fixed_routines(const ElfFile& elf, const std::string& path, ReplacedNames& replaced,
                        std::string& error);

} // namespace Recompiler::elf
