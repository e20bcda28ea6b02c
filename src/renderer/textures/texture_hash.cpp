#include "renderer/textures/texture_hash.h"

#include <algorithm>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace RO64 {

namespace {

class TmemHasher {
public:
    TmemHasher(const uint8_t* tmem, bool trackPalette, bool fourBit)
        : tmem_(tmem), trackPalette_(trackPalette), fourBit_(fourBit) {
        XXH3_64bits_reset(&state_);
    }

    // Feeds TMEM[offset, offset + length), cut at the end of TMEM.
    void feed(uint64_t offset, uint64_t length) {
        if (offset >= kTmemSize) {
            return;
        }
        length = std::min<uint64_t>(length, kTmemSize - offset);
        const uint8_t* bytes = tmem_ + offset;
        XXH3_64bits_update(&state_, bytes, size_t(length));
        if (!trackPalette_) {
            return;
        }
        if (fourBit_) {
            uint64_t mask = 0;
            for (uint64_t i = 0; i < length; i++) {
                mask |= (uint64_t(1) << (bytes[i] & 15)) | (uint64_t(1) << (bytes[i] >> 4));
            }
            used_[0] |= mask;
        } else {
            for (uint64_t i = 0; i < length; i++) {
                used_[bytes[i] >> 6] |= uint64_t(1) << (bytes[i] & 63);
            }
        }
    }

    void feedValue(const void* value, size_t size) { XXH3_64bits_update(&state_, value, size); }
    const uint64_t* used() const { return used_; }
    uint64_t digest() const { return XXH3_64bits_digest(&state_); }

private:
    XXH3_state_t state_;
    const uint8_t* tmem_;
    bool trackPalette_;
    bool fourBit_;
    uint64_t used_[4] = {};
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
        const uint64_t* used = hasher.used();
        if (version < 5) {
            hasher.feed(paletteBase, fourBit ? 128 : 2048);
        } else if (fourBit && (used[0] & 0xffff) == 0xffff) {
            hasher.feed(paletteBase, 128);
        } else {
            // The masks are final: palette runs are not texels and record nothing further.
            const uint64_t masks[4] = {used[0], used[1], used[2], used[3]};
            const uint32_t groups = fourBit ? 1 : 4;
            for (uint32_t group = 0; group < groups; group++) {
                const uint64_t mask = fourBit ? (masks[0] & 0xffff) : masks[group];
                const uint64_t groupBase = paletteBase + group * 512;
                if (mask == ~uint64_t(0)) {
                    hasher.feed(groupBase, 512);
                    continue;
                }
                for (uint64_t bits = mask; bits != 0; bits &= bits - 1) {
                    hasher.feed(groupBase + uint64_t(__builtin_ctzll(bits)) * 8, 8);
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
