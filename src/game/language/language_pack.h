// Room language/ owns language packs and bundles and the hook that applies them.
// It may include options/.
//
// Language files: the single pack (".vlp", finished replacement assets) and the bundle (".vlpb",
// differences against the converted USA image), their records and their parsers.
//
// Both parsers work on bytes the caller has read. Bad input is a false result with one fixed English
// message and leaves the output record untouched; only allocation failure throws. Every count that
// drives a loop is bounded by the file size before anything is allocated for it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velto::language {

inline constexpr uint32_t kAssetCount = 13926; // asset ids 0 to 13925
inline constexpr uint32_t kFont0Asset = 3105;
inline constexpr uint32_t kFont1Asset = 3106;
inline constexpr uint32_t kFirstTextAsset = 3290;
inline constexpr uint32_t kLastTextAsset = 7275;
inline constexpr size_t kAccentMapSize = 30;
inline constexpr size_t kJapaneseMapsSize = 1024;

struct PackEntry {
    uint32_t asset_id = 0;
    std::vector<uint8_t> payload; // one asset in the game's compressed form
};

struct LanguagePack {
    std::string language_tag;
    uint32_t base_image_size = 0;
    std::vector<PackEntry> entries; // asset ids strictly ascending
    std::vector<uint8_t> charset;   // empty, 1-255 bytes (Latin) or 1024 bytes of Japanese glyph maps
    std::vector<uint8_t> accent_map = std::vector<uint8_t>(kAccentMapSize, 0);
};

struct BytePatch {
    uint32_t offset = 0;
    std::vector<uint8_t> data;
};

struct TextEntry {
    uint32_t asset_id = 0;
    uint8_t kind = 0; // 0 complete text, 1 overlay on the USA text
    std::vector<uint8_t> data;
};

struct GraphicDelta {
    uint32_t asset_id = 0;
    uint32_t base_size = 0;
    uint32_t base_crc32 = 0;
    uint32_t target_size = 0;
    uint32_t target_crc32 = 0;
    std::vector<BytePatch> patches;
};

struct LanguageBundle {
    std::string language_tag;
    std::vector<uint8_t> charset;
    std::vector<uint8_t> accent_map;
    uint32_t font0_base_size = 0;
    uint32_t font0_base_crc32 = 0;
    std::vector<BytePatch> font_patches;
    std::vector<TextEntry> texts;
    std::vector<GraphicDelta> graphic_deltas;
};

bool parse_language_pack(std::span<const uint8_t> data, uint64_t expected_base_size, LanguagePack& out,
                         std::string& error);
bool parse_language_bundle(std::span<const uint8_t> data, LanguageBundle& out, std::string& error);
bool is_supported_bundle_language(std::string_view tag);
// Checks 1024 bytes as the two Japanese glyph maps and copies their 512 entries.
bool validate_japanese_glyph_maps(std::span<const uint8_t> bytes, std::vector<int16_t>& out);

} // namespace velto::language
