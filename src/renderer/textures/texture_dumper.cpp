/*
 * Turns the texture-memory state behind a sampled tile into a 64-bit hash, hands new hashes to an
 * upload sink and optionally writes the source bytes to disk. A tile goes through a digest of its
 * whole state, the memo, the loaded set and finally the dump; a raw range is hashed directly and
 * skips the memo. Loaded and dumped hashes are kept in separate sets, so a texture uploaded long
 * ago can still be dumped, and an evicted one can be uploaded again without a second dump. The
 * dump works back from the recorded load operations to the console-memory ranges that filled the
 * tile.
 */
#include "renderer/textures/texture_dumper.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "renderer/textures/texture_cache.h"
#include "renderer/textures/texture_hash.h"

namespace RO64 {

namespace {

// Placeholders that outlive every call: the zero tile goes with uploads that are not decoded, and
// the empty load stands in when a tile's TMEM word lies outside the load table.
const TileDescriptor kZeroTile{};
const LoadOperation kNoLoad{};

// Lowest byte first, whatever the host's byte order: 0x1234 in 2 bytes gives 34 12. Bits above the
// given width are dropped.
void appendLittleEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

// The tile's fields in their order, each at its own width, little-endian.
void appendTile(std::vector<uint8_t>& out, const TileDescriptor& tile) {
    // The widths add up to 21 bytes. Appending field by field keeps struct padding out of the
    // digest, which would otherwise differ between equal tiles.
    appendLittleEndian(out, tile.fmt, 1);
    appendLittleEndian(out, tile.siz, 1);
    appendLittleEndian(out, tile.line, 2);
    appendLittleEndian(out, tile.tmem, 2);
    appendLittleEndian(out, tile.palette, 1);
    appendLittleEndian(out, tile.cms, 1);
    appendLittleEndian(out, tile.cmt, 1);
    appendLittleEndian(out, tile.masks, 1);
    appendLittleEndian(out, tile.maskt, 1);
    appendLittleEndian(out, tile.shifts, 1);
    appendLittleEndian(out, tile.shiftt, 1);
    appendLittleEndian(out, tile.uls, 2);
    appendLittleEndian(out, tile.ult, 2);
    appendLittleEndian(out, tile.lrs, 2);
    appendLittleEndian(out, tile.lrt, 2);
}

nlohmann::json tileJson(const TileDescriptor& tile) {
    return {{"fmt", tile.fmt},       {"siz", tile.siz},         {"line", tile.line},
            {"tmem", tile.tmem},     {"palette", tile.palette}, {"cms", tile.cms},
            {"cmt", tile.cmt},       {"masks", tile.masks},     {"maskt", tile.maskt},
            {"shifts", tile.shifts}, {"shiftt", tile.shiftt},   {"uls", tile.uls},
            {"ult", tile.ult},       {"lrs", tile.lrs},         {"lrt", tile.lrt}};
}

const char* typeName(LoadType type) {
    switch (type) {
    case LoadType::Block:
        return "Block";
    case LoadType::TLUT:
        return "TLUT";
    default:
        return "Tile";
    }
}

// Any mode but the two palette formats prints as None, not just zero.
const char* tlutName(uint32_t tlut) {
    switch (tlut) {
    case 0x8000:
        return "RGBA16";
    case 0xC000:
        return "IA16";
    default:
        return "None";
    }
}

std::string jsonText(const nlohmann::json& value) {
    std::string text = value.dump(4);
    text += '\n';
    return text;
}

void writeFile(const std::filesystem::path& path, const void* bytes, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) {
        file.write(static_cast<const char*>(bytes), std::streamsize(size));
    }
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, text.data(), text.size());
}

// [start, start + length) of console memory, or nothing when any of it lies outside.
bool rdramRange(const TextureDumperView& hub, uint64_t start, uint64_t length, const uint8_t*& bytes) {
    // The length is compared with what remains after the start, because start + length could wrap
    // around; the test before it keeps the subtraction from going below zero.
    if (hub.rdram == nullptr || start > hub.rdramSize || length > hub.rdramSize - start) {
        return false;
    }
    bytes = hub.rdram + start;
    return true;
}

} // namespace

std::string tileDumpJson(const TileDescriptor& tile, uint16_t width, uint16_t height, uint32_t tlut) {
    return jsonText(
        {{"tile", tileJson(tile)}, {"width", width}, {"height", height}, {"tlut", tlutName(tlut)}});
}

std::string loadDumpJson(const LoadOperation& operation) {
    const ImageDescriptor& image = operation.textureImage;
    return jsonText(
        {{"tile", tileJson(operation.tile)},
         {"type", typeName(operation.type)},
         {"texture",
          {{"address", image.address}, {"fmt", image.fmt}, {"siz", image.siz}, {"width", image.width}}}});
}

TextureDumper::TextureDumper()
    : hashTile(
          [](const uint8_t* tmem, const TileDescriptor& tile, uint16_t width, uint16_t height,
             uint32_t tlut) { return hashTextureMemory(tmem, tile, width, height, tlut, kHashVersion); }) {}

TextureUploadSink TextureDumper::sinkOf(TextureCache& textureCache) {
    // The cache is captured by reference, so it must outlive the returned sink.
    return [&textureCache](uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, int32_t byteCount,
                           int32_t width, int32_t height, uint32_t tlut, const TileDescriptor& tile,
                           bool decodeTMEM) {
        textureCache.queueTmemUpload(hash, creationFrame, bytes, byteCount, width, height, tlut, tile,
                                     decodeTMEM);
    };
}

void TextureDumper::addLoadedHash(const TextureUploadSink& sink, uint64_t creationFrame, uint16_t width,
                                  uint16_t height, uint64_t hash) {
    if (!loadedHashes.insert(hash).second) {
        return;
    }
    // Only the hash and size are passed on: there are no bytes and nothing to decode.
    sink(hash, creationFrame, nullptr, 0, width, height, 0, kZeroTile, false);
}

uint64_t TextureDumper::addTmemRange(const TextureDumperView& hub, const TileDescriptor& tile,
                                     const TextureUploadSink& sink, uint64_t creationFrame,
                                     uint16_t tmemAddress, uint16_t byteCount, uint16_t width,
                                     uint16_t height, uint32_t tlut) {
    // A range reaching past TMEM (a palette of the last rows) hashes only what lies inside.
    const uint32_t begin = std::min<uint32_t>(tmemAddress, kTmemSize);
    // The sum is taken in 32 bits so it cannot wrap at 65536. Address 4000 with 200 bytes ends at
    // 4096, so 96 bytes are hashed.
    const uint32_t end = std::min<uint32_t>(uint32_t(tmemAddress) + byteCount, kTmemSize);
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    XXH3_64bits_update(&state, hub.tmem + begin, end - begin);
    // The address and count as requested, before clamping, are part of the hash: equal bytes at
    // two addresses, or two ranges cut to the same bytes, stay distinct.
    const uint8_t identity[4] = {uint8_t(tmemAddress), uint8_t(tmemAddress >> 8), uint8_t(byteCount),
                                 uint8_t(byteCount >> 8)};
    XXH3_64bits_update(&state, identity, sizeof(identity));
    const uint64_t hash = XXH3_64bits_digest(&state);
    if (loadedHashes.insert(hash).second) {
        sink(hash, creationFrame, hub.tmem, int32_t(kTmemSize), width, height, 0, kZeroTile, false);
    }
    // The size limits apply to the dump alone; the upload and the returned hash do not depend on
    // them.
    if (!hub.dumpDirectory.empty() && width >= 1 && width <= 4096 && height >= 1 && height <= 4096) {
        dumpTexture(hash, hub, tile, width, height, tlut);
    }
    return hash;
}

uint64_t TextureDumper::addTmemTile(const TextureDumperView& hub, const TileDescriptor& tile,
                                    const TextureUploadSink& sink, uint64_t creationFrame, uint16_t width,
                                    uint16_t height, uint32_t tlut) {
    std::vector<uint8_t> message;
    // 4096 bytes of TMEM, 21 of tile, 2 + 2 of size, 4 of palette mode and 4 of version.
    message.reserve(4129);
    message.insert(message.end(), hub.tmem, hub.tmem + kTmemSize);
    appendTile(message, tile);
    appendLittleEndian(message, width, 2);
    appendLittleEndian(message, height, 2);
    appendLittleEndian(message, tlut, 4);
    appendLittleEndian(message, kHashVersion, 4);
    const XXH128_hash_t digest = XXH3_128bits(message.data(), message.size());
    const std::array<uint64_t, 2> key{digest.low64, digest.high64};

    uint64_t hash;
    auto found = tmemHashCache.find(key);
    if (found != tmemHashCache.end()) {
        hash = found->second;
    } else {
        hash = hashTile(hub.tmem, tile, width, height, tlut);
        // Dropping the whole memo costs only repeated hashing, since the loaded set is separate
        // and nothing is queued twice because of it.
        if (tmemHashCache.size() >= kMemoLimit) {
            tmemHashCache.clear();
        }
        tmemHashCache.emplace(key, hash);
    }
    if (loadedHashes.insert(hash).second) {
        sink(hash, creationFrame, hub.tmem, int32_t(kTmemSize), width, height, tlut, tile, true);
    }
    if (!hub.dumpDirectory.empty()) {
        dumpTexture(hash, hub, tile, width, height, tlut);
    }
    return hash;
}

// The memo keeps its entries: a state still maps to the same hash, and only the upload has to be
// repeated.
void TextureDumper::forgetLoadedHashes(const std::vector<uint64_t>& hashes) {
    for (uint64_t hash : hashes) {
        loadedHashes.erase(hash);
    }
}

void TextureDumper::dumpTexture(uint64_t hash, const TextureDumperView& hub, const TileDescriptor& tile,
                                uint16_t width, uint16_t height, uint32_t tlut) {
    // The hash is marked before anything is written, so a failed write is not retried until
    // dumping is started again.
    if (!dumpedHashes.insert(hash).second) {
        return;
    }
    char name[48];
    std::snprintf(name, sizeof(name), "%016llx.v%u", (unsigned long long)hash, kHashVersion);
    auto file = [&](const char* suffix) {
        std::string fileName = name;
        fileName += suffix;
        return hub.dumpDirectory / fileName;
    };
    writeFile(file(".tmem"), hub.tmem, kTmemSize);

    // The console-memory bytes of the load that filled the tile.
    const LoadOperation& op = tile.tmem < kLoadOperationCount ? hub.loadOperationsByTmem[tile.tmem] : kNoLoad;
    // Shifting by the size code and halving turns texels into bytes: 64 texels take 32 bytes at
    // code 0 and 128 at code 2.
    const uint32_t s = op.textureImage.siz;
    uint32_t stride = (uint32_t(op.textureImage.width) << s) >> 1;
    const uint32_t column = ((uint32_t(op.tile.uls) >> 2) << s) >> 1;
    uint64_t start = op.textureImage.address;
    uint64_t extent = 0;
    switch (op.type) {
    case LoadType::Tile:
        // Tile corners carry two fraction bits. With a 64-texel image of size code 2, uls 32 and
        // ult 16 mean texel 8 of row 4, so the start moves by 16 + 4 * 128 = 528 bytes. An lrt of
        // 124 is row 31, giving 28 rows or 3584 bytes.
        start += column + uint64_t(stride) * (op.tile.ult >> 2);
        extent = uint64_t(stride) * uint64_t(std::max(0, (op.tile.lrt >> 2) - (op.tile.ult >> 2) + 1));
        break;
    // Block texels are counted in whole 8-byte words: at size code 2, texels 0 to 1023 give 1023
    // >> 2 = 255, then 255 * 8 + 8 = 2048 bytes.
    case LoadType::Block:
        start += column + uint64_t(stride) * op.tile.ult;
        // A block whose end lies before its start loads nothing.
        extent =
            op.tile.lrs >= op.tile.uls
                ? uint64_t((uint32_t(op.tile.lrs - op.tile.uls) >> (4 - std::min<uint32_t>(op.tile.siz, 4))) *
                               8 +
                           8)
                : 0;
        // The start is already computed from the image's own stride; the raised value only widens
        // the rows measured below.
        stride = std::max<uint32_t>(stride, uint32_t(tile.line) * 8);
        break;
    default:
        break;
    }
    // Covers both what the tile samples and what the load read: 32 texels of size code 2 need 64
    // bytes, but a stride of 128 makes each row 128.
    const uint64_t rowBytes = std::max<uint64_t>((uint64_t(width) << tile.siz) >> 1, stride);
    const uint64_t length = std::max<uint64_t>(rowBytes * height, extent);
    if (length != 0) {
        const uint8_t* bytes;
        if (rdramRange(hub, start, length, bytes)) {
            writeFile(file(".rice.rdram"), bytes, length);
        }
        // The description is written even when the range leaves console memory and its bytes are
        // skipped.
        writeFile(file(".rice.json"), loadDumpJson(op));
    }

    if (tlut != 0) {
        // Word 256 begins the upper half of TMEM. A 4-bit tile selects one of 16 palettes of 16
        // words, so palette 3 starts at word 304; the mask keeps the index at 496 or below, inside
        // the 512-entry table.
        const uint32_t paletteWord = tile.siz == 0 ? 256 + 16 * (tile.palette & 15) : 256;
        const LoadOperation& pop = hub.loadOperationsByTmem[paletteWord];
        const uint32_t ps = pop.textureImage.siz;
        const int64_t paletteRow = (int64_t(pop.textureImage.width) << ps) >> 1;
        const int64_t count = paletteRow * ((pop.tile.lrt >> 2) - (pop.tile.ult >> 2)) +
                              int64_t((pop.tile.lrs >> 2) - (pop.tile.uls >> 2)) * 8 + 8;
        // The count is signed so that reversed corners give zero or less, and no bytes are read,
        // instead of a huge length.
        if (count > 0) {
            const uint64_t paletteStart = uint64_t(pop.textureImage.address) +
                                          (((uint64_t(pop.tile.uls) >> 2) << ps) >> 1) +
                                          uint64_t(paletteRow) * (pop.tile.ult >> 2);
            const uint8_t* bytes;
            if (rdramRange(hub, paletteStart, uint64_t(count), bytes)) {
                writeFile(file(".rice.palette.rdram"), bytes, size_t(count));
            }
        }
        writeFile(file(".rice.palette.json"), loadDumpJson(pop));
    }
    writeFile(file(".tile.json"), tileDumpJson(tile, width, height, tlut));
}

} // namespace RO64
