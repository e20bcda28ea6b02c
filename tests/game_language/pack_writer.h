// Writes language files field by field for the parser tests, so each case can break one field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace language_test {

// Grows one byte vector. Each method appends and returns the writer itself, so a chain such as
// u32(a).u8(b) reads in file order. No field is checked against another, which lets a test write
// sizes and counts that disagree.
struct FileWriter {
    std::vector<uint8_t> bytes;

    FileWriter& u32(uint32_t v) {
        // Low byte first: 0x12345678 is written as 78 56 34 12.
        for (int s = 0; s < 32; s += 8) {
            bytes.push_back(static_cast<uint8_t>(v >> s));
        }
        return *this;
    }
    FileWriter& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    FileWriter& raw(const std::vector<uint8_t>& v) {
        bytes.insert(bytes.end(), v.begin(), v.end());
        return *this;
    }
    FileWriter& text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // A 16-byte tag field: the tag, then NULs.
    FileWriter& tag(const std::string& s) {
        // The copy has no bound of its own, so a tag may have at most 16 characters; one of
        // exactly 16 leaves no NUL in the field.
        std::vector<uint8_t> field(16, 0);
        std::copy(s.begin(), s.end(), field.begin());
        return raw(field);
    }
};

// A language pack whose defaults hold one entry. A test changes the member it is about and calls
// bytes().
struct PackSpec {
    std::string magic = "VLPK";
    uint32_t version = 1;
    // Held as raw bytes, not as a string, so a test can also put in a field without a NUL or of
    // another length.
    std::vector<uint8_t> tag_field = tag_of("fr");
    uint32_t base_size = 1000;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> entries = {{3105, std::vector<uint8_t>(8, 1)}};
    std::vector<uint8_t> charset = std::vector<uint8_t>(3, 'A');
    // Any other value is written in place of the real count while the entries stay as they are. A
    // false count of 0 can't be asked for this way.
    uint32_t count_override = 0; // 0: the number of entries

    static std::vector<uint8_t> tag_of(const std::string& s) {
        std::vector<uint8_t> field(16, 0);
        std::copy(s.begin(), s.end(), field.begin());
        return field;
    }

    std::vector<uint8_t> bytes() const {
        FileWriter w;
        w.text(magic).u32(version).raw(tag_field).u32(base_size);
        w.u32(count_override ? count_override : static_cast<uint32_t>(entries.size()));
        w.u32(static_cast<uint32_t>(charset.size()));
        // The 30 accent bytes belong to the charset: when it is empty, the entries follow its zero
        // size directly.
        if (!charset.empty()) {
            w.raw(charset).raw(std::vector<uint8_t>(30, 2));
        }
        for (const auto& [id, payload] : entries) {
            w.u32(id).u32(static_cast<uint32_t>(payload.size())).raw(payload);
        }
        return w.bytes;
    }
};

// Japanese glyph maps: every entry -1 except the given ones.
inline std::vector<uint8_t> japanese_maps(std::vector<std::pair<int, int16_t>> set = {}) {
    // 1024 bytes are 512 little-endian 16-bit entries, and FF FF reads as -1. An index must
    // therefore lie in 0..511.
    std::vector<uint8_t> maps(1024, 0xFF);
    for (auto [index, value] : set) {
        maps[2 * index] = static_cast<uint8_t>(value);
        // Going through uint16_t keeps the sign out of the shift: 300 (0x012C) becomes 2C 01.
        maps[2 * index + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
    }
    return maps;
}

struct Patch {
    uint32_t offset;
    std::vector<uint8_t> data;
};
struct Delta {
    uint32_t id, base_size, base_crc, target_size, target_crc;
    std::vector<Patch> patches;
};
struct Text {
    uint32_t id;
    uint8_t kind;
    std::vector<uint8_t> data;
};

// The bundle counterpart of PackSpec. Sizes and counts are taken from the vectors, while the sizes
// and checksums of font and deltas are written as given.
struct BundleSpec {
    uint32_t version = 2;
    std::string tag = "fr";
    std::vector<uint8_t> charset = std::vector<uint8_t>(73, 'a');
    uint32_t font0_size = 100, font0_crc = 0;
    std::vector<Patch> font_patches;
    std::vector<Delta> deltas;
    std::vector<Text> texts;

    std::vector<uint8_t> bytes() const {
        FileWriter w;
        w.text("VLPB").u32(version).tag(tag).u32(static_cast<uint32_t>(charset.size())).raw(charset);
        // Unlike in a pack, the 30 accent bytes are written even when the charset is empty.
        w.raw(std::vector<uint8_t>(30, 0)).u32(font0_size).u32(font0_crc);
        w.u32(static_cast<uint32_t>(font_patches.size()));
        for (const Patch& p : font_patches) {
            w.u32(p.offset).u32(static_cast<uint32_t>(p.data.size())).raw(p.data);
        }
        // Version 1 has no delta section, not even a zero count, so any deltas set here are left
        // out and the text count comes right after the font patches.
        if (version >= 2) {
            w.u32(static_cast<uint32_t>(deltas.size()));
            for (const Delta& d : deltas) {
                w.u32(d.id).u32(d.base_size).u32(d.base_crc).u32(d.target_size).u32(d.target_crc);
                w.u32(static_cast<uint32_t>(d.patches.size()));
                for (const Patch& p : d.patches) {
                    w.u32(p.offset).u32(static_cast<uint32_t>(p.data.size())).raw(p.data);
                }
            }
        }
        w.u32(static_cast<uint32_t>(texts.size()));
        for (const Text& t : texts) {
            w.u32(t.id).u8(t.kind).u32(static_cast<uint32_t>(t.data.size())).raw(t.data);
        }
        return w.bytes;
    }
};

} // namespace language_test
