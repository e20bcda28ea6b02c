// The game's text assets: a 3-byte header (01 03 00) and a stream of record groups. Records carry the
// game's own text encoding, which is never interpreted here; parse and serialise are exact inverses
// for every stream that follows the rules.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velto::language {

inline constexpr uint8_t kTextHeader[3] = {0x01, 0x03, 0x00};

struct TextRecord {
    uint8_t record_type = 0;
    uint8_t parameter = 0; // only type 3 has one
    std::vector<uint8_t> record_data;
};

using TextGroup = std::vector<TextRecord>;

bool is_known_record_type(uint8_t type);
// Records of type 3 and 0x80-0xFF carry text that an overlay may replace.
inline bool is_text_record_type(uint8_t type) {
    return type == 3 || type >= 0x80;
}

bool parse_text_records(std::span<const uint8_t> stream, std::vector<TextGroup>& out, std::string& error);
bool serialize_text_records(const std::vector<TextGroup>& groups, std::vector<uint8_t>& out,
                            std::string& error);

} // namespace velto::language
