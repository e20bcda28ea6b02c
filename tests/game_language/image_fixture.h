// Builds small converted images around the asset table: assets given by id, every other asset one zero
// word (so that table entries strictly increase whatever their flags), each entry's flags byte set to
// (id * 7) so that tests can see it kept.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/language/asset_table.h"
#include "game/language/ia_sprite.h"
#include "game/language/language_pack.h"

namespace language_test {

using namespace velto::language;

inline uint8_t flags_of(uint32_t id) {
    return static_cast<uint8_t>(id * 7);
}

inline uint32_t read_be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

inline void write_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8),
    b[at + 3] = uint8_t(v);
}

// `assets` holds compressed asset bytes (sizes multiples of 4). The data area begins with one zero word.
inline std::vector<uint8_t> make_image(const std::map<uint32_t, std::vector<uint8_t>>& assets) {
    std::vector<uint8_t> image(kAssetDataOffset + 4, 0);
    for (uint32_t id = 0; id <= kAssetCount; ++id) {
        const uint32_t units = static_cast<uint32_t>((image.size() - kAssetDataOffset) / 4);
        write_be32(image, kAssetTableOffset + 4ull * id, (units << 8) | flags_of(id));
        if (auto it = assets.find(id); it != assets.end()) {
            image.insert(image.end(), it->second.begin(), it->second.end());
        } else if (id < kAssetCount) {
            image.insert(image.end(), 4, 0);
        }
    }
    return image;
}

inline std::vector<uint8_t> compressed(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out;
    std::string error;
    deflate_asset(raw, out, error);
    return out;
}

inline std::vector<uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

// What a language start needs of the USA image: a font 0, a 51-frame font 1 and one text asset (4000),
// compressed by asset id.
struct UsaAssets {
    std::vector<uint8_t> font0 = std::vector<uint8_t>(64, 0x42);

    std::map<uint32_t, std::vector<uint8_t>> compressed_assets() const {
        IaSprite font1;
        for (int i = 0; i < 51; ++i) {
            SpriteFrame f{8, 23, 6, std::vector<uint8_t>(8 * 23, 0)};
            f.pixels[10 * 8 + 2] = 0xAF;
            font1.frames.push_back(f);
        }
        std::vector<uint8_t> font1_bytes;
        std::string error;
        serialize_ia_sprite(font1, font1_bytes, error);
        return {{kFont0Asset, compressed(font0)},
                {kFont1Asset, compressed(font1_bytes)},
                {4000, compressed({0x01, 0x03, 0x00, 1, 0x81, 1, 'e'})}};
    }
};

} // namespace language_test
