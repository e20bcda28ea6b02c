#include "renderer/framebuffer/console_memory.h"

#include <cstring>

#include <immintrin.h>

namespace RO64 {

namespace {

void reverseWordsPlain(uint8_t* out, const uint8_t* in, uint64_t words) {
    for (uint64_t i = 0; i < words; ++i) {
        uint32_t word;
        std::memcpy(&word, in + i * 4, 4);
        word = __builtin_bswap32(word);
        std::memcpy(out + i * 4, &word, 4);
    }
}

// Reverses the bytes of each whole word of an aligned run: host word k holds console bytes 4k .. 4k + 3
// in reverse order. Sixteen bytes at a time with a byte shuffle where the processor has one.
__attribute__((target("ssse3"))) void reverseWordsShuffle(uint8_t* out, const uint8_t* in, uint64_t words) {
    const __m128i order = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    uint64_t i = 0;
    for (; i + 4 <= words; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_shuffle_epi8(v, order));
    }
    reverseWordsPlain(out + i * 4, in + i * 4, words - i);
}

void reverseWords(uint8_t* out, const uint8_t* in, uint64_t words) {
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) {
        reverseWordsShuffle(out, in, words);
    } else {
        reverseWordsPlain(out, in, words);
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
