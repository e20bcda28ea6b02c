// Copies of megabytes that nothing reads again soon (a mod's image, its functions' words, its
// relocations): the stores go past the caches, so the destination is not read in first and the data
// the load still works on stays cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace recomp::mods {

// Stores one 16-byte record at `destination`, which must be 16-byte aligned.
inline void stream_store16(void* destination, const void* record) {
    _mm_stream_si128(static_cast<__m128i*>(destination),
                     _mm_loadu_si128(static_cast<const __m128i*>(record)));
}

// Orders the streamed stores before later ones, for the processor and the compiler; called once after
// a run of them.
inline void stream_fence() {
    _mm_sfence();
    asm volatile("" ::: "memory");
}

inline void stream_copy(void* destination, const void* source, size_t bytes) {
    // Below this a plain copy is as fast and leaves the bytes cached for whoever reads them next.
    constexpr size_t kStreamThreshold = 256 * 1024;
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    if (bytes < kStreamThreshold) {
        if (bytes != 0) {
            std::memcpy(out, in, bytes);
        }
        return;
    }
    const size_t head = (16 - reinterpret_cast<uintptr_t>(out) % 16) % 16;
    std::memcpy(out, in, head);
    out += head, in += head, bytes -= head;
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 48), d);
    }
    std::memcpy(out + i, in + i, bytes - i);
    stream_fence();
}

// Four big-endian words to host order in one register: the halves of each word swapped, then the bytes
// of each half.
inline __m128i swap_words(__m128i words) {
    words = _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, 0xB1), 0xB1);
    return _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8));
}

// Copies `count` 32-bit words, byte-swapping each, with plain stores; any alignment.
inline void copy_swapped(void* destination, const void* source, size_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (size_t i = 0; i < count; ++i) {
        uint32_t word;
        std::memcpy(&word, in + 4 * i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(out + 4 * i, &word, 4);
    }
}

// Copies `count` 32-bit words, byte-swapping each, with stores past the caches; `destination` must be
// 16-byte aligned. The caller fences once its copies are done.
inline void stream_copy_swapped(void* destination, const void* source, size_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    size_t i = 0;
    for (; i + 16 <= 4 * count; i += 16) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), swap_words(words));
    }
    copy_swapped(out + i, in + i, count - i / 4);
}

} // namespace recomp::mods
