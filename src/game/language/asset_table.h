// The converted image's asset table and the game's compressed asset form.
//
// Table: 13927 big-endian words at 0x5188; entry i's upper 24 bits are asset i's start in 4-byte
// units relative to the data area at 0x12B24, its low byte a flags byte of the game's that every
// operation keeps. Entry 13926 is the sentinel (end of the last asset). A compressed asset is a
// big-endian 16-bit size in 16-byte units followed by a raw deflate stream; written assets are padded
// with 0xAA to a multiple of 8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "game/language/language_pack.h"

namespace velto::language {

inline constexpr size_t kAssetTableOffset = 0x5188;
inline constexpr size_t kAssetDataOffset = 0x12B24;
inline constexpr size_t kMaxAssetSize = 0xFFFF0;

bool find_asset(std::span<const uint8_t> image, uint32_t asset_id, std::span<const uint8_t>& out,
                std::string& error);
bool inflate_asset(std::span<const uint8_t> compressed, std::vector<uint8_t>& out, std::string& error);
bool deflate_asset(std::span<const uint8_t> bytes, std::vector<uint8_t>& out, std::string& error);
bool rebuild_image_with_pack(std::span<const uint8_t> image, const LanguagePack& pack,
                             std::vector<uint8_t>& out, std::string& error);
// Points table entry `index` of `new_image` at its current end, keeping the old entry's flags byte.
bool write_asset_table_entry(std::vector<uint8_t>& new_image, std::span<const uint8_t> old_image,
                             uint32_t index);

// Standard zlib CRC-32 of a byte span.
uint32_t crc32_of(std::span<const uint8_t> bytes);

} // namespace velto::language
