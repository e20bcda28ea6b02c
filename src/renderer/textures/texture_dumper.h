// Texture-load bookkeeping of the state hub's full synchronisation, and texture dumps for pack authors.
//
// For every tile a draw samples, the hub asks the dumper for the texture's hash. The dumper queues
// each hash to the texture cache once (until the cache evicts it), and keeps a memo from the whole
// texture-memory state (one 128-bit digest of TMEM, tile, size, palette mode and hash version) to the
// versioned hash, so the expensive hash runs only for states not seen before. The memo is emptied
// when it would grow past 65536 entries.
//
// While a dump folder is chosen, the first sighting of each hash writes "<hash>.v5" files there: the
// 4096 TMEM bytes (".tmem") with the tile that reads them (".tile.json"), and the console-memory
// bytes that the load (and the palette load) copied into TMEM with their descriptions (".rice.*").
// Files that cannot be written are skipped silently; console-memory ranges that leave console memory
// are never read. JSON is written with sorted keys, four-space indentation and one final newline.
//
// Runs on the thread that runs display lists only; nothing is locked.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>

#include "renderer/display_list/rdp_records.h"
#include "renderer/display_list/tile_descriptor.h"

namespace RO64 {

class TextureCache;

// What the dumper reads of the state hub. The hub (or a test) fills it.
struct TextureDumperView {
    const uint8_t* tmem = nullptr;                       // the 4096-byte TMEM image
    const LoadOperation* loadOperationsByTmem = nullptr; // 512 entries, by TMEM word address
    const uint8_t* rdram = nullptr;                      // console memory
    uint64_t rdramSize = 0;
    std::filesystem::path dumpDirectory; // dumping is on while it is not empty
};

// Where the dumper queues its uploads; the texture cache in the renderer, a recorder in tests.
using TextureUploadSink = std::function<void(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes,
                                             int32_t byteCount, int32_t width, int32_t height, uint32_t tlut,
                                             const TileDescriptor& tile, bool decodeTMEM)>;

class TextureDumper {
public:
    static constexpr uint32_t kHashVersion = 5;
    static constexpr size_t kMemoLimit = 65536;
    static constexpr uint32_t kLoadOperationCount = 512;

    // Queues to `textureCache`.
    static TextureUploadSink sinkOf(TextureCache& textureCache);

    // A tile whose hash the hub already has.
    void addLoadedHash(const TextureUploadSink& sink, uint64_t creationFrame, uint16_t width, uint16_t height,
                       uint64_t hash);
    // Raw TMEM bytes [tmemAddress, tmemAddress + byteCount), known by their own hash.
    uint64_t addTmemRange(const TextureDumperView& hub, const TileDescriptor& tile,
                          const TextureUploadSink& sink, uint64_t creationFrame, uint16_t tmemAddress,
                          uint16_t byteCount, uint16_t width, uint16_t height, uint32_t tlut);
    // An ordinary TMEM tile.
    uint64_t addTmemTile(const TextureDumperView& hub, const TileDescriptor& tile,
                         const TextureUploadSink& sink, uint64_t creationFrame, uint16_t width,
                         uint16_t height, uint32_t tlut);
    // The cache evicted these: they are queued again when next seen (but not dumped again).
    void forgetLoadedHashes(const std::vector<uint64_t>& hashes);
    void dumpTexture(uint64_t hash, const TextureDumperView& hub, const TileDescriptor& tile, uint16_t width,
                     uint16_t height, uint32_t tlut);

    // The same, queueing to the texture cache.
    void addLoadedHash(TextureCache& cache, uint64_t creationFrame, uint16_t width, uint16_t height,
                       uint64_t hash) {
        addLoadedHash(sinkOf(cache), creationFrame, width, height, hash);
    }
    uint64_t addTmemRange(const TextureDumperView& hub, const TileDescriptor& tile, TextureCache& cache,
                          uint64_t creationFrame, uint16_t tmemAddress, uint16_t byteCount, uint16_t width,
                          uint16_t height, uint32_t tlut) {
        return addTmemRange(hub, tile, sinkOf(cache), creationFrame, tmemAddress, byteCount, width, height,
                            tlut);
    }
    uint64_t addTmemTile(const TextureDumperView& hub, const TileDescriptor& tile, TextureCache& cache,
                         uint64_t creationFrame, uint16_t width, uint16_t height, uint32_t tlut) {
        return addTmemTile(hub, tile, sinkOf(cache), creationFrame, width, height, tlut);
    }

    // Starting a dump: every texture is dumped again from now on.
    void startDumping() { dumpedHashes.clear(); }

    // The hash of texture-memory bytes of a tile, as `hashTextureMemory` of version 5 gives it;
    // replaceable so tests can count the calls the memo saves.
    std::function<uint64_t(const uint8_t* tmem, const TileDescriptor& tile, uint16_t width, uint16_t height,
                           uint32_t tlut)>
        hashTile;

    TextureDumper();

    // Both halves mixed, so that digests whose halves are related (equal, swapped, complements) do
    // not all fall into one bucket.
    struct DigestHash {
        size_t operator()(const std::array<uint64_t, 2>& digest) const {
            return size_t(digest[0] ^ (digest[1] * 0x9E3779B97F4A7C15ull) ^ (digest[1] >> 29));
        }
    };
    std::unordered_map<std::array<uint64_t, 2>, uint64_t, DigestHash> tmemHashCache;
    std::set<uint64_t> loadedHashes;
    std::set<uint64_t> dumpedHashes;
};

// The JSON texts of the dump files, as written.
std::string tileDumpJson(const TileDescriptor& tile, uint16_t width, uint16_t height, uint32_t tlut);
std::string loadDumpJson(const LoadOperation& operation);

} // namespace RO64
