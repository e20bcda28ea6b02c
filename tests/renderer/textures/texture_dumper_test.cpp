// The dumper's bookkeeping (memo, queue once, requeue after eviction) and its dump files, against
// xxhsum for the range hashes and Python's JSON writer for the descriptions; the feed through which
// the state hub's load replay reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <thread>

#include "renderer/packs/pack_test_support.h"
#include "renderer/textures/texture_dumper.h"
#include "renderer/textures/texture_hash.h"
#include "renderer/textures/texture_load_feed.h"

namespace RO64::test {
namespace {

struct Queued {
    uint64_t hash;
    int32_t byteCount;
    uint32_t tlut;
    bool decode;
};

// A hub with TMEM, a load table and 64 KiB of console memory holding its own offsets' low bytes.
class TextureDumperTest : public ::testing::Test {
protected:
    TextureDumperTest() : loads(TextureDumper::kLoadOperationCount), rdram(65536) {
        for (size_t i = 0; i < tmem.size(); i++) {
            tmem[i] = uint8_t(i * 7 + 3);
        }
        for (size_t i = 0; i < rdram.size(); i++) {
            rdram[i] = uint8_t(i ^ (i >> 8));
        }
        view.tmem = tmem.data();
        view.loadOperationsByTmem = loads.data();
        view.rdram = rdram.data();
        view.rdramSize = rdram.size();
        sink = [this](uint64_t hash, uint64_t, const uint8_t*, int32_t byteCount, int32_t, int32_t,
                      uint32_t tlut, const TileDescriptor&, bool decode) {
            queued.push_back({hash, byteCount, tlut, decode});
        };
        dumper.hashTile = [this](const uint8_t* bytes, const TileDescriptor& tile, uint16_t width,
                                 uint16_t height, uint32_t tlut) {
            hashCalls++;
            return hashTextureMemory(bytes, tile, width, height, tlut, 5);
        };
    }

    static TileDescriptor tile16(uint16_t tmemWord = 0) {
        TileDescriptor tile;
        tile.fmt = 0;
        tile.siz = 2;
        tile.line = 2; // 8 texels of 16 bits per row
        tile.tmem = tmemWord;
        tile.lrs = 7 << 2;
        tile.lrt = 3 << 2;
        return tile;
    }

    std::filesystem::path dumpPath(uint64_t hash, const char* suffix) {
        char name[40];
        std::snprintf(name, sizeof(name), "%016llx.v5%s", (unsigned long long)hash, suffix);
        return folder / name;
    }
    std::string dumped(uint64_t hash, const char* suffix) { return readFile(dumpPath(hash, suffix)); }
    bool exists(uint64_t hash, const char* suffix) { return std::filesystem::exists(dumpPath(hash, suffix)); }
    std::string rdramBytes(uint64_t start, uint64_t length) {
        return std::string(reinterpret_cast<const char*>(rdram.data()) + start, length);
    }

    std::array<uint8_t, 4096> tmem{};
    std::vector<LoadOperation> loads;
    std::vector<uint8_t> rdram;
    TextureDumperView view;
    TextureUploadSink sink;
    std::vector<Queued> queued;
    TextureDumper dumper;
    uint32_t hashCalls = 0;
    ScratchFolder folder;
};

TEST_F(TextureDumperTest, EachTextureIsHashedOncePerStateAndQueuedOnceUntilEvicted) {
    const TileDescriptor tile = tile16();
    const uint64_t hash = dumper.addTmemTile(view, tile, sink, 1, 8, 4, 0);
    EXPECT_EQ(dumper.addTmemTile(view, tile, sink, 2, 8, 4, 0), hash); // memo hit
    EXPECT_EQ(hashCalls, 1u);
    tmem[4000] ^= 0xFF; // outside the tile: a new state with the same texture
    EXPECT_EQ(dumper.addTmemTile(view, tile, sink, 3, 8, 4, 0), hash);
    EXPECT_EQ(hashCalls, 2u);
    EXPECT_EQ(dumper.tmemHashCache.size(), 2u);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].hash, hash);
    EXPECT_EQ(queued[0].byteCount, 4096);
    EXPECT_TRUE(queued[0].decode);

    dumper.forgetLoadedHashes({hash, 12345});
    EXPECT_EQ(dumper.addTmemTile(view, tile, sink, 4, 8, 4, 0), hash);
    EXPECT_EQ(queued.size(), 2u);

    dumper.addLoadedHash(sink, 5, 8, 4, 777);
    dumper.addLoadedHash(sink, 6, 8, 4, 777);
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[2].byteCount, 0);
    EXPECT_FALSE(queued[2].decode);

    // The memo starts over instead of growing past its bound.
    for (uint64_t i = dumper.tmemHashCache.size(); i < TextureDumper::kMemoLimit; i++) {
        dumper.tmemHashCache[{i, ~i}] = i;
    }
    tmem[4001] ^= 0xFF;
    dumper.addTmemTile(view, tile, sink, 7, 8, 4, 0);
    EXPECT_EQ(dumper.tmemHashCache.size(), 1u);
}

TEST_F(TextureDumperTest, RangesAreKnownByTheirBytesAndPlaceAsXxhsumHashesThem) {
    struct Case {
        const char* name;
        uint16_t address, count;
        uint32_t inside; // bytes of TMEM that exist in the range
    };
    const Case cases[] = {
        {"whole TMEM", 0, 4096, 4096},
        {"a palette", 2048, 512, 512},
        {"palette 15 past the end", 3968, 256, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message(reinterpret_cast<const char*>(tmem.data()) + c.address, c.inside);
        for (uint16_t value : {c.address, c.count}) {
            message.push_back(char(value & 0xFF));
            message.push_back(char(value >> 8));
        }
        writeFile(folder / "range.bin", message);
        const std::string line = output("xxhsum -H3 " + quoted(folder / "range.bin"));
        const size_t equals = line.find(" = "); // "XXH3 (file) = hash"
        const size_t start = equals == std::string::npos ? 0 : equals + 3;
        const uint64_t expected = std::stoull(line.substr(start, 16), nullptr, 16);
        EXPECT_EQ(dumper.addTmemRange(view, tile16(), sink, 0, c.address, c.count, 8, 4, 0), expected);
    }
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0].byteCount, 4096);
    EXPECT_FALSE(queued[0].decode);
}

TEST_F(TextureDumperTest, RangesOfUnusualSizesAreNeverDumped) {
    view.dumpDirectory = folder.path();
    struct Case {
        uint16_t width, height;
        bool dumped;
    };
    uint16_t address = 0;
    for (const Case& c : {Case{0, 4, false}, Case{8, 0, false}, Case{4097, 1, false}, Case{4096, 1, true}}) {
        const uint64_t hash = dumper.addTmemRange(view, tile16(), sink, 0, address, 64, c.width, c.height, 0);
        address += 64;
        EXPECT_EQ(exists(hash, ".tmem"), c.dumped) << c.width << "x" << c.height;
    }
    // Tiles dump whatever their size.
    EXPECT_TRUE(exists(dumper.addTmemTile(view, tile16(), sink, 0, 0, 0, 0), ".tmem"));
}

// The JSON Python writes for the same object, the format dumps must have.
std::string pythonJson(std::string literal) {
    std::replace(literal.begin(), literal.end(), '\'', '"'); // the command line quotes with '
    return output("python3 -c 'import json,sys; sys.stdout.write(json.dumps(" + literal +
                  ", indent=4, sort_keys=True, ensure_ascii=False) + \"\\n\")'");
}

TEST_F(TextureDumperTest, ADumpHoldsTmemTheLoadedBytesAndThePaletteWithTheirDescriptions) {
    view.dumpDirectory = folder.path();
    // A tile load of 16-bit texels: image 64 texels wide at 0x1000, rows 2 to 5 from column 8.
    LoadOperation& load = loads[0];
    load.type = LoadType::Tile;
    load.textureImage = {0x1000, 0, 2, 64};
    load.tile.siz = 2;
    load.tile.uls = 8 << 2;
    load.tile.ult = 2 << 2;
    load.tile.lrs = 15 << 2;
    load.tile.lrt = 5 << 2;
    // The palette of 4-bit palette 3 sits at TMEM word 304: a TLUT load of 16 entries.
    LoadOperation& palette = loads[304];
    palette.type = LoadType::TLUT;
    palette.textureImage = {0x3000, 0, 2, 16};
    palette.tile.tmem = 304;
    palette.tile.lrs = 60;

    TileDescriptor tile = tile16();
    tile.fmt = 2;
    tile.siz = 0;
    tile.palette = 3;
    const uint64_t hash = dumper.addTmemTile(view, tile, sink, 0, 8, 4, 0x8000);
    EXPECT_EQ(dumped(hash, ".tmem"), std::string(reinterpret_cast<const char*>(tmem.data()), 4096));
    // stride 128 bytes, 4 rows from row 2, column 16 bytes in.
    EXPECT_EQ(dumped(hash, ".rice.rdram"), rdramBytes(0x1000 + 16 + 2 * 128, 4 * 128));
    EXPECT_EQ(dumped(hash, ".rice.palette.rdram"), rdramBytes(0x3000, 128));
    EXPECT_EQ(
        dumped(hash, ".rice.json"),
        pythonJson("{'tile': {'fmt': 0, 'siz': 2, 'line': 0, 'tmem': 0, 'palette': 0, 'cms': 0, 'cmt': 0, "
                   "'masks': 0, 'maskt': 0, 'shifts': 0, 'shiftt': 0, 'uls': 32, 'ult': 8, 'lrs': 60, "
                   "'lrt': 20}, 'type': 'Tile', 'texture': {'address': 4096, 'fmt': 0, 'siz': 2, "
                   "'width': 64}}"));
    EXPECT_EQ(dumped(hash, ".rice.palette.json"),
              pythonJson("{'tile': {'fmt': 0, 'siz': 0, 'line': 0, 'tmem': 304, 'palette': 0, 'cms': 0, "
                         "'cmt': 0, 'masks': 0, 'maskt': 0, 'shifts': 0, 'shiftt': 0, 'uls': 0, 'ult': 0, "
                         "'lrs': 60, 'lrt': 0}, 'type': 'TLUT', 'texture': {'address': 12288, 'fmt': 0, "
                         "'siz': 2, 'width': 16}}"));
    EXPECT_EQ(
        dumped(hash, ".tile.json"),
        pythonJson("{'tile': {'fmt': 2, 'siz': 0, 'line': 2, 'tmem': 0, 'palette': 3, 'cms': 0, 'cmt': 0, "
                   "'masks': 0, 'maskt': 0, 'shifts': 0, 'shiftt': 0, 'uls': 0, 'ult': 0, 'lrs': 28, "
                   "'lrt': 12}, 'width': 8, 'height': 4, 'tlut': 'RGBA16'}"));
}

TEST_F(TextureDumperTest, PaletteModesLoadsAndFoldersDecideWhatIsWritten) {
    // tlut 0x4000 writes the palette files yet names no palette type; an 8-bit texture takes its
    // palette from word 256.
    view.dumpDirectory = folder.path();
    loads[256].type = LoadType::TLUT;
    loads[256].textureImage = {0x2000, 0, 2, 256};
    loads[256].tile.lrs = 255 << 2;
    TileDescriptor ci8 = tile16(100);
    ci8.siz = 1;
    uint64_t hash = dumper.addTmemTile(view, ci8, sink, 0, 8, 4, 0x4000);
    EXPECT_EQ(dumped(hash, ".rice.palette.rdram").size(), 256u * 8);
    EXPECT_NE(dumped(hash, ".tile.json").find("\"tlut\": \"None\""), std::string::npos);
    // No load ever started at word 100: a tile load of address 0 and width 0, so the bytes are the
    // texture's own rows from the start of console memory.
    EXPECT_EQ(dumped(hash, ".rice.rdram"), rdramBytes(0, 8 * 4));

    // A load beyond console memory writes no bytes, but its description.
    loads[200].type = LoadType::Block;
    loads[200].textureImage = {0xFFF0, 0, 2, 64};
    loads[200].tile.lrs = 1023;
    loads[200].tile.siz = 2;
    hash = dumper.addTmemTile(view, tile16(200), sink, 0, 8, 4, 0);
    EXPECT_FALSE(exists(hash, ".rice.rdram"));
    EXPECT_TRUE(exists(hash, ".rice.json"));

    // Evicted and seen again: queued again, not dumped again; starting again dumps again.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        std::filesystem::remove(entry.path());
    }
    dumper.forgetLoadedHashes({hash});
    dumper.addTmemTile(view, tile16(200), sink, 0, 8, 4, 0);
    EXPECT_FALSE(exists(hash, ".tmem"));
    dumper.startDumping();
    dumper.addTmemTile(view, tile16(200), sink, 0, 8, 4, 0);
    EXPECT_TRUE(exists(hash, ".tmem"));

    // A folder that does not exist: nothing is written, and the texture counts as dumped.
    view.dumpDirectory = folder / "missing";
    tmem[0] ^= 1;
    hash = dumper.addTmemTile(view, tile16(), sink, 0, 8, 4, 0);
    EXPECT_FALSE(std::filesystem::exists(view.dumpDirectory));
    EXPECT_EQ(dumper.dumpedHashes.count(hash), 1u);
}

// What the hub's load replay hands the feed, tile by tile: each kind of tile is queued as its rule says
// and comes back with the hash the hub stores; eviction at the end of a frame makes a texture queue
// again when it is next seen.
TEST_F(TextureDumperTest, TheLoadFeedQueuesEachKindOfSampledTileByItsRule) {
    std::vector<uint64_t> toEvict;
    TextureLoadFeed feed(sink, [&](uint64_t, std::vector<uint64_t>& hashes) {
        hashes = toEvict;
        return !hashes.empty();
    });
    feed.beginFrame(tmem.data(), rdram.data(), rdram.size());

    SampledTile plain;
    plain.tile = tile16();
    plain.width = 8;
    plain.height = 4;
    SampledTile whole = plain;
    whole.wholeTmem = true;
    SampledTile carried = plain;
    carried.hash = 0x1234;
    SampledTile framebuffer = plain;
    framebuffer.fromFramebuffer = true;
    framebuffer.hash = 0xf00d; // the copy's id
    SampledTile framebufferPalette = framebuffer;
    framebufferPalette.tlut = 0x8000;
    framebufferPalette.tile.siz = 1;

    struct Case {
        const char* name;
        const SampledTile& tile;
        uint64_t expectedHash; // 0: computed, checked below
        int32_t queuedBytes;   // -1: nothing queued
        bool decode;
    };
    const uint64_t tileHash = hashTextureMemory(tmem.data(), plain.tile, 8, 4, 0, 5);
    const Case cases[] = {
        {"an ordinary tile: hashed from TMEM and decoded", plain, tileHash, 4096, true},
        {"a tile reaching past TMEM: all of it, raw", whole, 0, 4096, false},
        {"a tile with the load's own hash: by that hash, no bytes", carried, 0x1234, 0, false},
        {"a framebuffer copy without a palette: nothing", framebuffer, 0xf00d, -1, false},
        {"a framebuffer copy through a palette: the palette", framebufferPalette, 0xf00d, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queued.clear();
        const uint64_t hash = feed.addTile(c.tile, 1);
        if (c.expectedHash != 0) {
            EXPECT_EQ(hash, c.expectedHash);
        } else {
            EXPECT_NE(hash, 0u);
        }
        if (c.queuedBytes < 0) {
            EXPECT_TRUE(queued.empty());
            continue;
        }
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].byteCount, c.queuedBytes);
        EXPECT_EQ(queued[0].decode, c.decode);
        EXPECT_EQ(feed.addTile(c.tile, 2), hash);
        EXPECT_EQ(queued.size(), 1u) << "queued twice";
    }

    queued.clear();
    feed.finishFrame(3); // nothing evicted
    feed.addTile(plain, 3);
    EXPECT_TRUE(queued.empty());
    toEvict = {tileHash};
    feed.finishFrame(4);
    feed.addTile(plain, 4);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].hash, tileHash);
}

TEST_F(TextureDumperTest, TheLoadFeedDumpsWithTheLoadsItWasShown) {
    TextureLoadFeed feed(sink, nullptr);
    feed.beginFrame(tmem.data(), rdram.data(), rdram.size());
    LoadOperation load;
    load.type = LoadType::Block;
    load.tile = tile16(0);
    load.textureImage = {0x100, 0, 2, 8};
    load.lrs = 31;
    feed.noteLoad(load);
    SampledTile sampled;
    sampled.tile = tile16();
    sampled.width = 8;
    sampled.height = 4;

    const uint64_t hash = feed.addTile(sampled, 0); // no folder yet: nothing written
    EXPECT_FALSE(exists(hash, ".tmem"));
    feed.setDumpDirectory(folder.path());
    EXPECT_EQ(feed.addTile(sampled, 1), hash);
    EXPECT_TRUE(exists(hash, ".tmem"));
    EXPECT_EQ(dumped(hash, ".rice.json"), loadDumpJson(load));

    // Stopped and started again in the same folder before the next tile (two clicks within one frame):
    // the texture is dumped again, as after any choice of a folder.
    std::filesystem::remove(dumpPath(hash, ".tmem"));
    feed.setDumpDirectory({});
    feed.setDumpDirectory(folder.path());
    EXPECT_EQ(feed.addTile(sampled, 2), hash);
    EXPECT_TRUE(exists(hash, ".tmem")) << "a folder chosen again dumps every texture again";
}

// The editor chooses and clears the dump folder on its own thread while the graphics thread feeds the
// frame's tiles: the feed takes the choice up on the feeding thread, so the two never share the
// dumper's bookkeeping (run under ThreadSanitizer too), and the last choice holds once feeding goes on.
TEST_F(TextureDumperTest, AFolderChosenWhileTilesAreFedIsTakenUpByTheFeedingThread) {
    TextureLoadFeed feed(sink, nullptr);
    feed.beginFrame(tmem.data(), rdram.data(), rdram.size());
    SampledTile sampled;
    sampled.tile = tile16();
    sampled.width = 8;
    sampled.height = 4;

    std::atomic<bool> choosing{true};
    std::thread editor([&] {
        for (int i = 0; i < 2000; i++) {
            feed.setDumpDirectory(i % 2 == 0 ? folder.path() : std::filesystem::path());
        }
        feed.setDumpDirectory(folder.path());
        choosing = false;
    });
    for (uint64_t frame = 0; choosing || frame < 64; frame++) {
        tmem[0] = uint8_t(frame); // a new texture each time
        feed.addTile(sampled, frame);
    }
    editor.join();
    EXPECT_EQ(feed.dumpDirectory(), folder.path());

    tmem[0] = 0xA5;
    tmem[1] = 0x5A; // a texture never fed before
    const uint64_t hash = feed.addTile(sampled, 1000);
    EXPECT_TRUE(exists(hash, ".tmem")) << "the last folder chosen holds";
}

} // namespace
} // namespace RO64::test
