/*
 * Turns a cartridge image into a flat one whose core sections and overlays lie inflated and
 * relocated behind the unchanged front. preprocess_rom_image writes to a separate output and can
 * dump relocations, while convert_rom_image works in place once size and hash match; both leave
 * the front in the output and pass what follows it to convert_after_front. There a compressed
 * overlay goes through a fixed order: inflate, fold the checksum into the header, unmask the
 * relocation entries, check ranges, relocate, write the header. An overlay stored uncompressed
 * skips the first three steps. The process-wide game identity supplies the expected hash, so it
 * must be set before a cartridge can be recognised.
 */
#include "game/integration/image_conversion.h"

#include <xxhash.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "game/integration/game_identity.h"

namespace velto {

namespace {

// None of these helpers checks a bound: the two or four bytes from `at` must lie within the span,
// so callers test ranges first.
uint16_t be16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
void put_be32(std::span<uint8_t> b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 24), b[at + 1] = static_cast<uint8_t>(v >> 16);
    b[at + 2] = static_cast<uint8_t>(v >> 8), b[at + 3] = static_cast<uint8_t>(v);
}

// Rounds up to a multiple of 16: 70 becomes 80, while 0 and 80 stay as they are.
constexpr size_t align16(size_t v) {
    return (v + 15) & ~size_t{15};
}

// One raw-inflate stream reused for every section and overlay.
class Inflater {
public:
    // Negative window bits select raw deflate data, without zlib's header and trailer; 15 allows
    // distances up to 32 KiB. The result is kept so that the destructor ends just a stream that
    // was begun.
    bool init() { return ok_ = inflateInit2(&stream_, -15) == Z_OK; }
    ~Inflater() {
        if (ok_) {
            inflateEnd(&stream_);
        }
    }
    // Inflates `in` into `out` (whose size is the limit) in one call, zero-filling what the stream
    // leaves of it; true only at the end of the stream. With the whole output at hand, zlib keeps no
    // window of its own.
    bool inflate_into(std::span<const uint8_t> in, std::span<uint8_t> out) {
        // Clears the state the previous stream left, without allocating it anew.
        inflateReset(&stream_);
        // The cast serves zlib's non-const pointer type; inflate does not write to its input.
        stream_.next_in = const_cast<Bytef*>(in.data());
        stream_.avail_in = static_cast<uInt>(in.size());
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&stream_, Z_FINISH);
        // avail_out now counts the bytes not written: with room for 4096 and 4000 produced, the
        // last 96 become zero. A stream that holds more than the room does not reach its end, so
        // the result is false.
        std::fill(out.end() - stream_.avail_out, out.end(), uint8_t{0});
        return status == Z_STREAM_END;
    }

private:
    // Zeroed allocator pointers make zlib use its own allocator. The stream must stay at one
    // address, because zlib's state points back to it.
    z_stream stream_{};
    bool ok_ = false;
};

// The counts of a header must describe the body: entries, the relocation table and a named area.
bool counts_fit(const OverlayHeader& header, std::span<const uint8_t> body) {
    // Offsets count from the body's start, after the 16-byte record header: 40 bytes, four per
    // entry, the name area, then two per relocation.
    const size_t entries_end = 40 + 4ull * header.entry_count();
    const size_t relocs_start = entries_end + header.name_length();
    const size_t relocs_end = relocs_start + 2ull * header.reloc16_count();
    // The entries must end before the body does, so the search below has at least one byte to look
    // at; the relocation table may end exactly with the body.
    if (entries_end >= body.size() || relocs_end > body.size()) {
        return false;
    }
    return std::find(body.begin() + static_cast<std::ptrdiff_t>(entries_end), body.end(), 0) != body.end();
}

// Run this after counts_fit, which proves that the table read here lies inside the body. An
// entry's low two bits are its type and the rest is an offset from the code start: 0x0016 is type
// 2 at offset 0x14, and the four bytes there must exist.
bool relocations_fit(const OverlayHeader& header, std::span<const uint8_t> body) {
    const size_t relocs_start = 40 + 4ull * header.entry_count() + header.name_length();
    const size_t code = overlay_code_offset(header);
    for (uint32_t i = 0; i < header.reloc16_count(); ++i) {
        const size_t offset = be16(body, relocs_start + 2ull * i) & ~3u;
        if (code + offset + 4 > body.size()) {
            return false;
        }
    }
    return true;
}

const char* reloc_type_name(uint16_t type) {
    static const char* const names[] = {"MIPS_32", "MIPS_26", "MIPS_HI16", "MIPS_LO16"};
    return names[type & 3];
}

// Reads up to the zero byte whose presence counts_fit checks, not by the header's name length.
std::string overlay_name(const OverlayHeader& header, std::span<const uint8_t> body) {
    const size_t start = 40 + 4ull * header.entry_count();
    std::string name;
    for (size_t i = start; i < body.size() && body[i] != 0; ++i) {
        name.push_back(static_cast<char>(body[i]));
    }
    return name;
}

} // namespace

void StandInUnscrambler::checksum(std::span<const uint8_t> body, uint32_t& sum, uint32_t& mix) {
    // Eight bytes at a time. The mix is the exclusive or of the body's little-endian 32-bit words, so the
    // exclusive or of its 64-bit words folds to it. The byte sum gathers in four 16-bit lanes (pairs of
    // bytes added side by side), which hold the sums of up to 128 words before they could carry.
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
    // A word adds at most 2 * 255 = 510 to a lane, so 128 words reach 65280, which fits in 16
    // bits; a 129th could reach 65790 and carry into the next lane.
    constexpr size_t kWordsPerBlock = 128;
    const uint8_t* p = body.data();
    const size_t words = body.size() / 8;
    uint64_t total = 0, mixed = 0;
    for (size_t block = 0; block < words; block += kWordsPerBlock) {
        const size_t block_end = std::min(words, block + kWordsPerBlock);
        uint64_t lanes = 0;
        for (size_t w = block; w < block_end; ++w) {
            uint64_t v;
            std::memcpy(&v, p + 8 * w, 8);
            if constexpr (std::endian::native == std::endian::big) {
                v = __builtin_bswap64(v);
            }
            mixed ^= v;
            lanes += (v & kEvenBytes) + ((v >> 8) & kEvenBytes);
        }
        // Widens to two 32-bit lanes before the final addition, since two full 16-bit lanes
        // together exceed 65535.
        lanes = (lanes & 0x0000FFFF0000FFFFull) + ((lanes >> 16) & 0x0000FFFF0000FFFFull);
        total += (lanes & 0xFFFFFFFFull) + (lanes >> 32);
    }
    // The last one to seven bytes, placed as in a little-endian word. For the body 01 02 03 04 05
    // the sum is 15 and the mix is 0x04030201 ^ 0x05 = 0x04030204.
    uint32_t tail_sum = 0, tail_mix = 0;
    for (size_t i = 8 * words; i < body.size(); ++i) {
        tail_sum += p[i];
        tail_mix ^= uint32_t{p[i]} << (8 * (i % 4));
    }
    sum = static_cast<uint32_t>(total) + tail_sum;
    mix = static_cast<uint32_t>(mixed) ^ static_cast<uint32_t>(mixed >> 32) ^ tail_mix;
}

// Expects the body as inflated, zero fill included, before its relocation entries are unmasked or
// applied, since either would change the sums. The header's counts can be used only after both
// words are folded, which is why counts_fit comes next and why the relocation table is located
// after that. On false, the header has already been changed.
bool StandInUnscrambler::fold_overlay_checksum(uint32_t overlay_number, std::span<const uint8_t> source,
                                               OverlayHeader& header, std::span<uint8_t> body) const {
    uint32_t sum = 0, mix = 0;
    checksum(body, sum, mix);
    std::span<uint8_t> words(header.bytes, 16);
    put_be32(words, 0, be32(words, 0) ^ sum);
    put_be32(words, 8, be32(words, 8) ^ mix);
    if (!counts_fit(header, body)) {
        return false;
    }
    if (header.reloc16_count() == 0) {
        return true;
    }
    // relocation_mask answers 0 outside the table, which would leave the entries masked without
    // notice, so a missing mask is made a failure here. An overlay without relocations needs no
    // mask and has returned above.
    if (kStandInMaskTable + 2ull * overlay_number + 2 > source.size()) {
        return false;
    }
    const uint16_t mask = relocation_mask(source, overlay_number);
    const size_t relocs_start = 40 + 4ull * header.entry_count() + header.name_length();
    for (uint32_t i = 0; i < header.reloc16_count(); ++i) {
        const size_t at = relocs_start + 2ull * i;
        const uint16_t value = static_cast<uint16_t>(be16(body, at) ^ mask);
        body[at] = static_cast<uint8_t>(value >> 8), body[at + 1] = static_cast<uint8_t>(value);
    }
    return true;
}

uint16_t StandInUnscrambler::relocation_mask(std::span<const uint8_t> image, uint32_t overlay_number) const {
    const size_t at = kStandInMaskTable + 2ull * overlay_number;
    return at + 2 <= image.size() ? be16(image, at) : 0;
}

const OverlayUnscrambler& default_unscrambler() {
    static const StandInUnscrambler unscrambler;
    return unscrambler;
}

// Offset of the code within the body. With 3 entries, a name length of 8 and 5 relocations it is
// 40 + 12 + 8 + 10 = 70, rounded up to 80.
size_t overlay_code_offset(const OverlayHeader& header) {
    return align16(40 + 4ull * header.entry_count() + header.name_length() + 2ull * header.reloc16_count());
}

// Rebases the code in place and checks no offset itself, so counts_fit and relocations_fit must
// have passed. The table lies before the code and is not altered by the writes. The bits are or-ed
// in, so a second run would change nothing more.
void apply_overlay_relocations(const OverlayHeader& header, std::span<uint8_t> body,
                               const std::optional<std::filesystem::path>& dump_folder) {
    const size_t relocs_start = 40 + 4ull * header.entry_count() + header.name_length();
    const size_t code = overlay_code_offset(header);
    const uint32_t count = header.reloc16_count();
    std::vector<uint16_t> dumped;
    const std::string name = dump_folder ? overlay_name(header, body) : std::string();
    bool after_hi = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t entry = be16(body, relocs_start + 2ull * i);
        const uint16_t type = entry & 3;
        const size_t at = code + (entry & ~3u);
        const uint32_t word = be32(body, at);
        switch (type) {
        case 0:
            put_be32(body, at, word | kOverlayBase);
            break;
        case 1:
            // A MIPS jump holds its target as a word index, so this bit stands for byte address
            // 0x800000: 0x0C000100 becomes 0x0C200100, a jump to 0x800400 within the current 256
            // MiB region.
            put_be32(body, at, word | 0x200000u);
            break;
        case 2:
            // Sets the upper half of the address: 0x3C040000 becomes 0x3C048080, which loads
            // 0x80800000. The matching low half needs no change, as the lower 16 bits of that base
            // are zero.
            put_be32(body, at, word | 0x8080u);
            break;
        default:
            break;
        }
        if (dump_folder) {
            dumped.push_back(entry);
            // The pairing messages appear only when dumping and do not stop the conversion. The
            // last entry is handled apart because there is no next entry to read.
            if (type == 2 && i + 1 == count) {
                std::fprintf(stderr, "hi with no reloc afterwards\n");
            } else if (type == 2) {
                const uint16_t next = be16(body, relocs_start + 2ull * (i + 1)) & 3;
                if (next != 3) {
                    std::fprintf(stderr, "hi with wrong reloc type afterwards (%s)\n", reloc_type_name(next));
                }
            } else if (type == 3 && !after_hi) {
                std::fprintf(stderr, "lo without hi (reloc %u in %s)\n", i, name.c_str());
            }
        }
        after_hi = type == 2;
    }
    if (dump_folder) {
        // A name that could leave the dump folder is replaced by the overlay's position in it.
        std::string folder = name;
        // The cast to unsigned char keeps name bytes from 0x80 up from counting as control
        // characters where char is signed.
        if (folder.empty() || folder == "." || folder == ".." || folder.find('/') != std::string::npos ||
            std::any_of(folder.begin(), folder.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
            folder = "overlay";
        }
        std::error_code error;
        std::filesystem::create_directories(*dump_folder / folder, error);
        std::ofstream out(*dump_folder / folder / "relocs.bin", std::ios::binary);
        // The entries are written as 16-bit values in the host's byte order, with their type bits
        // still in place.
        out.write(reinterpret_cast<const char*>(dumped.data()),
                  static_cast<std::streamsize>(dumped.size() * 2));
    }
}

namespace {

// The cartridge from its front's end on, addressed by cartridge offsets: the in-place conversion sets
// this part aside, while the front stays in the output.
class CartridgeRest {
public:
    // Holds a view, not a copy, so the bytes must outlive this object. Offsets below
    // kCartridgeFrontSize would wrap around in the subtractions below; callers compare upper
    // bounds with end().
    explicit CartridgeRest(std::span<const uint8_t> rest) : rest_(rest) {}
    size_t end() const { return kCartridgeFrontSize + rest_.size(); }
    const uint8_t* at(size_t offset) const { return rest_.data() + (offset - kCartridgeFrontSize); }
    std::span<const uint8_t> span(size_t offset, size_t length) const {
        return rest_.subspan(offset - kCartridgeFrontSize, length);
    }
    uint16_t u16(size_t offset) const { return be16(rest_, offset - kCartridgeFrontSize); }
    uint32_t u32(size_t offset) const { return be32(rest_, offset - kCartridgeFrontSize); }

private:
    std::span<const uint8_t> rest_;
};

// Appends everything after the front to `out`, which holds exactly the front: the core sections
// inflated, the new overlay table and every overlay record. On failure `out` is cut back to the front.
bool convert_after_front(const CartridgeRest& source, std::vector<uint8_t>& out,
                         const std::optional<std::filesystem::path>& dump_folder, std::string* error,
                         const OverlayUnscrambler& unscrambler) {
    auto fail = [&](const char* message) {
        out.resize(kCartridgeFrontSize);
        if (error != nullptr) {
            *error = message;
        }
        return false;
    };
    Inflater inflater;
    if (!inflater.init()) {
        return fail("failed to initialise the inflate stream");
    }
    // Sections and overlay bodies are inflated straight into their place in the output, and relocations
    // are applied there, while the body is still in the cache.
    for (const CoreSection& section : kCoreSections) {
        // A section starts with a two-byte size, so a length of 0 or 1 cannot hold it and would
        // make the subtraction below wrap.
        if (section.offset + section.length > source.end() || section.length <= 1) {
            return fail("failed to inflate a core section");
        }
        // The size is stored in units of 16 bytes: 0x0123 means 0x1230 bytes. The span over `out`
        // is taken after the resize, which may move the storage.
        const size_t size = size_t{source.u16(section.offset)} * 16;
        const size_t at = out.size();
        out.resize(at + size);
        if (!inflater.inflate_into(source.span(section.offset + 2, section.length - 2),
                                   std::span(out).subspan(at, size))) {
            return fail("failed to inflate a core section");
        }
    }
    // The table's first word serves twice: as the table's length in bytes and as the offset of the
    // first overlay, which therefore follows the table directly. Offsets count from the table's
    // start. The minimum of 8 bytes guarantees the two words needed for one overlay and for
    // new_table[1] below.
    const uint32_t length = source.u32(kSourceOverlayTable);
    if (length % 4 != 0 || length < 8 || length > 0x10000 || kSourceOverlayTable + length > source.end()) {
        return fail("invalid overlay table");
    }
    const uint32_t words = length / 4;
    std::vector<uint32_t> table(words);
    for (uint32_t i = 0; i < words; ++i) {
        table[i] = source.u32(kSourceOverlayTable + 4ull * i);
    }
    out.resize(align16(out.size()), 0);
    const size_t table_at = out.size();
    out.resize(out.size() + length, 0);
    std::vector<uint32_t> new_table(words, 0);
    // Overlay k spans table[k - 1] to table[k], so the last word is just an end. With the words
    // 12, 112, 112, overlay 1 takes bytes 12 to 112 and overlay 2 is empty; an empty one gets an
    // offset but no record.
    for (uint32_t k = 1; k < words; ++k) {
        new_table[k - 1] = static_cast<uint32_t>(out.size() - table_at);
        const uint32_t start = table[k - 1], end = table[k];
        if (start == end) {
            continue;
        }
        const uint64_t record = kSourceOverlayTable + uint64_t{start};
        // 18 bytes cover the 16-byte header and the two-byte size of a compressed body, so neither
        // subtraction below can wrap.
        if (end < start || end - start < 18 || kSourceOverlayTable + uint64_t{end} > source.end()) {
            return fail("overlay table entry out of range");
        }
        // An uncompressed body may end off a 16-byte boundary. The next record is moved up to one
        // and its table entry is corrected to match.
        if (out.size() % 16 != 0) {
            out.resize(align16(out.size()), 0);
            new_table[k - 1] = static_cast<uint32_t>(out.size() - table_at);
        }
        OverlayHeader header;
        std::memcpy(header.bytes, source.at(record), 16);
        const size_t header_at = out.size();
        std::span<uint8_t> body;
        if (header.flags() & 0x80) {
            const uint16_t body_units = source.u16(record + 16);
            const size_t body_size = size_t{body_units} * 16;
            // The output holds the body inflated, so the flag that marks it as compressed is
            // cleared.
            header.bytes[15] &= 0x7F;
            // Two units are 32 bytes, less than the 40 that precede the entries; three units, 48
            // bytes, are the least that can pass.
            if (body_units < 3) {
                return fail("malformed compressed overlay");
            }
            out.resize(header_at + 16 + body_size);
            body = std::span(out).subspan(header_at + 16, body_size);
            if (!inflater.inflate_into(source.span(record + 18, end - start - 18), body)) {
                return fail("failed to inflate an overlay");
            }
            // The mask is looked up in the front, which is still unchanged at the start of the
            // output.
            if (!unscrambler.fold_overlay_checksum(k, std::span(out).first(kCartridgeFrontSize), header,
                                                   body)) {
                return fail("malformed compressed overlay");
            }
        } else {
            const size_t body_size = end - start - 16;
            out.resize(header_at + 16);
            // The insertion may reallocate `out`, so the source must not be a view into it. The
            // body span is taken afterwards for the same reason.
            out.insert(out.end(), source.at(record + 16), source.at(record + 16) + body_size);
            body = std::span(out).subspan(header_at + 16, body_size);
        }
        if (!counts_fit(header, body) || !relocations_fit(header, body)) {
            return fail("malformed overlay");
        }
        apply_overlay_relocations(header, body, dump_folder);
        // Written last, because folding and clearing the flag changed the local copy.
        std::memcpy(out.data() + header_at, header.bytes, 16);
        if (out.size() > kMaxFlatImageSize) {
            return fail("decompressed image exceeds the size limit");
        }
    }
    new_table[words - 1] = static_cast<uint32_t>(out.size() - table_at);
    // Comes after the last entry is set, since in a table of two words entry 1 is that last entry.
    new_table[0] = new_table[1];
    for (uint32_t i = 0; i < words; ++i) {
        put_be32(out, table_at + 4ull * i, new_table[i]);
    }
    return true;
}

} // namespace

// `image` must hold exactly the cartridge's front, and `rest` the bytes that follow it in separate
// storage. On failure `image` is cut back to the front.
bool convert_cartridge_rest(std::span<const uint8_t> rest, std::vector<uint8_t>& image, std::string* error,
                            const OverlayUnscrambler& unscrambler) {
    return convert_after_front(CartridgeRest(rest), image, std::nullopt, error, unscrambler);
}

bool preprocess_rom_image(std::span<const uint8_t> source, std::vector<uint8_t>& out,
                          const std::optional<std::filesystem::path>& dump_folder, std::string* error,
                          const OverlayUnscrambler& unscrambler) {
    out.clear();
    // The least accepted size still holds the four-byte length word at the start of the overlay
    // table. `source` must not view `out`, which has just been cleared.
    if (source.size() <= kSourceOverlayTable + 3) {
        if (error != nullptr) {
            *error = "input is too small to be a Pomki-Velto (USA) cartridge image";
        }
        return false;
    }
    // A flat image is mostly the inflated sections and overlays; reserving once spares copies of
    // megabytes.
    out.reserve(std::min<size_t>(kMaxFlatImageSize, 2 * source.size()));
    out.assign(source.begin(), source.begin() + kCartridgeFrontSize);
    if (!convert_after_front(CartridgeRest(source.subspan(kCartridgeFrontSize)), out, dump_folder, error,
                             unscrambler)) {
        out.clear(); // the storage stays for a caller that converts again
        return false;
    }
    return true;
}

ImageConversion convert_rom_image(std::vector<uint8_t>& image) {
    // The size is compared first, so an image of another size is not hashed. Anything that does
    // not match is left untouched.
    if (image.size() != kCartridgeSize ||
        XXH3_64bits(image.data(), image.size()) != game_identity().cartridge_image_hash) {
        return ImageConversion::NotTheCartridge;
    }
    // The output grows over the place where these bytes lie, so they are copied out first.
    // Shrinking before reserving means that a reallocation moves just the front.
    const std::vector<uint8_t> rest(image.begin() + kCartridgeFrontSize, image.end());
    image.resize(kCartridgeFrontSize);
    if (image.capacity() < kConvertedImageCapacity) {
        image.reserve(kConvertedImageCapacity);
    }
    if (convert_cartridge_rest(rest, image)) {
        return ImageConversion::Converted;
    }
    // The failed conversion has cut the image back to its unmodified front, so appending the rest
    // restores the input byte for byte.
    image.insert(image.end(), rest.begin(), rest.end());
    return ImageConversion::Failed;
}

// Returns the converted image, an unchanged copy when the input is not the known cartridge, or an
// empty vector when conversion fails. Room is reserved before the copy so that convert_rom_image
// need not move the storage.
std::vector<uint8_t> prepare_rom_image(std::span<const uint8_t> input) {
    std::vector<uint8_t> image;
    if (input.size() == kCartridgeSize) {
        image.reserve(kConvertedImageCapacity);
    }
    image.assign(input.begin(), input.end());
    if (convert_rom_image(image) == ImageConversion::Failed) {
        image.clear();
    }
    return image;
}

namespace {
GameIdentity g_identity;
}

// The reference is to the one shared object, so a later set_game_identity shows through references
// already handed out. There is no lock.
const GameIdentity& game_identity() {
    return g_identity;
}

void set_game_identity(const GameIdentity& identity) {
    g_identity = identity;
}

} // namespace velto
