// Puts an ELF's allocated sections into console memory at their guest addresses and reads data
// symbols back out in the console's byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "elf/elf_file.h"

namespace mipsrun {

// Copies every allocated PROGBITS section and zeroes every NOBITS one; false with a message when a
// section lies outside the committed console memory.
bool load_sections(const Recompiler::elf::ElfFile& elf, uint8_t* rdram, std::string& error);

// The bytes at [address, address + size) as the console sees them (big-endian order).
std::vector<uint8_t> read_guest_bytes(const uint8_t* rdram, uint32_t address, uint32_t size);

} // namespace mipsrun
