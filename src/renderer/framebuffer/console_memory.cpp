#include "renderer/framebuffer/console_memory.h"

#include <cstring>

namespace RO64 {

namespace {

// Reverses the bytes of each whole word of an aligned run: host word k holds console bytes 4k .. 4k + 3
// in reverse order.
void reverseWords(uint8_t* out, const uint8_t* in, uint64_t words) {
    for (uint64_t i = 0; i < words; ++i) {
        uint32_t word;
        std::memcpy(&word, in + i * 4, 4);
        word = __builtin_bswap32(word);
        std::memcpy(out + i * 4, &word, 4);
    }
}

} // namespace

uint64_t readConsoleBytes(const ConsoleMemory& memory, uint64_t address, uint64_t length, uint8_t* out) {
    const uint64_t inside = memory.clampLength(address, length);
    if (length > inside) {
        std::memset(out + inside, 0, length - inside);
    }
    uint64_t i = 0;
    // Bytes before the first word boundary, then whole words, then the tail: each byte by its address.
    for (; i < inside && ((address + i) & 3) != 0; ++i) {
        out[i] = memory.base[(address + i) ^ 3];
    }
    const uint64_t words = (inside - i) / 4;
    reverseWords(out + i, memory.base + address + i, words);
    i += words * 4;
    for (; i < inside; ++i) {
        out[i] = memory.base[(address + i) ^ 3];
    }
    return inside;
}

uint64_t writeConsoleBytes(const ConsoleMemory& memory, uint64_t address, const uint8_t* bytes,
                           uint64_t length) {
    const uint64_t inside = memory.clampLength(address, length);
    uint64_t i = 0;
    for (; i < inside && ((address + i) & 3) != 0; ++i) {
        memory.base[(address + i) ^ 3] = bytes[i];
    }
    const uint64_t words = (inside - i) / 4;
    reverseWords(memory.base + address + i, bytes + i, words);
    i += words * 4;
    for (; i < inside; ++i) {
        memory.base[(address + i) ^ 3] = bytes[i];
    }
    return inside;
}

} // namespace RO64
