// Reading and writing the console's memory by byte address.
//
// Console memory holds 32-bit words in host byte order, so the console's byte at address a lies at host
// offset a ^ 3. Framebuffer rows travel to and from the GPU as the console's byte stream (the byte at the
// row's first address first). Every byte is mapped by its own absolute address, so copies that start at
// an address that is not a multiple of 4, or whose length is not, land exactly where the console puts
// them. Every access is bounded by the committed size of console memory: bytes outside it read as zero
// and are never written.
#pragma once

#include <cstdint>

namespace RO64 {

struct ConsoleMemory {
    uint8_t* base = nullptr;
    uint64_t size = 0; // committed bytes, a multiple of 4

    bool contains(uint64_t address, uint64_t length) const {
        return address <= size && length <= size - address;
    }
    // The number of bytes of [address, address + length) that lie inside the memory.
    uint64_t clampLength(uint64_t address, uint64_t length) const {
        if (address >= size) {
            return 0;
        }
        return length < size - address ? length : size - address;
    }
};

// Copies `length` console bytes starting at `address` into `out` in console order. Bytes past the end of
// memory read as 0. Returns how many bytes came from memory.
uint64_t readConsoleBytes(const ConsoleMemory& memory, uint64_t address, uint64_t length, uint8_t* out);

// Writes `length` bytes in console order starting at `address`. Bytes past the end of memory are dropped.
// Returns how many were written.
uint64_t writeConsoleBytes(const ConsoleMemory& memory, uint64_t address, const uint8_t* bytes,
                           uint64_t length);

} // namespace RO64
