#include "renderer/textures/texture_hash.h"

#include <algorithm>
#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "renderer/textures/texel_value_set.h"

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
        : tmem_(tmem), trackPalette_(trackPalette), values_(fourBit) {}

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
        values_.indices(used);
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

    void markSeen(const uint8_t* bytes, size_t length) {
        if (values_.add(bytes, length)) {
            trackPalette_ = false;
        }
    }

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
    bool streaming_ = false;
    uint64_t runStart_ = 0;
    uint64_t runEnd_ = 0;
    size_t filled_ = 0;
    TexelValueSet values_;
    alignas(64) uint8_t buffer_[kBufferSize + 64]; // room for the last bytes and whole-piece copies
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
