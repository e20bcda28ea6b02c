/*
 * Recognises a cartridge image's byte order from its first four bytes, rewrites it in place and
 * hashes it. Normalising and then hashing gives the same value as the combined function, which
 * saves a second walk through memory. Once normalised, an image is recognised as console order, so
 * repeating the call changes nothing.
 */
#include "runtime/rom_image.h"

#include <algorithm>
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
    // The size must be a multiple of 4, or the last copy would run past the end; callers round it
    // down.
    for (size_t i = 0; i < size; i += 4) {
        uint32_t w;
        std::memcpy(&w, data + i, 4);
        // On a little-endian host the bytes 37 80 40 12 load as 0x12408037 and become 0x40123780,
        // stored as 80 37 12 40.
        w = ((w & 0x00FF00FFu) << 8) | ((w >> 8) & 0x00FF00FFu);
        std::memcpy(data + i, &w, 4);
    }
}

// Written as a halfword rotate plus a byte swap inside halfwords: plain shifts and masks vectorise
// on the baseline instruction set, where a byte shuffle does not exist.
void reverse_word_bytes(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; i += 4) {
        uint32_t w;
        std::memcpy(&w, data + i, 4);
        // Bytes 40 12 37 80 load there as 0x80371240; the rotate gives 0x12408037, which the next
        // step finishes as above.
        w = (w << 16) | (w >> 16);
        w = ((w & 0x00FF00FFu) << 8) | ((w >> 8) & 0x00FF00FFu);
        std::memcpy(data + i, &w, 4);
    }
}

void normalize_words(ImageByteOrder order, uint8_t* data, size_t size) {
    if (order == ImageByteOrder::HalfwordsSwapped) {
        swap_halfword_bytes(data, size);
    } else if (order == ImageByteOrder::WordsReversed) {
        reverse_word_bytes(data, size);
    }
}

} // namespace

bool normalize_byte_order(std::span<uint8_t> image) {
    const ImageByteOrder order = detect_byte_order(image);
    if (order == ImageByteOrder::Unknown) {
        return false;
    }
    // One to three bytes after the last whole word stay as they are.
    normalize_words(order, image.data(), image.size() & ~size_t{3});
    return true;
}

std::optional<uint64_t> normalize_and_hash(std::span<uint8_t> image) {
    const ImageByteOrder order = detect_byte_order(image);
    if (order == ImageByteOrder::Unknown) {
        return std::nullopt;
    }
    if (order == ImageByteOrder::Console) {
        return image_hash(image);
    }
    // One pass over memory: each chunk is hashed while it is still in cache from its swap.
    constexpr size_t kChunk = 64 * 1024;
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    const size_t words = image.size() & ~size_t{3};
    // The chunk size is a multiple of 4, so no word straddles two chunks, and the streamed hash
    // does not depend on where the data is split.
    for (size_t at = 0; at < image.size(); at += kChunk) {
        const size_t n = std::min(kChunk, image.size() - at);
        // The last chunk may hold only leftover bytes: for 65538 bytes the second chunk has 2,
        // which are hashed without swapping.
        if (at < words) {
            normalize_words(order, image.data() + at, std::min(n, words - at));
        }
        XXH3_64bits_update(state, image.data() + at, n);
    }
    const uint64_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return hash;
}

void pad_to_word(std::vector<uint8_t>& image) {
    // Rounds up: 5 bytes become 8, while 8 stay 8.
    image.resize((image.size() + 3) & ~size_t{3}, 0);
}

uint64_t image_hash(std::span<const uint8_t> image) {
    return XXH3_64bits(image.data(), image.size());
}

bool rom_hash_matches(std::span<const uint8_t> image, uint64_t expected) {
    // Hashes the bytes as they stand, so an image in another order must be normalised first to
    // match a console-order hash.
    return image_hash(image) == expected;
}

} // namespace recomp
