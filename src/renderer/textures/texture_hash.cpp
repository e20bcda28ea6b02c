#include "renderer/textures/texture_hash.h"

#include <algorithm>
#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace RO64 {

namespace {

// Short runs are gathered into a stack buffer and long ones streamed: the digest equals streaming
// every run one by one, at far less cost for many short rows; when nothing was streamed the buffer
// is hashed in one call.
class TmemHasher {
public:
    TmemHasher(const uint8_t* tmem, bool trackPalette, bool fourBit)
        : tmem_(tmem), trackPalette_(trackPalette), fourBit_(fourBit) {
        if (trackPalette_) {
            std::memset(seen_, 0, sizeof(seen_));
        }
    }

    // Feeds TMEM[offset, offset + length), cut at the end of TMEM.
    void feed(uint64_t offset, uint64_t length) {
        if (offset >= kTmemSize) {
            return;
        }
        length = std::min<uint64_t>(length, kTmemSize - offset);
        const uint8_t* bytes = tmem_ + offset;
        if (trackPalette_) {
            markSeen(bytes, size_t(length));
        }
        if (filled_ + length > sizeof(buffer_) && length >= kDirectRun) {
            stream(buffer_, filled_);
            filled_ = 0;
            stream(bytes, size_t(length));
            return;
        }
        append(bytes, size_t(length));
    }

    void feedValue(const void* value, size_t size) { append(static_cast<const uint8_t*>(value), size); }

    // Palette indices found in the texels fed so far: bits 0 to 15 of word 0 for 4-bit textures,
    // else index i at bit i % 64 of word i / 64.
    // Tracking ends here: palette entries fed later mark nothing.
    void usedIndices(uint64_t used[4]) {
        trackPalette_ = false;
        used[0] = used[1] = used[2] = used[3] = 0;
        for (uint32_t b = 0; b < 256; b++) {
            if (!(seen_[0][b] | seen_[1][b] | seen_[2][b] | seen_[3][b])) {
                continue;
            }
            if (fourBit_) {
                used[0] |= (uint64_t(1) << (b & 15)) | (uint64_t(1) << (b >> 4));
            } else {
                used[b >> 6] |= uint64_t(1) << (b & 63);
            }
        }
    }

    uint64_t digest() {
        if (!streaming_) {
            return XXH3_64bits(buffer_, filled_);
        }
        XXH3_64bits_update(&state_, buffer_, filled_);
        return XXH3_64bits_digest(&state_);
    }

private:
    // Runs this long go to the streaming state directly once the buffer cannot take them; everything
    // else is gathered, so a whole tile with its trailer is one one-shot hash.
    static constexpr size_t kDirectRun = 512;

    // Four tables, one per byte position modulo 4, so consecutive equal bytes do not queue stores
    // to one address.
    void markSeen(const uint8_t* bytes, size_t length) {
        size_t i = 0;
        for (; i + 4 <= length; i += 4) {
            seen_[0][bytes[i]] = 1;
            seen_[1][bytes[i + 1]] = 1;
            seen_[2][bytes[i + 2]] = 1;
            seen_[3][bytes[i + 3]] = 1;
        }
        for (; i < length; i++) {
            seen_[0][bytes[i]] = 1;
        }
    }

    void stream(const uint8_t* bytes, size_t length) {
        if (!streaming_) {
            XXH3_64bits_reset(&state_);
            streaming_ = true;
        }
        XXH3_64bits_update(&state_, bytes, length);
    }

    void append(const uint8_t* bytes, size_t length) {
        while (length > 0) {
            if (filled_ == sizeof(buffer_)) {
                stream(buffer_, filled_);
                filled_ = 0;
            }
            size_t take = std::min(length, sizeof(buffer_) - filled_);
            std::memcpy(buffer_ + filled_, bytes, take);
            filled_ += take;
            bytes += take;
            length -= take;
        }
    }

    const uint8_t* tmem_;
    bool trackPalette_;
    bool fourBit_;
    bool streaming_ = false;
    size_t filled_ = 0;
    uint8_t seen_[4][256];
    uint8_t buffer_[kTmemSize + 256];
    XXH3_state_t state_;
};

struct Layout {
    uint32_t areaSize;
    uint32_t version;
};

// One span of texels inside an area of `areaSize` bytes starting at `base`, wrapping once at its end.
void hashSpan(TmemHasher& hasher, const Layout& layout, uint64_t offset, uint64_t base, uint64_t length,
              bool odd) {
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
                for (uint32_t row = 0; row < height; row++) {
                    hashSpan(hasher, layout, (start + row * stride) & (layout.areaSize - 1), base, rowBytes,
                             (row & 1) != 0);
                }
            }
        }
    }

    if (tlut != 0) {
        const uint64_t paletteBase = kTmemHalf + (fourBit ? uint64_t(tile.palette) * 128 : 0);
        uint64_t used[4];
        hasher.usedIndices(used);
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

    const uint16_t width16 = uint16_t(width), height16 = uint16_t(height);
    hasher.feedValue(&width16, 2);
    hasher.feedValue(&height16, 2);
    hasher.feedValue(&tlut, 4);
    hasher.feedValue(&tile.line, 2);
    hasher.feedValue(&tile.siz, 1);
    hasher.feedValue(&tile.fmt, 1);
    return hasher.digest();
}

} // namespace RO64
