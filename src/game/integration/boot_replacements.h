// Host functions in place of the game's boot function, its code-segment loader and its two cartridge
// read routines. They read the flat game image through the runtime's image services and keep the
// function map in step with what is loaded. They sit in the section table at the addresses of the
// functions they replace.
#pragma once

#include <cstdint>
#include <span>

#include "game/integration/system_stubs.h"
#include "runtime/guest_context.h"

namespace velto {

void boot_entry_replacement(uint8_t* rdram, GuestCpuContext* ctx);   // 0x80000450
void segment_load_replacement(uint8_t* rdram, GuestCpuContext* ctx); // 0x80019EC0
void rom_dma_read(uint8_t* rdram, GuestCpuContext* ctx);             // 0x80012F78
void pio_read_replacement(uint8_t* rdram, GuestCpuContext* ctx);     // 0x8001E210

// The four, with the addresses they take in the section table.
std::span<const AddressedFunction> boot_replacements();

} // namespace velto
