#include "renderer/textures/texture_hash.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace RO64 {

namespace {

// Feeds the hash without copying what need not be copied: runs that continue the previous one in
// TMEM join it, long runs go to the streaming state straight from TMEM, and short ones (rows of a
// strided tile, palette entries, the parameters) are gathered in a stack buffer. The digest equals
// that of every run streamed one by one, since XXH3 depends only on the concatenated bytes; when
// nothing needed streaming the buffer is hashed in one call.
class TmemHasher {
public:
    TmemHasher(const uint8_t* tmem, bool trackPalette, bool fourBit)
        : tmem_(tmem), trackPalette_(trackPalette), fourBit_(fourBit) {
        if (trackPalette_) {
            std::memset(seenSet_, 0, sizeof(seenSet_));
        }
    }

    // Feeds TMEM[offset, offset + length), cut at the end of TMEM.
    [[gnu::always_inline]] void feed(uint64_t offset, uint64_t length) {
        if (offset >= kTmemSize) {
            return;
        }
        length = std::min<uint64_t>(length, kTmemSize - offset);
        if (length == 0) {
            return;
        }
        if (trackPalette_) {
            markSeen(tmem_ + offset, size_t(length));
        }
        if (runEnd_ == offset && runEnd_ != runStart_) {
            runEnd_ += length;
            return;
        }
        flushRun();
        runStart_ = offset;
        runEnd_ = offset + length;
    }

    // Rows of a strided tile that lie whole inside TMEM, none continuing the one before: `count` rows
    // of `length` bytes, the first at `offset`, `stride` apart. False, with nothing fed, when they do
    // not all fit the buffer as short runs; the caller then feeds them one by one.
    bool feedRows(uint64_t offset, uint64_t stride, size_t length, uint32_t count) {
        const size_t pieces = (length + 31) / 32;
        const uint64_t lastRow = offset + (uint64_t(count) - 1) * stride;
        if (count == 0 || length >= kDirectRun || stride <= length || lastRow + pieces * 32 > kTmemSize ||
            filled_ + uint64_t(count) * length > kBufferSize) {
            return false;
        }
        flushRun();
        const uint8_t* in = tmem_ + offset;
        uint8_t* out = buffer_ + filled_;
        for (uint32_t row = 0; row < count; row++) {
            if (trackPalette_) {
                markSeen(in, length);
            }
            // Whole 32-byte pieces: the copy may run on past the row, into TMEM and buffer bytes
            // that are overwritten or never hashed.
            for (size_t piece = 0; piece < pieces; piece++) {
                std::memcpy(out + piece * 32, in + piece * 32, 32);
            }
            in += stride;
            out += length;
        }
        filled_ = size_t(out - buffer_);
        return true;
    }

    // Palette indices found in the texels fed so far: bits 0 to 15 of word 0 for 4-bit textures,
    // else index i at bit i % 64 of word i / 64.
    // Tracking ends here: palette entries fed later mark nothing.
    void usedIndices(uint64_t used[4]) {
        trackPalette_ = false;
        uint64_t bytes[4];
        seenBytes(bytes);
        if (fourBit_) {
            used[0] = nibblesOf(bytes);
            used[1] = used[2] = used[3] = 0;
            return;
        }
        std::memcpy(used, bytes, sizeof(bytes));
    }

    // The hash of everything fed and then `size` more bytes from outside TMEM (at most 64).
    uint64_t digest(const uint8_t* last, size_t size) {
        flushRun();
        if (!streaming_) {
            std::memcpy(buffer_ + filled_, last, size);
            return XXH3_64bits(buffer_, filled_ + size);
        }
        if (filled_ > 0) {
            XXH3_64bits_update(&state_, buffer_, filled_);
        }
        XXH3_64bits_update(&state_, last, size);
        return XXH3_64bits_digest(&state_);
    }

private:
    // Runs shorter than this are gathered, longer ones streamed from TMEM.
    static constexpr size_t kDirectRun = 256;
    static constexpr size_t kBufferSize = kTmemSize;
    // Short runs, and every run where the wide path is missing, mark one flag byte per byte value;
    // every byte value seen is checked for after this many of their bytes: past the point where
    // every palette index is in use, tracking can find nothing new.
    static constexpr size_t kFullCheckBytes = 128;
#if defined(__x86_64__)
    // Runs at least this long are looked up 32 bytes at a time in the set of values seen so far.
    static constexpr size_t kWideRun = 32;
#endif

    // Bit i set when byte i of the 8 flag bytes (each 0 or 1) at `flags` is set.
    static uint32_t byteFlags(const uint8_t* flags) {
        uint64_t word;
        std::memcpy(&word, flags, 8);
        return uint32_t((word * 0x0102040810204080ull) >> 56);
    }

    // For 4-bit textures: every nibble found in a seen byte (bit v of word v / 64), high or low.
    static uint64_t nibblesOf(const uint64_t bytes[4]) {
        uint64_t lowNibbles = 0, highNibbles = 0;
        for (uint32_t high = 0; high < 16; high++) {
            const uint64_t lows = (bytes[high / 4] >> (high % 4 * 16)) & 0xffff;
            lowNibbles |= lows;
            highNibbles |= uint64_t(lows != 0) << high;
        }
        return lowNibbles | highNibbles;
    }

    static bool everyIndexIn(const uint64_t bytes[4], bool fourBit) {
        if (fourBit) {
            return nibblesOf(bytes) == 0xffff;
        }
        return (bytes[0] & bytes[1] & bytes[2] & bytes[3]) == ~uint64_t(0);
    }

    // Every byte value seen, by either path: bit v of word v / 64.
    void seenBytes(uint64_t bytes[4]) const {
        std::memcpy(bytes, seenSet_, sizeof(seenSet_));
        if (!flagsUsed_) {
            return;
        }
        for (uint32_t word = 0; word < 32; word++) {
            bytes[word / 8] |= uint64_t(byteFlags(seen_ + word * 8)) << (word % 8 * 8);
        }
    }

    [[gnu::noinline]] void markSeen(const uint8_t* bytes, size_t length) {
#if defined(__x86_64__)
        static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                 __builtin_cpu_supports("popcnt");
        if (wide && length >= kWideRun) {
            if (markSeenWide(bytes, length, seenSet_, fourBit_)) {
                trackPalette_ = false;
            }
            return;
        }
#endif
        markSeenFlags(bytes, length);
    }

    // One flag byte per byte value; eight values per 8-byte read.
    void markSeenFlags(const uint8_t* bytes, size_t length) {
        if (!flagsUsed_) {
            std::memset(seen_, 0, sizeof(seen_));
            flagsUsed_ = true;
        }
        while (length > 0) {
            const size_t chunk = std::min(length, kFullCheckBytes - sinceFullCheck_ % kFullCheckBytes);
            size_t i = 0;
            for (; i + 8 <= chunk; i += 8) {
                uint64_t word;
                std::memcpy(&word, bytes + i, 8);
                for (uint32_t shift = 0; shift < 64; shift += 8) {
                    seen_[(word >> shift) & 0xff] = 1;
                }
            }
            for (; i < chunk; i++) {
                seen_[bytes[i]] = 1;
            }
            bytes += chunk;
            length -= chunk;
            sinceFullCheck_ += chunk;
            if (sinceFullCheck_ % kFullCheckBytes == 0) {
                uint64_t seen[4];
                seenBytes(seen);
                if (everyIndexIn(seen, fourBit_)) {
                    trackPalette_ = false;
                    return;
                }
            }
        }
    }

#if defined(__x86_64__)
    // Adds the values of bytes[0, length), length >= 32, to `set` (bit v of word v / 64). Each 32
    // bytes are looked up in the set first; only when one is missing are their values added, and
    // there are at most 256 new values, so past the first few hundred texels nearly every lookup
    // finds all of them. True once the set holds every palette index.
    [[gnu::target("avx2,bmi,popcnt"), gnu::noinline]] static bool
    markSeenWide(const uint8_t* bytes, size_t length, uint64_t set[4], bool fourBit) {
        const __m256i bitOf = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1,
                                               2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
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
            // Only a byte unlike the one before it can bring a new value. Smooth texels have few
            // such bytes, and their values are added one by one, without waiting for the lookup.
            const __m256i before =
                _mm256_alignr_epi8(values, _mm256_permute2x128_si256(values, values, 0x08), 15);
            uint32_t changes = ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(values, before))) | 1;
            all =
                _mm256_or_si256(all, __builtin_popcount(changes) <= 8 ? valuesAt(at, changes) : valuesOf(at));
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

    // The set of the values of the bytes at[i] for each bit i of `positions` (not 0): bit v - 64k
    // of word k, a shift by 64 or more giving 0.
    [[gnu::target("avx2,bmi,popcnt"), gnu::always_inline]] static inline __m256i
    valuesAt(const uint8_t* at, uint32_t positions) {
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
    [[gnu::target("avx2,bmi,popcnt"), gnu::always_inline]] static inline __m256i valuesOf(const uint8_t* at) {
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
#endif

    // Hands the pending TMEM run on.
    [[gnu::always_inline]] void flushRun() {
        const size_t length = size_t(runEnd_ - runStart_);
        if (length == 0) {
            return;
        }
        if (length >= kDirectRun) {
            if (filled_ > 0) {
                stream(buffer_, filled_);
                filled_ = 0;
            }
            stream(tmem_ + runStart_, length);
        } else {
            gather(runStart_, length);
        }
        runStart_ = runEnd_ = 0;
    }

    // Copies TMEM[offset, offset + length) to the buffer.
    [[gnu::always_inline]] void gather(uint64_t offset, size_t length) {
        const uint8_t* bytes = tmem_ + offset;
        if (filled_ + length <= kBufferSize && offset + ((length + 15) & ~size_t(15)) <= kTmemSize) {
            // Whole 16-byte pieces: the copy may run on past the run, into TMEM and buffer bytes
            // that are overwritten or never hashed.
            for (size_t i = 0; i < length; i += 16) {
                std::memcpy(buffer_ + filled_ + i, bytes + i, 16);
            }
            filled_ += length;
        } else {
            append(bytes, length);
        }
    }

    [[gnu::noinline]] void stream(const uint8_t* bytes, size_t length) {
        if (!streaming_) {
            XXH3_64bits_reset(&state_);
            streaming_ = true;
        }
        XXH3_64bits_update(&state_, bytes, length);
    }

    [[gnu::noinline]] void append(const uint8_t* bytes, size_t length) {
        if (filled_ + length > kBufferSize) {
            stream(buffer_, filled_);
            filled_ = 0;
            if (length > kBufferSize) {
                stream(bytes, length);
                return;
            }
        }
        std::memcpy(buffer_ + filled_, bytes, length);
        filled_ += length;
    }

    const uint8_t* tmem_;
    bool trackPalette_;
    bool fourBit_;
    bool streaming_ = false;
    bool flagsUsed_ = false;
    uint64_t runStart_ = 0;
    uint64_t runEnd_ = 0;
    size_t sinceFullCheck_ = 0;
    size_t filled_ = 0;
    alignas(16) uint8_t seen_[256];
    alignas(64) uint8_t buffer_[kBufferSize + 64]; // room for the last bytes and whole-piece copies
    uint64_t seenSet_[4];
    XXH3_state_t state_;
};

struct Layout {
    uint32_t areaSize;
    uint32_t version;
};

// One span of texels inside an area of `areaSize` bytes starting at `base`, wrapping once at its end.
[[gnu::always_inline]] inline void hashSpan(TmemHasher& hasher, const Layout& layout, uint64_t offset,
                                            uint64_t base, uint64_t length, bool odd) {
    if (offset + length > layout.areaSize) {
        uint64_t head = layout.areaSize - offset;
        hasher.feed(base + offset, head);
        length = std::min(length - head, offset);
        offset = 0;
    }
    if (!odd || layout.version < 4) {
        hasher.feed(base + offset, length);
        return;
    }
    // Odd rows hold each 8-byte word with its 4-byte halves swapped.
    uint64_t whole = length & ~uint64_t(7);
    if (whole > 0) {
        hasher.feed(base + offset, whole);
        offset += whole;
    }
    uint64_t rest = length - whole;
    if (rest > 4) {
        hasher.feed(base + offset, rest - 4);
        hasher.feed(base + offset + 4, 4);
    } else if (rest > 0) {
        hasher.feed(base + offset + 4, rest);
    }
}

} // namespace

uint64_t hashTextureMemory(const uint8_t* tmem, const TileDescriptor& tile, uint32_t width, uint32_t height,
                           uint32_t tlut, uint32_t version) {
    const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
    const uint32_t sizeShift = rgba32 ? 2 : tile.siz;
    const uint64_t shifted = uint64_t(width) << sizeShift;
    const uint64_t rowBytes = (shifted < 3 ? 2 : shifted) >> 1;
    const Layout layout{(rgba32 || (version > 2 && tlut != 0)) ? kTmemHalf : kTmemSize, version};
    const uint64_t start = (uint64_t(tile.tmem) * 8) & (layout.areaSize - 1);
    const uint64_t stride = uint64_t(tile.line) * 8;
    const bool fourBit = tile.siz == 0;
    TmemHasher hasher(tmem, version >= 5 && tlut != 0, fourBit);

    if (height > 0) {
        for (uint64_t base : {uint64_t(0), uint64_t(kTmemHalf)}) {
            if (base != 0 && !rgba32) {
                break;
            }
            if (version < 2 || rowBytes >= stride) {
                hashSpan(hasher, layout, start, base, stride * (height - 1) + rowBytes, false);
            } else {
                // Rows that neither wrap nor split their last word (the usual tile) in one go.
                const bool oddRowsSplit = version >= 4 && (rowBytes & 7) != 0;
                const bool wraps = start + stride * (height - 1) + rowBytes > layout.areaSize;
                if (oddRowsSplit || wraps ||
                    !hasher.feedRows(base + start, stride, size_t(rowBytes), height)) {
                    for (uint32_t row = 0; row < height; row++) {
                        hashSpan(hasher, layout, (start + row * stride) & (layout.areaSize - 1), base,
                                 rowBytes, (row & 1) != 0);
                    }
                }
            }
        }
    }

    if (tlut != 0) {
        const uint64_t paletteBase = kTmemHalf + (fourBit ? uint64_t(tile.palette) * 128 : 0);
        uint64_t used[4] = {};
        if (version >= 5) {
            hasher.usedIndices(used);
        }
        if (version < 5) {
            hasher.feed(paletteBase, fourBit ? 128 : 2048);
        } else if (fourBit && (used[0] & 0xffff) == 0xffff) {
            hasher.feed(paletteBase, 128);
        } else {
            const uint64_t* masks = used;
            const uint32_t groups = fourBit ? 1 : 4;
            for (uint32_t group = 0; group < groups; group++) {
                const uint64_t mask = fourBit ? (masks[0] & 0xffff) : masks[group];
                const uint64_t groupBase = paletteBase + group * 512;
                if (mask == ~uint64_t(0)) {
                    hasher.feed(groupBase, 512);
                    continue;
                }
                // Runs of used entries are fed whole: the digest is that of the entries one by one.
                for (uint64_t bits = mask; bits != 0;) {
                    const uint32_t first = uint32_t(__builtin_ctzll(bits));
                    const uint64_t fromFirst = bits >> first;
                    const uint32_t run =
                        fromFirst == ~uint64_t(0) ? 64 - first : uint32_t(__builtin_ctzll(~fromFirst));
                    hasher.feed(groupBase + uint64_t(first) * 8, uint64_t(run) * 8);
                    bits = first + run >= 64 ? 0 : bits & (~uint64_t(0) << (first + run));
                }
            }
        }
    }

    // Width, height, tlut, line, siz and fmt, little-endian.
    const uint8_t parameters[12] = {uint8_t(width),
                                    uint8_t(width >> 8),
                                    uint8_t(height),
                                    uint8_t(height >> 8),
                                    uint8_t(tlut),
                                    uint8_t(tlut >> 8),
                                    uint8_t(tlut >> 16),
                                    uint8_t(tlut >> 24),
                                    uint8_t(tile.line),
                                    uint8_t(tile.line >> 8),
                                    tile.siz,
                                    tile.fmt};
    return hasher.digest(parameters, sizeof(parameters));
}

} // namespace RO64
