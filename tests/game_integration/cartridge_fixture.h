// Builds 32 MiB cartridges in the game's layout (core sections, an overlay table with empty, plain and
// compressed, scrambled overlays) together with the flat image the conversion must produce, computed
// here from the overlays' plain bodies, independently of the converter.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/integration/image_conversion.h"

namespace integration_test {

using namespace velto;

inline void be16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v);
}
inline void be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8),
    b[at + 3] = uint8_t(v);
}
inline uint32_t get_be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

inline std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& in) {
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&s, static_cast<uLong>(in.size())));
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

struct Reloc {
    uint32_t offset; // from the code start, multiple of 4
    uint8_t type;    // 0 MIPS_32, 1 MIPS_26, 2 HI16, 3 LO16
};

struct Overlay {
    bool empty = false;
    bool compressed = false;
    std::string name = "ovl";
    std::vector<uint32_t> entries = {0};
    std::vector<Reloc> relocs;
    std::vector<uint32_t> code = {0x3C040000, 0x24840010, 0x0C000100, 0x00000040}; // lui, addiu, jal, .word
    uint8_t flags = 0x04;

    uint8_t name_length() const { return static_cast<uint8_t>((name.size() + 1 + 3) & ~size_t{3}); }
    // The plain body: run-time fields, entries, name, relocations, then the code at its 16-byte boundary.
    std::vector<uint8_t> body(bool relocated) const {
        std::vector<uint8_t> b(40, 0);
        for (uint32_t e : entries) {
            b.resize(b.size() + 4), be32(b, b.size() - 4, e);
        }
        std::vector<uint8_t> padded_name(name_length(), 0);
        std::memcpy(padded_name.data(), name.data(), name.size());
        b.insert(b.end(), padded_name.begin(), padded_name.end());
        for (const Reloc& r : relocs) {
            b.resize(b.size() + 2), be16(b, b.size() - 2, r.offset | r.type);
        }
        b.resize((b.size() + 15) & ~size_t{15}, 0);
        const size_t code_at = b.size();
        for (uint32_t w : code) {
            b.resize(b.size() + 4), be32(b, b.size() - 4, w);
        }
        if (relocated) {
            for (const Reloc& r : relocs) {
                const size_t at = code_at + r.offset;
                const uint32_t w = get_be32(b, at);
                const uint32_t ors[] = {0x80800000u, 0x200000u, 0x8080u, 0};
                be32(b, at, w | ors[r.type]);
            }
        }
        b.resize((b.size() + 15) & ~size_t{15}, 0);
        return b;
    }
    // The plain header (compressed flag clear), as the flat image holds it.
    std::vector<uint8_t> header() const {
        std::vector<uint8_t> h(16, 0);
        const size_t code_units = (code.size() * 4 + 15) / 16;
        be16(h, 0, static_cast<uint32_t>(code_units));
        be16(h, 2, 1), be16(h, 4, 2), be16(h, 6, 0);
        be16(h, 8, static_cast<uint32_t>(entries.size()));
        be16(h, 10, static_cast<uint32_t>(relocs.size()));
        be16(h, 12, 0);
        h[14] = name_length();
        h[15] = flags;
        return h;
    }
};

// What a cartridge holds besides its overlays; the defaults make small, known core sections.
struct CartridgeContents {
    uint16_t mask_seed = 0x5A5A;
    // The four core sections' inflated bodies (multiples of 16 bytes); empty: 64 x (s + 1) bytes.
    std::vector<std::vector<uint8_t>> core;
    // Writes into the front (which the flat image keeps as it is) after the fixture's own marks.
    std::function<void(std::vector<uint8_t>& front)> front;
};

// Appends by a plain copy: GCC's bounds analysis of an inlined vector insert reports reads past a
// 16-byte header that the insert never makes.
inline void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    const size_t at = to.size();
    to.resize(at + bytes.size());
    if (!bytes.empty()) {
        std::memcpy(to.data() + at, bytes.data(), bytes.size());
    }
}

struct Cartridge {
    std::vector<uint8_t> image = std::vector<uint8_t>(kCartridgeSize, 0);
    std::vector<uint8_t> expected; // the flat image

    explicit Cartridge(const std::vector<Overlay>& overlays, const CartridgeContents& contents = {}) {
        const uint16_t mask_seed = contents.mask_seed;
        for (size_t i = 0; i < kCartridgeFrontSize; i += 4096) {
            image[i] = static_cast<uint8_t>(i >> 12);
        }
        // The header's byte-order mark, so the image is taken in its stored order.
        be32(image, 0, 0x80371240);
        if (contents.front) {
            contents.front(image);
        }
        expected.assign(image.begin(), image.begin() + kCartridgeFrontSize);
        // Core sections: each stream followed by zeros up to the section's end.
        for (size_t s = 0; s < 4; ++s) {
            std::vector<uint8_t> raw(64 * (s + 1), static_cast<uint8_t>(0x10 + s));
            raw[3] = 0x99;
            if (s < contents.core.size()) {
                raw = contents.core[s];
            }
            const std::vector<uint8_t> stream = raw_deflate(raw);
            be16(image, kCoreSections[s].offset, static_cast<uint32_t>(raw.size() / 16));
            std::copy(stream.begin(), stream.end(), image.begin() + kCoreSections[s].offset + 2);
            expected.insert(expected.end(), raw.begin(), raw.end());
        }
        // Overlay table and records after it.
        const size_t words = overlays.size() + 1;
        std::vector<uint32_t> table(words);
        size_t cursor = kSourceOverlayTable + 4 * words;
        be32(image, kSourceOverlayTable, static_cast<uint32_t>(4 * words));
        expected.resize((expected.size() + 15) & ~size_t{15}, 0);
        const size_t table_at = expected.size();
        expected.resize(expected.size() + 4 * words, 0);
        std::vector<uint32_t> new_table(words);
        for (size_t k = 1; k < words; ++k) {
            const Overlay& o = overlays[k - 1];
            table[k - 1] = static_cast<uint32_t>(cursor - kSourceOverlayTable);
            new_table[k - 1] = static_cast<uint32_t>(expected.size() - table_at);
            if (o.empty) {
                continue;
            }
            std::vector<uint8_t> header = o.header();
            std::vector<uint8_t> body = o.body(false);
            std::vector<uint8_t> record;
            if (o.compressed) {
                const uint16_t mask = static_cast<uint16_t>(mask_seed + 17 * k);
                be16(image, StandInUnscrambler::kStandInMaskTable + 2 * k, mask);
                const size_t relocs_at = 40 + 4 * o.entries.size() + o.name_length();
                std::vector<uint8_t> scrambled = body;
                for (size_t r = 0; r < o.relocs.size(); ++r) {
                    const uint32_t v =
                        (uint32_t{scrambled[relocs_at + 2 * r]} << 8) | scrambled[relocs_at + 2 * r + 1];
                    be16(scrambled, relocs_at + 2 * r, v ^ mask);
                }
                uint32_t sum = 0, mix = 0;
                StandInUnscrambler::checksum(scrambled, sum, mix);
                std::vector<uint8_t> stored_header = header;
                be32(stored_header, 0, get_be32(header, 0) ^ sum);
                be32(stored_header, 8, get_be32(header, 8) ^ mix);
                stored_header[15] |= 0x80;
                record = stored_header;
                record.resize(18);
                be16(record, 16, static_cast<uint32_t>(body.size() / 16));
                const std::vector<uint8_t> stream = raw_deflate(scrambled);
                append(record, stream);
            } else {
                record = header;
                append(record, body);
            }
            std::copy(record.begin(), record.end(), image.begin() + static_cast<std::ptrdiff_t>(cursor));
            cursor += record.size();
            expected.resize((expected.size() + 15) & ~size_t{15}, 0);
            new_table[k - 1] = static_cast<uint32_t>(expected.size() - table_at);
            const std::vector<uint8_t> relocated = o.body(true);
            append(expected, header);
            append(expected, relocated);
        }
        // The masks live in the cartridge's front, which the flat image keeps as it is.
        std::copy(image.begin() + StandInUnscrambler::kStandInMaskTable,
                  image.begin() +
                      static_cast<std::ptrdiff_t>(StandInUnscrambler::kStandInMaskTable + 2 * words),
                  expected.begin() + StandInUnscrambler::kStandInMaskTable);
        table[words - 1] = static_cast<uint32_t>(cursor - kSourceOverlayTable);
        for (size_t i = 1; i < words; ++i) {
            be32(image, kSourceOverlayTable + 4 * i, table[i]);
        }
        new_table[words - 1] = static_cast<uint32_t>(expected.size() - table_at);
        new_table[0] = new_table[1];
        for (size_t i = 0; i < words; ++i) {
            be32(expected, table_at + 4 * i, new_table[i]);
        }
    }
};

inline std::vector<Overlay> typical_overlays() {
    Overlay plain;
    plain.name = "plain";
    plain.relocs = {{0, 2}, {4, 3}, {8, 1}, {12, 0}};
    Overlay empty;
    empty.empty = true;
    Overlay packed = plain;
    packed.name = "packed_overlay";
    packed.compressed = true;
    packed.entries = {0, 8};
    Overlay packed_no_relocs;
    packed_no_relocs.name = "quiet";
    packed_no_relocs.compressed = true;
    return {plain, empty, packed, packed_no_relocs, empty};
}

} // namespace integration_test
