#include "renderer/textures/texel_value_set.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace RO64 {

namespace {

// Flagged bytes are checked for every palette index in use after this many of them: past that
// point tracking can find nothing new.
constexpr size_t kFullCheckBytes = 128;

// Bit i set when byte i of the 8 flag bytes (each 0 or 1) at `flags` is set.
uint32_t byteFlags(const uint8_t* flags) {
    uint64_t word;
    std::memcpy(&word, flags, 8);
    return uint32_t((word * 0x0102040810204080ull) >> 56);
}

// Every nibble found in the values (bit v of word v / 64), high or low.
uint64_t nibblesOf(const uint64_t values[4]) {
    uint64_t lowNibbles = 0, highNibbles = 0;
    for (uint32_t high = 0; high < 16; high++) {
        const uint64_t lows = (values[high / 4] >> (high % 4 * 16)) & 0xffff;
        lowNibbles |= lows;
        highNibbles |= uint64_t(lows != 0) << high;
    }
    return lowNibbles | highNibbles;
}

bool everyIndexIn(const uint64_t values[4], bool fourBit) {
    if (fourBit) {
        return nibblesOf(values) == 0xffff;
    }
    return (values[0] & values[1] & values[2] & values[3]) == ~uint64_t(0);
}

#if defined(__x86_64__)
#define AVX2_TARGET gnu::target("avx2,bmi,popcnt")

// The set of the values of the bytes at[i] for each bit i of `positions` (not 0): bit v - 64k of
// word k, a shift by 64 or more giving 0.
[[AVX2_TARGET, gnu::always_inline]] inline __m256i valuesAt(const uint8_t* at, uint32_t positions) {
    const __m256i one = _mm256_set1_epi64x(1), words = _mm256_setr_epi64x(0, 64, 128, 192);
    __m256i added = _mm256_setzero_si256();
    do {
        const __m256i value = _mm256_set1_epi64x(at[__builtin_ctz(positions)]);
        added = _mm256_or_si256(added, _mm256_sllv_epi64(one, _mm256_sub_epi64(value, words)));
        positions &= positions - 1;
    } while (positions != 0);
    return added;
}

// The set of the values of at[0, 32), 4 bytes at a time.
[[AVX2_TARGET, gnu::always_inline]] inline __m256i valuesOf(const uint8_t* at) {
    const __m256i one = _mm256_set1_epi64x(1), step = _mm256_set1_epi64x(64);
    __m256i word0 = _mm256_setzero_si256(), word1 = word0, word2 = word0, word3 = word0;
    // One group per turn keeps the four words in registers.
#pragma GCC unroll 1
    for (uint32_t quad = 0; quad < 8; quad++) {
        int32_t four;
        std::memcpy(&four, at + quad * 4, 4);
        __m256i count = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four));
        word0 = _mm256_or_si256(word0, _mm256_sllv_epi64(one, count));
        count = _mm256_sub_epi64(count, step);
        word1 = _mm256_or_si256(word1, _mm256_sllv_epi64(one, count));
        count = _mm256_sub_epi64(count, step);
        word2 = _mm256_or_si256(word2, _mm256_sllv_epi64(one, count));
        count = _mm256_sub_epi64(count, step);
        word3 = _mm256_or_si256(word3, _mm256_sllv_epi64(one, count));
    }
    // Word k of the set is the OR of the four lanes of wordk.
    const __m256i words01 =
        _mm256_or_si256(_mm256_unpacklo_epi64(word0, word1), _mm256_unpackhi_epi64(word0, word1));
    const __m256i words23 =
        _mm256_or_si256(_mm256_unpacklo_epi64(word2, word3), _mm256_unpackhi_epi64(word2, word3));
    return _mm256_or_si256(_mm256_permute2x128_si256(words01, words23, 0x20),
                           _mm256_permute2x128_si256(words01, words23, 0x31));
}

// Adds the values of bytes[0, length), length >= 32, to `set` (bit v of word v / 64). Each 32
// bytes are looked up in the set first; only when one is missing are their values added, and there
// are at most 256 new values, so past the first few hundred texels nearly every lookup finds all of
// them. True once the set holds every palette index.
[[AVX2_TARGET, gnu::noinline]] bool addGroups32(const uint8_t* bytes, size_t length, uint64_t set[4],
                                                bool fourBit) {
    const __m256i bitOf = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2,
                                           4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i low3 = _mm256_set1_epi8(7), low4 = _mm256_set1_epi8(15);
    __m256i all = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(set));
    // The set's bytes for values 0-127 and 128-255, in both 16-byte lanes for byte lookups.
    __m256i lowHalf = _mm256_permute2x128_si256(all, all, 0x00);
    __m256i highHalf = _mm256_permute2x128_si256(all, all, 0x11);
    bool complete = false;
    for (size_t offset = 0; offset < length;) {
        // The last 32 bytes end at the end of the run: values seen twice change nothing.
        const uint8_t* at = bytes + std::min(offset, length - 32);
        offset += 32;
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        // Set byte v / 8 (bit 7 of v picks the half), then bit v % 8 of it.
        const __m256i index = _mm256_and_si256(_mm256_srli_epi16(values, 3), low4);
        const __m256i byte = _mm256_blendv_epi8(_mm256_shuffle_epi8(lowHalf, index),
                                                _mm256_shuffle_epi8(highHalf, index), values);
        const __m256i bit = _mm256_shuffle_epi8(bitOf, _mm256_and_si256(values, low3));
        if (_mm256_testc_si256(byte, bit)) {
            continue;
        }
        // Only a byte unlike the one before it can bring a new value. Smooth texels have few such
        // bytes, and their values are added one by one, without waiting for the lookup.
        const __m256i before =
            _mm256_alignr_epi8(values, _mm256_permute2x128_si256(values, values, 0x08), 15);
        const uint32_t changes = ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(values, before))) | 1;
        all = _mm256_or_si256(all, __builtin_popcount(changes) <= 8 ? valuesAt(at, changes) : valuesOf(at));
        lowHalf = _mm256_permute2x128_si256(all, all, 0x00);
        highHalf = _mm256_permute2x128_si256(all, all, 0x11);
        if (fourBit) {
            uint64_t seen[4];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(seen), all);
            complete = everyIndexIn(seen, true);
        } else {
            complete = _mm256_testc_si256(all, _mm256_set1_epi8(-1));
        }
        if (complete) {
            break;
        }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(set), all);
    return complete;
}

#undef AVX2_TARGET

// The same for length >= 16, 16 bytes at a time: the values of a group that misses are added one by
// one, those of the bytes unlike the byte before them.
[[gnu::target("sse4.1"), gnu::noinline]] bool addGroups16(const uint8_t* bytes, size_t length,
                                                          uint64_t set[4], bool fourBit) {
    const __m128i bitOf = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i low3 = _mm_set1_epi8(7), low4 = _mm_set1_epi8(15);
    // The four words of the set stay in registers: value v sets bit v % 64 of word v / 64.
    uint64_t word0 = set[0], word1 = set[1], word2 = set[2], word3 = set[3];
    __m128i lowHalf = _mm_set_epi64x(int64_t(word1), int64_t(word0));
    __m128i highHalf = _mm_set_epi64x(int64_t(word3), int64_t(word2));
    bool complete = false;
    for (size_t offset = 0; offset < length;) {
        const uint8_t* at = bytes + std::min(offset, length - 16);
        offset += 16;
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i index = _mm_and_si128(_mm_srli_epi16(values, 3), low4);
        const __m128i byte =
            _mm_blendv_epi8(_mm_shuffle_epi8(lowHalf, index), _mm_shuffle_epi8(highHalf, index), values);
        if (_mm_testc_si128(byte, _mm_shuffle_epi8(bitOf, _mm_and_si128(values, low3)))) {
            continue;
        }
        uint32_t changes =
            (~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(values, _mm_slli_si128(values, 1)))) | 1) & 0xffff;
        do {
            const uint32_t value = at[__builtin_ctz(changes)];
            const uint64_t bit = uint64_t(1) << (value % 64);
            word0 |= value < 64 ? bit : 0;
            word1 |= value / 64 == 1 ? bit : 0;
            word2 |= value / 64 == 2 ? bit : 0;
            word3 |= value >= 192 ? bit : 0;
            changes &= changes - 1;
        } while (changes != 0);
        lowHalf = _mm_set_epi64x(int64_t(word1), int64_t(word0));
        highHalf = _mm_set_epi64x(int64_t(word3), int64_t(word2));
        const uint64_t words[4] = {word0, word1, word2, word3};
        complete = everyIndexIn(words, fourBit);
        if (complete) {
            break;
        }
    }
    set[0] = word0;
    set[1] = word1;
    set[2] = word2;
    set[3] = word3;
    return complete;
}
#endif

} // namespace

TexelSearch TexelValueSet::fastestSearch() {
#if defined(__x86_64__)
    static const TexelSearch fastest =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt")
            ? TexelSearch::Groups32
        : __builtin_cpu_supports("sse4.1") ? TexelSearch::Groups16
                                           : TexelSearch::Flags;
    return fastest;
#else
    return TexelSearch::Flags;
#endif
}

bool TexelValueSet::add(const uint8_t* bytes, size_t length) {
#if defined(__x86_64__)
    if (search_ == TexelSearch::Groups32 && length >= 32) {
        return addGroups32(bytes, length, grouped_, fourBit_);
    }
    if (search_ != TexelSearch::Flags && length >= 16) {
        return addGroups16(bytes, length, grouped_, fourBit_);
    }
#endif
    return addByFlags(bytes, length);
}

// One flag byte per value; eight values per 8-byte read.
bool TexelValueSet::addByFlags(const uint8_t* bytes, size_t length) {
    if (!flagsUsed_) {
        std::memset(flags_, 0, sizeof(flags_));
        flagsUsed_ = true;
    }
    while (length > 0) {
        const size_t chunk = std::min(length, kFullCheckBytes - sinceFullCheck_ % kFullCheckBytes);
        size_t i = 0;
        for (; i + 8 <= chunk; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            for (uint32_t shift = 0; shift < 64; shift += 8) {
                flags_[(word >> shift) & 0xff] = 1;
            }
        }
        for (; i < chunk; i++) {
            flags_[bytes[i]] = 1;
        }
        bytes += chunk;
        length -= chunk;
        sinceFullCheck_ += chunk;
        if (sinceFullCheck_ % kFullCheckBytes == 0) {
            uint64_t found[4];
            values(found);
            if (everyIndexIn(found, fourBit_)) {
                return true;
            }
        }
    }
    return false;
}

void TexelValueSet::values(uint64_t out[4]) const {
    std::memcpy(out, grouped_, sizeof(grouped_));
    if (!flagsUsed_) {
        return;
    }
    for (uint32_t word = 0; word < 32; word++) {
        out[word / 8] |= uint64_t(byteFlags(flags_ + word * 8)) << (word % 8 * 8);
    }
}

void TexelValueSet::indices(uint64_t out[4]) const {
    values(out);
    if (fourBit_) {
        out[0] = nibblesOf(out);
        out[1] = out[2] = out[3] = 0;
    }
}

} // namespace RO64
