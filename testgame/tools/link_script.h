// The test game's memory layout, made from its list of fixed addresses (game/fixed.txt).
//
//   0x80000400  boot code (the entry), then listed routines below 0x80001A00
//   0x80001A00  ordinary code, read-only data and data, up to 0x800136E4 or the first listed address
//               above 0x80001A00, whichever is lower (a routine listed there sits past the ordinary code)
//   0x800136E4  listed routines and reserved game words, up to the end of the boot megabyte
//   0x80100400  the segment past the boot megabyte: listed routines and words, loaded by the game
//   0x80140000  zero-initialised data
//
// Every listed routine gets an output section of its own at its address, fed by the input section
// ".fixed.<ADDRESS>" (8 upper-case hex digits), with linker checks that the section holds the listed
// symbol at that address and ends before the next listed address (or the region's end). Each reserved
// word becomes an absolute symbol. An input section ".fixed.*" the list does not name fails the link.
#pragma once

#include <cstdint>
#include <string>

#include "elf/fixed_list.h"

namespace testgame {

inline constexpr uint32_t kBootStart = 0x80000400;
inline constexpr uint32_t kOrdinaryStart = 0x80001A00;
inline constexpr uint32_t kOrdinaryEnd = 0x800136E4;
inline constexpr uint32_t kSegmentStart = 0x80100400;
inline constexpr uint32_t kBssStart = 0x80140000;
inline constexpr uint32_t kBssLimit = 0x80200000; // the frame buffers start here

// The region checks of the layout above; false with `error` naming the entry and its line.
bool check_layout(const Recompiler::elf::FixedList& list, std::string& error);

// The linker script for a list that passed check_layout.
std::string make_link_script(const Recompiler::elf::FixedList& list, const std::string& list_name);

// A C++ header listing the routines (address, name) for the host side.
std::string make_routine_header(const Recompiler::elf::FixedList& list);

} // namespace testgame
