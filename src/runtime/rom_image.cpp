#include "runtime/rom_image.h"

#include <cstring>

#include <xxhash.h>

namespace recomp {

ImageByteOrder detect_byte_order(std::span<const uint8_t> image) {
    if (image.size() < 4) {
        return ImageByteOrder::Unknown;
    }
    const uint8_t* b = image.data();
    if (b[0] == 0x80 && b[1] == 0x37 && b[2] == 0x12 && b[3] == 0x40) {
        return ImageByteOrder::Console;
    }
    if (b[0] == 0x37 && b[1] == 0x80 && b[2] == 0x40 && b[3] == 0x12) {
        return ImageByteOrder::HalfwordsSwapped;
    }
    if (b[0] == 0x40 && b[1] == 0x12 && b[2] == 0x37 && b[3] == 0x80) {
        return ImageByteOrder::WordsReversed;
    }
    return ImageByteOrder::Unknown;
}

namespace {

// Word-at-a-time loops the compiler turns into vector shuffles.
void swap_halfword_bytes(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; i += 4) {
        uint32_t w;
        std::memcpy(&w, data + i, 4);
        w = ((w & 0x00FF00FFu) << 8) | ((w >> 8) & 0x00FF00FFu);
        std::memcpy(data + i, &w, 4);
    }
}

void reverse_word_bytes(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; i += 4) {
        uint32_t w;
        std::memcpy(&w, data + i, 4);
        w = __builtin_bswap32(w);
        std::memcpy(data + i, &w, 4);
    }
}

} // namespace

bool normalize_byte_order(std::span<uint8_t> image) {
    switch (detect_byte_order(image)) {
    case ImageByteOrder::Console:
        return true;
    case ImageByteOrder::HalfwordsSwapped:
        swap_halfword_bytes(image.data(), image.size() & ~size_t{3});
        return true;
    case ImageByteOrder::WordsReversed:
        reverse_word_bytes(image.data(), image.size() & ~size_t{3});
        return true;
    case ImageByteOrder::Unknown:
        break;
    }
    return false;
}

void pad_to_word(std::vector<uint8_t>& image) {
    image.resize((image.size() + 3) & ~size_t{3}, 0);
}

uint64_t image_hash(std::span<const uint8_t> image) {
    return XXH3_64bits(image.data(), image.size());
}

bool rom_hash_matches(std::span<const uint8_t> image, uint64_t expected) {
    return image_hash(image) == expected;
}

} // namespace recomp
