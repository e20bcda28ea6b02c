/*
 * Moves bytes between an ELF's big-endian sections and console memory, where each 32-bit word is
 * stored with its bytes reversed. Loading and reading back apply the same index swap, so what one
 * writes the other returns in guest order.
 */
#include "mipsrun/elf_loader.h"

#include <fmt/format.h>

#include "runtime/guest_context.h"

namespace mipsrun {

bool load_sections(const Recompiler::elf::ElfFile& elf, uint8_t* rdram, std::string& error) {
    for (const Recompiler::elf::ElfSection& s : elf.sections) {
        // Type 1 is PROGBITS; allocated sections of other types, NOBITS aside, are skipped.
        if (!s.alloc() || s.size == 0 || (s.type != 1 && !s.nobits())) {
            continue;
        }
        // The end is summed in 64 bits so that a section near the top of the address space cannot
        // wrap past the check.
        if (s.addr < recomp::kGuestBase ||
            uint64_t{s.addr} + s.size > recomp::kGuestBase + recomp::kConsoleMemoryCommitted) {
            error = fmt::format("section {} at 0x{:08X} (0x{:X} bytes) is outside console memory", s.name,
                                s.addr, s.size);
            return false;
        }
        const uint32_t offset = s.addr - recomp::kGuestBase;
        for (uint32_t i = 0; i < s.size; ++i) {
            // XOR with 3 mirrors the byte within its word: offsets 0x10 to 0x13 land at 0x13 down
            // to 0x10.
            rdram[(offset + i) ^ 3] = s.nobits() ? 0 : elf.bytes[s.offset + i];
        }
    }
    return true;
}

std::vector<uint8_t> read_guest_bytes(const uint8_t* rdram, uint32_t address, uint32_t size) {
    std::vector<uint8_t> out(size);
    const uint32_t offset = address - recomp::kGuestBase;
    for (uint32_t i = 0; i < size; ++i) {
        out[i] = rdram[(offset + i) ^ 3];
    }
    return out;
}

} // namespace mipsrun
