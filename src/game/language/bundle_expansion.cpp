/*
 * Expands a compact language bundle into a pack of complete compressed assets, taking the
 * originals it builds on from the game image. Font 0 is verified first, then the fonts, texts and
 * graphics are produced in that order, each compressed into an entry of its own. Sizes and
 * checksums in the bundle guard the data that patches are applied to. The pack is assembled
 * locally and moved out at the end, so a failure leaves the caller's pack as it was.
 */
#include "game/language/bundle_expansion.h"

#include <algorithm>

#include "game/language/asset_table.h"
#include "game/language/ia_sprite.h"
#include "game/language/text_records.h"

namespace velto::language {

namespace {

// Replaces the text-carrying records of the USA stream with the overlay's data: one flag byte per such
// record (0 keep, 1 followed by a length byte and the new data).
bool overlay_text(std::vector<TextGroup>& groups, std::span<const uint8_t> data, std::string& error) {
    // One cursor runs through all groups, and records of other types consume nothing. With data 00
    // 01 03 61 62 63, the first text record is kept and the second becomes the three bytes 61 62
    // 63.
    size_t pos = 0;
    for (TextGroup& group : groups) {
        for (TextRecord& record : group) {
            if (!is_text_record_type(record.record_type)) {
                continue;
            }
            if (pos >= data.size()) {
                error = "truncated text overlay";
                return false;
            }
            const uint8_t flag = data[pos++];
            if (flag > 1) {
                error = "invalid text overlay flag";
                return false;
            }
            if (flag == 1) {
                // The first test makes the length byte readable and keeps the subtraction from
                // wrapping. With 6 bytes and the length at position 2, 6 - 2 - 1 = 3 bytes may
                // follow.
                if (pos >= data.size() || data.size() - pos - 1 < data[pos]) {
                    error = "truncated text overlay";
                    return false;
                }
                const size_t length = data[pos++];
                // The new data may be shorter or longer than the old, from 0 to 255 bytes, so the
                // stream has to be serialized again afterwards.
                record.record_data.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                          data.begin() + static_cast<std::ptrdiff_t>(pos + length));
                pos += length;
            }
        }
    }
    // Leftover bytes mean that the overlay does not match this asset's records, so it is refused
    // even though every record was served.
    if (pos != data.size()) {
        error = "invalid text overlay length";
        return false;
    }
    return true;
}

bool text_stream(const TextEntry& text, std::span<const uint8_t> image, std::vector<uint8_t>& stream,
                 std::string& error) {
    // Kind 0 carries a complete stream: it is parsed only to prove that it is well formed, and the
    // bytes are then used as they are. Kind 1 carries changes to the text asset with the same id
    // in the image.
    if (text.kind == 0) {
        std::vector<TextGroup> groups;
        if (!parse_text_records(text.data, groups, error)) {
            return false;
        }
        stream = text.data;
        return true;
    }
    if (text.kind != 1) {
        error = "invalid text kind";
        return false;
    }
    std::span<const uint8_t> compressed;
    std::vector<uint8_t> usa;
    if (!find_asset(image, text.asset_id, compressed, error) || !inflate_asset(compressed, usa, error)) {
        return false;
    }
    // The size test keeps the header comparison in bounds and makes subspan(3) below valid. The
    // header is cut off here because the caller puts kTextHeader in front of every stream.
    if (usa.size() <= 2 || !std::equal(std::begin(kTextHeader), std::end(kTextHeader), usa.begin())) {
        error = "invalid USA text header";
        return false;
    }
    std::vector<TextGroup> groups;
    if (!parse_text_records(std::span(usa).subspan(3), groups, error) ||
        !overlay_text(groups, text.data, error)) {
        return false;
    }
    if (!serialize_text_records(groups, stream, error)) {
        error = "invalid text overlay length";
        return false;
    }
    return true;
}

bool apply_patches(std::vector<uint8_t>& bytes, const std::vector<BytePatch>& patches) {
    for (const BytePatch& patch : patches) {
        // Testing the offset first keeps the subtraction from wrapping; a patch may end exactly at
        // the last byte. Patches before a bad one stay applied, so callers drop the buffer on
        // failure. Where patches overlap, the later one wins.
        if (patch.offset > bytes.size() || patch.data.size() > bytes.size() - patch.offset) {
            return false;
        }
        std::copy(patch.data.begin(), patch.data.end(), bytes.begin() + patch.offset);
    }
    return true;
}

bool add_compressed(LanguagePack& pack, uint32_t asset_id, std::span<const uint8_t> bytes,
                    std::string& error) {
    PackEntry entry;
    entry.asset_id = asset_id;
    if (!deflate_asset(bytes, entry.payload, error)) {
        return false;
    }
    pack.entries.push_back(std::move(entry));
    return true;
}

bool expand_delta(const GraphicDelta& delta, bool japanese, std::span<const uint8_t> image,
                  LanguagePack& pack, std::string& error) {
    const uint32_t id = delta.asset_id;
    // Deltas may not touch these four ids, except for fonts 0 and 1 in a Japanese bundle. Text
    // assets are refused as well.
    const bool font_asset = id >= 3104 && id <= 3107;
    std::span<const uint8_t> compressed;
    std::vector<uint8_t> bytes;
    std::string ignored;
    // The order matters: the lookup fills `compressed` for the inflate call after it. Their own
    // messages go to `ignored`, so that every refusal here reports the same error.
    if (id >= kAssetCount || (id >= kFirstTextAsset && id <= kLastTextAsset) ||
        (font_asset && !(japanese && (id == kFont0Asset || id == kFont1Asset))) || delta.target_size < 1 ||
        delta.target_size > kMaxAssetSize || !find_asset(image, id, compressed, ignored) ||
        !inflate_asset(compressed, bytes, ignored)) {
        error = "invalid graphic asset patch";
        return false;
    }
    // Patches hold only positions and bytes, so the base must be exactly the one they were made
    // from.
    if (bytes.size() != delta.base_size || crc32_of(bytes) != delta.base_crc32) {
        error = "graphic asset base size or CRC32 mismatch";
        return false;
    }
    // Resizing comes before patching so that patches can write into the added part. Growing from
    // 100 to 120 bytes leaves bytes 100 to 119 zero unless patched; after shrinking, a patch
    // beyond the new end fails.
    bytes.resize(delta.target_size, 0);
    if (!apply_patches(bytes, delta.patches)) {
        error = "invalid graphic patch bounds";
        return false;
    }
    if (crc32_of(bytes) != delta.target_crc32 || !add_compressed(pack, id, bytes, ignored)) {
        error = "graphic asset target CRC32 mismatch or encoding failure";
        return false;
    }
    return true;
}

} // namespace

bool expand_language_bundle(const LanguageBundle& bundle, std::span<const uint8_t> image, LanguagePack& out,
                            std::string& error) {
    if (!is_supported_bundle_language(bundle.language_tag)) {
        error = "unsupported bundle language";
        return false;
    }
    const bool japanese = bundle.language_tag == "ja";
    // Japanese fonts arrive as graphic deltas, and a patched font 0 would add a second entry for
    // the same asset.
    if (japanese && !bundle.font_patches.empty()) {
        error = "Japanese fonts must use complete font asset deltas";
        return false;
    }
    LanguagePack pack;
    pack.language_tag = bundle.language_tag;
    pack.base_image_size = static_cast<uint32_t>(image.size());
    pack.charset = bundle.charset;
    pack.accent_map = bundle.accent_map;

    // Font 0 is checked against the bundle for every bundle, patched or not.
    if (image.size() < 33300) {
        error = "invalid asset table or id";
        return false;
    }
    std::span<const uint8_t> compressed;
    std::vector<uint8_t> font0;
    if (!find_asset(image, kFont0Asset, compressed, error) || !inflate_asset(compressed, font0, error)) {
        return false;
    }
    if (font0.size() != bundle.font0_base_size || crc32_of(font0) != bundle.font0_base_crc32) {
        error = "font 0 size or CRC32 mismatch";
        return false;
    }
    if (!apply_patches(font0, bundle.font_patches)) {
        error = "invalid font patch";
        return false;
    }
    // Without font patches no entry is added, and font 0 stays as it is in the image.
    if (!bundle.font_patches.empty() && !add_compressed(pack, kFont0Asset, font0, error)) {
        return false;
    }

    // Font 1 is rebuilt for every other language, with or without font patches. Each step uses the
    // previous one's output and the chain stops at the first failure. The builder's last argument
    // is false for pt-BR alone.
    if (!japanese) {
        std::vector<uint8_t> raw, written;
        IaSprite usa_font1, extended;
        if (!find_asset(image, kFont1Asset, compressed, error) || !inflate_asset(compressed, raw, error) ||
            !parse_ia_sprite(raw, usa_font1, error) ||
            !build_extended_font1(usa_font1, extended, error, bundle.language_tag != "pt-BR") ||
            !serialize_ia_sprite(extended, written, error) ||
            !add_compressed(pack, kFont1Asset, written, error)) {
            return false;
        }
    }

    for (const TextEntry& text : bundle.texts) {
        std::vector<uint8_t> stream;
        if (!text_stream(text, image, stream, error)) {
            return false;
        }
        std::vector<uint8_t> asset(std::begin(kTextHeader), std::end(kTextHeader));
        asset.insert(asset.end(), stream.begin(), stream.end());
        if (!add_compressed(pack, text.asset_id, asset, error)) {
            return false;
        }
    }

    for (const GraphicDelta& delta : bundle.graphic_deltas) {
        if (!expand_delta(delta, japanese, image, pack, error)) {
            return false;
        }
    }
    // Deltas are appended last but may have lower ids than the fonts and texts, and
    // rebuild_image_with_pack accepts only rising ids. Sorting does not merge entries that share
    // an id.
    if (!bundle.graphic_deltas.empty()) {
        std::stable_sort(pack.entries.begin(), pack.entries.end(),
                         [](const PackEntry& a, const PackEntry& b) { return a.asset_id < b.asset_id; });
    }
    // Runs after the deltas, because a Japanese pack gets its font entries from them.
    if (japanese && !normalize_pack_fonts(pack, error)) {
        return false;
    }
    out = std::move(pack);
    return true;
}

} // namespace velto::language
