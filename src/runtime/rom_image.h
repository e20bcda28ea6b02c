// Cartridge images: byte orders and identification.
//
// Images arrive in three byte orders, told apart by their first word: 80 37 12 40 is the console's
// own (big-endian) order, 37 80 40 12 has the bytes of every halfword swapped, 40 12 37 80 has the
// bytes of every word reversed. Identification is the XXH3-64 (seed 0) of the image in console order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace recomp {

enum class ImageByteOrder { Console, HalfwordsSwapped, WordsReversed, Unknown };

// The order announced by the first four bytes; Unknown when fewer than four.
ImageByteOrder detect_byte_order(std::span<const uint8_t> image);

// Puts a whole image into console order in place. The size must be a multiple of 4. False (image
// untouched) when the first word is no known mark.
bool normalize_byte_order(std::span<uint8_t> image);

// normalize_byte_order and image_hash in one pass over memory; nullopt (image untouched) for an
// unknown mark.
std::optional<uint64_t> normalize_and_hash(std::span<uint8_t> image);

// Pads with zeros up to a multiple of 4 bytes.
void pad_to_word(std::vector<uint8_t>& image);

uint64_t image_hash(std::span<const uint8_t> image);
bool rom_hash_matches(std::span<const uint8_t> image, uint64_t expected);

} // namespace recomp
