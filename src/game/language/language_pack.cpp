/*
 * Parses two language file formats held in memory: a pack of finished asset payloads, and a bundle
 * of font patches, graphic deltas and texts. Both parsers check a 24-byte header by direct access,
 * then walk the rest with a bounds-checked cursor that starts behind it. They fill a local record
 * and move it to the caller only once the last byte is accounted for. The pack parser names the
 * check that failed, while the inner bundle parser returns a plain false that its wrapper turns
 * into a message. A bundle's base sizes and checksums are stored here, not compared with any
 * asset.
 */
#include "game/language/language_pack.h"

#include <cstring>

namespace velto::language {

namespace {

// A cursor over little-endian file fields; every read says whether the bytes were there.
class FileReader {
public:
    // The reader keeps a view, not a copy, so the bytes must outlive it.
    explicit FileReader(std::span<const uint8_t> data) : data_(data) {}

    // Cannot wrap below zero, because each read moves the cursor only after checking that enough
    // bytes are left.
    size_t left() const { return data_.size() - pos_; }
    size_t position() const { return pos_; }
    bool u32(uint32_t& value) {
        if (left() < 4) {
            return false;
        }
        // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more never
        // lands in the sign bit of an int. Example: 10 27 00 00 gives 0x2710, or 10000.
        value = uint32_t{data_[pos_]} | (uint32_t{data_[pos_ + 1]} << 8) | (uint32_t{data_[pos_ + 2]} << 16) |
                (uint32_t{data_[pos_ + 3]} << 24);
        pos_ += 4;
        return true;
    }
    bool u8(uint8_t& value) {
        if (left() < 1) {
            return false;
        }
        value = data_[pos_++];
        return true;
    }
    bool bytes(size_t count, std::vector<uint8_t>& out) {
        // Compares with the bytes left instead of adding to the cursor, so a huge count from the
        // file cannot wrap past the check.
        if (left() < count) {
            return false;
        }
        out.assign(data_.begin() + static_cast<std::ptrdiff_t>(pos_),
                   data_.begin() + static_cast<std::ptrdiff_t>(pos_ + count));
        pos_ += count;
        return true;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

bool is_tag_character(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A patch list: `count` patches, each within [0, limit), in ascending non-overlapping order.
bool read_patches(FileReader& reader, uint32_t count, uint32_t limit, std::vector<BytePatch>& out) {
    uint64_t previous_end = 0;
    out.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0, length = 0;
        // The order of tests matters: `limit - offset` would wrap if `offset > limit` were not
        // ruled out first. With limit 100, a patch at 90 of length 10 passes. Nothing can follow
        // it, since the next offset would have to be at least 100 and leave room for one more
        // byte.
        if (!reader.u32(offset) || !reader.u32(length) || length == 0 || offset < previous_end ||
            offset > limit || length > limit - offset) {
            return false;
        }
        BytePatch patch;
        patch.offset = offset;
        if (!reader.bytes(length, patch.data)) {
            return false;
        }
        previous_end = uint64_t{offset} + length;
        out.push_back(std::move(patch));
    }
    return true;
}

// After the header come the charset, the accent map, the font 0 patches, the graphic deltas (from
// version 2 on) and the texts. Version 3 goes with "ja" alone, versions 1 and 2 with the other
// languages.
bool parse_bundle(std::span<const uint8_t> data, LanguageBundle& out) {
    if (data.size() < 24 || std::memcmp(data.data(), "VLPB", 4) != 0) {
        return false;
    }
    FileReader reader(data);
    uint32_t magic = 0, version = 0;
    // These two reads cannot fail, as the size check above covers the whole header. The magic is
    // read again just to move the cursor to the version.
    reader.u32(magic);
    reader.u32(version);
    if (version < 1 || version > 3) {
        return false;
    }
    const uint8_t* tag_field = data.data() + 8;
    // The tag must end in a zero byte within its 16-byte field, so it has 1 to 15 characters. The
    // loop below also wants zeros up to the end of the field.
    const void* nul = std::memchr(tag_field, 0, 16);
    if (nul == nullptr || nul == tag_field) {
        return false;
    }
    const size_t tag_length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - tag_field);
    for (size_t i = tag_length; i < 16; ++i) {
        if (tag_field[i] != 0) {
            return false;
        }
    }
    LanguageBundle bundle;
    bundle.language_tag.assign(reinterpret_cast<const char*>(tag_field), tag_length);
    const bool japanese = bundle.language_tag == "ja";
    if (!is_supported_bundle_language(bundle.language_tag) || (japanese ? version != 3 : version == 3)) {
        return false;
    }
    FileReader fields(data.subspan(24));
    uint32_t charset_length = 0;
    if (!fields.u32(charset_length) || charset_length != (japanese ? kJapaneseMapsSize : 73u) ||
        !fields.bytes(charset_length, bundle.charset)) {
        return false;
    }
    if (japanese) {
        // The decoded maps are dropped. The call serves as a check, and the bundle keeps the raw
        // bytes.
        std::vector<int16_t> maps;
        if (!validate_japanese_glyph_maps(bundle.charset, maps)) {
            return false;
        }
    }
    uint32_t patch_count = 0;
    // A patch needs at least 8 bytes for its offset and length, so an 800-byte file can't announce
    // more than 100. Font patches are bounded by the base size, so they can change font 0 but not
    // lengthen it.
    if (!fields.bytes(kAccentMapSize, bundle.accent_map) || !fields.u32(bundle.font0_base_size) ||
        !fields.u32(bundle.font0_base_crc32) || !fields.u32(patch_count) || patch_count > data.size() / 8 ||
        !read_patches(fields, patch_count, bundle.font0_base_size, bundle.font_patches)) {
        return false;
    }
    if (version >= 2) {
        uint32_t delta_count = 0;
        if (!fields.u32(delta_count) || delta_count > kAssetCount) {
            return false;
        }
        // Starts at -1 in a signed 64-bit type so that asset 0 passes the strictly ascending test,
        // which also rejects duplicates.
        int64_t previous_id = -1;
        for (uint32_t i = 0; i < delta_count; ++i) {
            GraphicDelta delta;
            uint32_t count = 0;
            if (!fields.u32(delta.asset_id) || !fields.u32(delta.base_size) ||
                !fields.u32(delta.base_crc32) || !fields.u32(delta.target_size) ||
                !fields.u32(delta.target_crc32) || !fields.u32(count)) {
                return false;
            }
            const uint32_t id = delta.asset_id;
            const bool font_asset = id >= 3104 && id <= 3107;
            // Text assets are refused here because they have their own list below. Of assets 3104
            // to 3107, a Japanese bundle may change 3105 and 3106; other languages may change
            // none. Patches are bounded by the target size, not the base size, so a delta may
            // write beyond the end of the base asset.
            if (id >= kAssetCount || (id >= kFirstTextAsset && id <= kLastTextAsset) ||
                int64_t{id} <= previous_id ||
                (font_asset && !(japanese && (id == kFont0Asset || id == kFont1Asset))) ||
                count > data.size() / 8 || delta.base_size < 1 || delta.base_size > 0xFFFF0 ||
                delta.target_size < 1 || delta.target_size > 0xFFFF0 ||
                !read_patches(fields, count, delta.target_size, delta.patches)) {
                return false;
            }
            previous_id = id;
            bundle.graphic_deltas.push_back(std::move(delta));
        }
    }
    uint32_t text_count = 0;
    if (!fields.u32(text_count) || text_count > kAssetCount) {
        return false;
    }
    int64_t previous_id = -1;
    for (uint32_t i = 0; i < text_count; ++i) {
        TextEntry text;
        uint32_t length = 0;
        // An empty text is accepted. The data is taken as raw bytes, and its record structure is
        // not looked at here.
        if (!fields.u32(text.asset_id) || !fields.u8(text.kind) || !fields.u32(length) ||
            text.asset_id < kFirstTextAsset || text.asset_id > kLastTextAsset ||
            int64_t{text.asset_id} <= previous_id || text.kind > 1 || !fields.bytes(length, text.data)) {
            return false;
        }
        previous_id = text.asset_id;
        bundle.texts.push_back(std::move(text));
    }
    // A count that is too small would leave bytes behind, so leftovers make the whole bundle
    // invalid.
    if (fields.left() != 0) {
        return false;
    }
    out = std::move(bundle);
    return true;
}

} // namespace

bool is_supported_bundle_language(std::string_view tag) {
    return tag == "pt-BR" || tag == "fr" || tag == "de" || tag == "es" || tag == "it" || tag == "ja";
}

bool validate_japanese_glyph_maps(std::span<const uint8_t> bytes, std::vector<int16_t>& out) {
    if (bytes.size() != kJapaneseMapsSize) {
        return false;
    }
    std::vector<int16_t> entries(512);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entries are little-endian and signed: FF FF is -1, the empty mark, and 2C 01 is 300.
        entries[i] = static_cast<int16_t>(uint16_t{bytes[2 * i]} | (uint16_t{bytes[2 * i + 1]} << 8));
        // The two maps of 256 entries lie back to back, so entry 288 is code 32 of the second map
        // and must be empty just as entry 32 is.
        const size_t code = i % 256;
        const bool must_be_empty = code == 0 || code == 32 || code == 253 || code == 254 || code == 255;
        if (entries[i] < -1 || (must_be_empty && entries[i] != -1)) {
            return false;
        }
    }
    out = std::move(entries);
    return true;
}

bool parse_language_pack(std::span<const uint8_t> data, uint64_t expected_base_size, LanguagePack& out,
                         std::string& error) {
    auto fail = [&](const char* message) {
        error = message;
        return false;
    };
    // 36 is the header plus three 32-bit fields, which is why the reads of those fields below go
    // unchecked.
    if (data.size() < 36) {
        return fail("truncated header");
    }
    if (std::memcmp(data.data(), "VLPK", 4) != 0) {
        return fail("invalid magic");
    }
    FileReader reader(data);
    uint32_t magic = 0, version = 0;
    reader.u32(magic);
    reader.u32(version);
    if (version != 1) {
        return fail("unsupported version");
    }
    const uint8_t* tag_field = data.data() + 8;
    size_t tag_length = 0;
    while (tag_length < 16 && tag_field[tag_length] != 0) {
        if (!is_tag_character(tag_field[tag_length])) {
            return fail("invalid language");
        }
        tag_length++;
    }
    // A length of 16 means the loop ran through the field without meeting a terminator.
    if (tag_length == 0 || tag_length == 16) {
        return fail("invalid language");
    }
    for (size_t i = tag_length; i < 16; ++i) {
        if (tag_field[i] != 0) {
            return fail("invalid language padding");
        }
    }
    LanguagePack pack;
    pack.language_tag.assign(reinterpret_cast<const char*>(tag_field), tag_length);
    FileReader fields(data.subspan(24));
    uint32_t entry_count = 0, charset_length = 0;
    fields.u32(pack.base_image_size);
    fields.u32(entry_count);
    fields.u32(charset_length);
    if (pack.base_image_size != expected_base_size) {
        return fail("base image size mismatch");
    }
    if (entry_count < 1 || entry_count > kAssetCount) {
        return fail("invalid entry count");
    }
    if (pack.language_tag == "ja" ? charset_length != kJapaneseMapsSize : charset_length >= 256) {
        return fail("invalid charset length");
    }
    // With a charset length of 0 the file holds no accent map either, and the pack keeps its
    // default of 30 zeros.
    if (charset_length != 0) {
        if (!fields.bytes(charset_length, pack.charset)) {
            return fail("truncated charset");
        }
        if (!fields.bytes(kAccentMapSize, pack.accent_map)) {
            return fail("truncated accent map");
        }
    }
    int64_t previous_id = -1;
    for (uint32_t i = 0; i < entry_count; ++i) {
        PackEntry entry;
        uint32_t payload_size = 0;
        if (!fields.u32(entry.asset_id) || !fields.u32(payload_size)) {
            return fail("truncated entry");
        }
        if (entry.asset_id >= kAssetCount || int64_t{entry.asset_id} <= previous_id) {
            return fail("invalid asset order or id");
        }
        // The size is checked against the bytes left before anything is copied, so the read below
        // cannot fail.
        if (payload_size < 8 || payload_size % 8 != 0 || payload_size > fields.left()) {
            return fail("invalid payload size");
        }
        fields.bytes(payload_size, entry.payload);
        previous_id = entry.asset_id;
        pack.entries.push_back(std::move(entry));
    }
    if (fields.left() != 0) {
        return fail("trailing pack bytes");
    }
    out = std::move(pack);
    return true;
}

bool parse_language_bundle(std::span<const uint8_t> data, LanguageBundle& out, std::string& error) {
    if (!parse_bundle(data, out)) {
        error = "invalid or truncated language bundle";
        return false;
    }
    return true;
}

} // namespace velto::language
