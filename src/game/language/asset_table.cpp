/*
 * Finds, unpacks, packs and relocates assets in the converted image. Lookup yields a view into the
 * image, and the two conversion functions turn such bytes into plain data and back through a zlib
 * stream kept per thread. Rebuilding first checks the pack and the whole table, then copies the
 * image and appends every asset from the first replaced one onward, pointing each table entry at
 * the current end just before its data is added. Failures return false, and all but the table
 * writer also set a message.
 */
#include "game/language/asset_table.h"

#include <zlib.h>

#include <algorithm>

namespace velto::language {

namespace {

constexpr uint32_t kTableEntries = kAssetCount + 1; // with the sentinel
// The highest image offset a table entry can express: 24 bits of 4-byte units reach 0xFFFFFF * 4 =
// 0x3FFFFFC bytes past the data area.
constexpr uint64_t kMaxStart = kAssetDataOffset + 0x3FFFFFCull;

// Does no bounds check; callers make sure that four bytes exist at `offset`.
uint32_t read_be32(std::span<const uint8_t> bytes, size_t offset) {
    return (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) |
           (uint32_t{bytes[offset + 2]} << 8) | uint32_t{bytes[offset + 3]};
}

void write_be32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    bytes[offset] = static_cast<uint8_t>(value >> 24);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 16);
    bytes[offset + 2] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 3] = static_cast<uint8_t>(value);
}

// Gives an offset from the start of the image: entry 0x00000205 has start 2 and flags 05, so the
// result is 0x12B24 + 8 = 0x12B2C.
uint64_t entry_start(uint32_t entry) {
    return kAssetDataOffset + 4ull * (entry >> 8);
}

// One inflate and one deflate stream per thread, reset between assets: a bundle turns thousands of
// small texts into assets, and setting a stream up costs more than compressing a short text.
struct InflateStream {
    z_stream stream{};
    // Negative window bits select raw deflate data, without zlib's header and checksum. `ready`
    // must stay declared after `stream`, which its initializer uses, and it keeps the destructor
    // from ending a stream that was never set up.
    bool ready = inflateInit2(&stream, -15) == Z_OK;
    ~InflateStream() {
        if (ready) {
            inflateEnd(&stream);
        }
    }
};

struct DeflateStream {
    z_stream stream{};
    // Level 1 is zlib's fastest setting and memory level 9 its largest; -15 writes the raw form
    // that the inflate side expects.
    bool ready = deflateInit2(&stream, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    ~DeflateStream() {
        if (ready) {
            deflateEnd(&stream);
        }
    }
};

// Every call on a thread returns the same stream, so a caller must finish with it before asking
// again. The reset also clears the state left by a payload that failed halfway.
z_stream* reset_inflate_stream() {
    thread_local InflateStream holder;
    return holder.ready && inflateReset(&holder.stream) == Z_OK ? &holder.stream : nullptr;
}

z_stream* reset_deflate_stream() {
    thread_local DeflateStream holder;
    return holder.ready && deflateReset(&holder.stream) == Z_OK ? &holder.stream : nullptr;
}

} // namespace

uint32_t crc32_of(std::span<const uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes 32-bit lengths: feed large spans in pieces.
    while (!bytes.empty()) {
        const size_t piece = std::min<size_t>(bytes.size(), 1u << 30);
        crc = crc32(crc, bytes.data(), static_cast<uInt>(piece));
        bytes = bytes.subspan(piece);
    }
    return static_cast<uint32_t>(crc);
}

bool find_asset(std::span<const uint8_t> image, uint32_t asset_id, std::span<const uint8_t>& out,
                std::string& error) {
    // The 8 bytes cover the asset's entry and the one after it, which marks its end. For the last
    // asset that is the sentinel.
    if (asset_id >= kAssetCount || image.size() < kAssetTableOffset + 4ull * asset_id + 8) {
        error = "invalid asset table or id";
        return false;
    }
    const uint64_t start = 4ull * (read_be32(image, kAssetTableOffset + 4ull * asset_id) >> 8);
    const uint64_t end = 4ull * (read_be32(image, kAssetTableOffset + 4ull * asset_id + 4) >> 8);
    // Equal offsets are accepted and give an empty span. The result points into `image` and is
    // valid only as long as its storage.
    if (end < start || kAssetDataOffset + end > image.size()) {
        error = "invalid asset bounds";
        return false;
    }
    out = image.subspan(kAssetDataOffset + start, end - start);
    return true;
}

bool inflate_asset(std::span<const uint8_t> compressed, std::vector<uint8_t>& out, std::string& error) {
    if (compressed.size() < 3) {
        error = "truncated compressed payload";
        return false;
    }
    const uint32_t units = (uint32_t{compressed[0]} << 8) | compressed[1];
    // The header gives the room needed: 00 12 means 18 units, or 288 bytes. A count of 0 still
    // gets one byte, so that zlib has an output address.
    std::vector<uint8_t> buffer(units == 0 ? 1 : size_t{units} * 16, 0);
    z_stream* stream = reset_inflate_stream();
    if (stream == nullptr) {
        error = "inflate initialization failed";
        return false;
    }
    // Payloads come from files: feed zlib at most 4 GiB - 1 at a time is never needed (assets are small),
    // but clamp anyway so a huge span cannot wrap the 32-bit counter.
    stream->next_in = const_cast<Bytef*>(compressed.data() + 2);
    stream->avail_in = static_cast<uInt>(std::min<size_t>(compressed.size() - 2, 0xFFFFFFFFu));
    stream->next_out = buffer.data();
    stream->avail_out = static_cast<uInt>(buffer.size());
    const int result = inflate(stream, Z_FINISH);
    const size_t produced = buffer.size() - stream->avail_out;
    // The unpacked size must round up to exactly the header's count: for 18 units, 273 to 288
    // bytes pass and 272 gives 17 and fails. Bytes after the end of the stream, such as the 0xAA
    // padding, are not looked at.
    if (result != Z_STREAM_END || ((produced + 15) >> 4) != units) {
        error = "invalid compressed payload or size";
        return false;
    }
    // Only ever shrinks: erase says so, where resize's growing path draws GCC 12's false size warning.
    buffer.erase(buffer.begin() + static_cast<std::ptrdiff_t>(produced), buffer.end());
    out = std::move(buffer);
    return true;
}

bool deflate_asset(std::span<const uint8_t> bytes, std::vector<uint8_t>& out, std::string& error) {
    // The limit is 0xFFFF units of 16 bytes, the most the two-byte header can state.
    if (bytes.size() > kMaxAssetSize) {
        error = "asset too large";
        return false;
    }
    z_stream* stream = reset_deflate_stream();
    if (stream == nullptr) {
        error = "deflate initialization failed";
        return false;
    }
    // deflateBound gives the worst-case size, so a single Z_FINISH call can complete the stream.
    // The 2 extra bytes hold the header, where 100 input bytes are recorded as 7 units.
    std::vector<uint8_t> result(deflateBound(stream, static_cast<uLong>(bytes.size())) + 2);
    const uint32_t units = static_cast<uint32_t>((bytes.size() + 15) >> 4);
    result[0] = static_cast<uint8_t>(units >> 8);
    result[1] = static_cast<uint8_t>(units);
    stream->next_in = const_cast<Bytef*>(bytes.data());
    stream->avail_in = static_cast<uInt>(bytes.size());
    stream->next_out = result.data() + 2;
    stream->avail_out = static_cast<uInt>(result.size() - 2);
    const int status = deflate(stream, Z_FINISH);
    const size_t written = stream->total_out;
    if (status != Z_STREAM_END) {
        error = "deflate failed";
        return false;
    }
    result.resize(2 + written);
    // The header counts towards the alignment: 2 + 9 bytes are padded to 16.
    while (result.size() % 8 != 0) {
        result.push_back(0xAA);
    }
    out = std::move(result);
    return true;
}

bool write_asset_table_entry(std::vector<uint8_t>& new_image, std::span<const uint8_t> old_image,
                             uint32_t index) {
    // The image's current size becomes the entry's start, so this must be called before the
    // asset's bytes are appended. A size of 0x12B34 with flags 05 writes (0x10 / 4) << 8 | 05 =
    // 0x00000405.
    const uint64_t size = new_image.size();
    const size_t at = kAssetTableOffset + 4ull * index;
    if (size < kAssetDataOffset || size % 4 != 0 || size > kMaxStart || at + 4 > old_image.size() ||
        at + 4 > new_image.size()) {
        return false;
    }
    const uint32_t flags = old_image[at + 3];
    write_be32(new_image, at, (static_cast<uint32_t>((size - kAssetDataOffset) / 4) << 8) | flags);
    return true;
}

bool rebuild_image_with_pack(std::span<const uint8_t> image, const LanguagePack& pack,
                             std::vector<uint8_t>& out, std::string& error) {
    auto fail = [&](const char* message) {
        error = message;
        return false;
    };
    if (image.size() != pack.base_image_size || image.size() < kAssetDataOffset + 4) {
        return fail("invalid image size");
    }
    if (pack.entries.empty()) {
        return fail("empty pack");
    }
    // Ids must rise strictly, because the copy loop below walks the assets once with a single
    // cursor and would never reach a duplicate or an earlier id. Starting at -1 lets id 0 through.
    int64_t previous_id = -1;
    for (const PackEntry& entry : pack.entries) {
        if (entry.asset_id >= kAssetCount || int64_t{entry.asset_id} <= previous_id ||
            entry.payload.size() < 8 || entry.payload.size() % 8 != 0) {
            return fail("invalid pack entry");
        }
        previous_id = entry.asset_id;
    }
    std::vector<uint64_t> starts;
    starts.reserve(kTableEntries);
    for (uint32_t i = 0; i < kTableEntries; ++i) {
        const uint32_t entry = read_be32(image, kAssetTableOffset + 4ull * i);
        const uint32_t next =
            read_be32(image, kAssetTableOffset + 4ull * (i + 1)); // i = 13926: first data word
        // Whole words are compared, flags included. Entries up to the sentinel must not fall, and
        // the word after the sentinel must be smaller than it. That word sits exactly at
        // kAssetDataOffset, which is why the size check above asks for 4 bytes there.
        if (i < kAssetCount ? next < entry : next >= entry) {
            return fail("invalid asset sentinel");
        }
        const uint64_t start = entry_start(entry);
        // Rising starts within the image make each range starts[k] to starts[k + 1] valid for the
        // copy below.
        if (start > image.size() || (i > 0 && start < starts.back())) {
            return fail("invalid asset offset");
        }
        starts.push_back(start);
    }

    // Everything from the first replaced asset on is written again after the end: reserving for it up
    // front spares a copy of the whole image when the vector would grow. The image is built in `out`, so
    // a caller that rebuilds again reuses its storage; a failure from here on leaves it empty.
    size_t payload_bytes = 0;
    for (const PackEntry& entry : pack.entries) {
        payload_bytes += entry.payload.size();
    }
    std::vector<uint8_t>& rebuilt = out;
    auto fail_built = [&](const char* message) {
        out.clear();
        return fail(message);
    };
    // `image` must not be a view of `out`, whose contents are dropped here before the image is
    // copied.
    rebuilt.clear();
    rebuilt.reserve(image.size() + 8 + (image.size() - starts[pack.entries.front().asset_id]) +
                    payload_bytes);
    rebuilt.assign(image.begin(), image.end());
    while (rebuilt.size() % 8 != 0) {
        rebuilt.push_back(0xAA);
    }
    size_t next_entry = 0;
    // Assets before the first replaced one keep their entries and their place. The later ones are
    // appended, from the pack or from the original image, and their old bytes stay behind
    // unreferenced by the rewritten entries.
    for (uint32_t k = pack.entries.front().asset_id; k < kAssetCount; ++k) {
        if (!write_asset_table_entry(rebuilt, image, k)) {
            return fail_built("new asset offset out of range or unaligned");
        }
        if (next_entry < pack.entries.size() && pack.entries[next_entry].asset_id == k) {
            const std::vector<uint8_t>& payload = pack.entries[next_entry++].payload;
            rebuilt.insert(rebuilt.end(), payload.begin(), payload.end());
        } else {
            rebuilt.insert(rebuilt.end(), image.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           image.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
        }
    }
    // With all assets appended, the current end is the end of the last one, which is what the
    // sentinel records.
    if (!write_asset_table_entry(rebuilt, image, kAssetCount)) {
        return fail_built("new sentinel offset out of range or unaligned");
    }
    return true;
}

} // namespace velto::language
