// Replacement packs in the texture cache on a logging null device: lookups across packs and hash
// versions, loading from folders, streaming, preloads, unloading and the streaming scheduler.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "renderer/app/texture_streaming.h"
#include "renderer/packs/pack_test_support.h"
#include "renderer/textures/dds_test_file.h"
#include "renderer/textures/logging_device.h"
#include "renderer/textures/texture_cache.h"
#include "renderer/textures/texture_hash.h"
#include "tree_paths.h"

namespace RO64::test {
namespace {

// Uses the database's own formatter, so hashes written into JSON, put into file names and compared
// with saved entries share one spelling.
std::string hashText(uint64_t hash) {
    return ReplacementDatabase::hashToString(hash);
}

// A database whose entries map hashes to paths (empty path: found by file name).
std::string database(const std::vector<std::pair<uint64_t, std::string>>& entries,
                     const char* operation = "stream", uint32_t hashVersion = 5) {
    // The JSON is assembled by plain concatenation and nothing is escaped, so paths and the
    // operation must not contain quotes or backslashes. The operation becomes the default for the
    // whole database, because the entries written below carry none of their own.
    std::string text =
        std::string("{\"configuration\": {\"autoPath\": \"ro64\", \"configurationVersion\": 3, "
                    "\"hashVersion\": ") +
        std::to_string(hashVersion) + ", \"defaultOperation\": \"" + operation +
        "\", \"defaultShift\": \"none\"}, \"textures\": [";
    for (size_t i = 0; i < entries.size(); i++) {
        // The separator goes before an entry, except the first, so an empty list still gives valid
        // JSON with an empty "textures" array.
        text += (i ? ", " : "") + std::string("{\"path\": \"") + entries[i].second +
                "\", \"hashes\": {\"rice\": \"\", \"ro64\": \"" + hashText(entries[i].first) + "\"}}";
    }
    return text + "]}";
}

// Builds a pack set in memory, without files. Each pair gives a pack's hash version and the hashes
// it lists; its position in the list becomes the pack index. The parallel vectors must grow
// together, since that index selects from them. The file systems are null, so the set is meant for
// lookups and not for reading files.
PackSet packSetOf(const std::vector<std::pair<uint32_t, std::vector<uint64_t>>>& packs) {
    PackSet set;
    // The set sorts the versions and drops duplicates: packs of versions 5, 3 and 5 give
    // hashVersions {3, 5}, while packHashVersions keeps one element per pack.
    std::set<uint32_t> versions;
    for (uint32_t index = 0; index < packs.size(); index++) {
        set.fileSystems.push_back(nullptr);
        set.packHashVersions.push_back(packs[index].first);
        versions.insert(packs[index].first);
        ResolvedPathMap map;
        for (uint64_t hash : packs[index].second) {
            // The path carries the pack index, so the same hash listed by two packs still leads to
            // two different records.
            map[hash] = {index, hash, "pack" + std::to_string(index) + ".dds"};
        }
        set.resolvedPaths.push_back(std::move(map));
    }
    set.hashVersions.assign(versions.begin(), versions.end());
    return set;
}

TEST(ReplacementLookupTest, LaterPacksWinAndOlderHashVersionsRehash) {
    std::vector<uint8_t> tmem(kTmemSize);
    for (size_t i = 0; i < tmem.size(); i++) {
        // The product is cut to eight bits. As 7 is odd, the bytes run through 256 different
        // values before repeating, so hashing different ranges of this memory reads different
        // content.
        tmem[i] = uint8_t(i * 7);
    }
    // A paletted texture: version 3 hashes the whole palette, version 5 the entries it uses.
    TileDescriptor tile;
    tile.fmt = 2;
    tile.siz = 1;
    tile.line = 2;
    const uint32_t tlut = 0x8000;
    const uint64_t v5 = hashTextureMemory(tmem.data(), tile, 16, 8, tlut, 5);
    const uint64_t v3 = hashTextureMemory(tmem.data(), tile, 16, 8, tlut, 3);
    // If both versions gave the same hash, the cases below could not tell a rehash from a direct
    // match on the slot's hash.
    ASSERT_NE(v5, v3);
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, std::vector<uint64_t>>> packs;
        // Passed on as the flag that permits hashing the TMEM bytes again for packs of another
        // version. In onlyHash, 0 sets no restriction: the first case passes 0 and still expects a
        // match.
        bool rehash;
        uint64_t onlyHash;
        int expectedPack; // -1: none
    };
    // In the second case both packs have an answer, and the later one would win; limiting the
    // search to v3 leaves pack 0. The fourth and fifth cases differ in what the version-3 pack
    // lists: with no rehash it is asked for v5, so listing v3 finds nothing and listing v5
    // matches.
    const Case cases[] = {
        {"the later pack wins", {{5, {v5}}, {5, {v5}}}, true, 0, 1},
        {"onlyHash lets an earlier pack answer", {{3, {v3}}, {5, {v5}}}, true, v3, 0},
        {"a version-3 pack finds its own hash", {{3, {v3}}, {5, {}}}, true, 0, 0},
        {"without TMEM bytes every pack is asked the slot hash", {{3, {v3}}, {5, {}}}, false, 0, -1},
        {"without TMEM bytes a version-3 pack listing the slot hash answers", {{3, {v5}}}, false, 0, 0},
        {"no pack lists it", {{5, {1}}}, true, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReplacementResolvedPath> found;
        // The size, palette address, tile and bytes must be those hashed above. With any other
        // values the rehash for version 3 would not arrive at v3, and the older pack would not
        // match.
        TextureCache::findReplacements(packSetOf(c.packs), v5, 16, 8, tlut, tile, tmem, c.rehash, found,
                                       c.onlyHash);
        if (c.expectedPack < 0) {
            EXPECT_TRUE(found.empty());
        } else {
            // One result is expected even when two packs list the hash, as in the first case: the
            // losing pack adds no second record.
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].packIndex, uint32_t(c.expectedPack));
        }
    }
}

// Fixture with a real cache on a device that logs submissions. A test writes its pack files first,
// then calls start, as the cache pointer is null until then. The cache holds the addresses of both
// workers and they hold the device's, so the member order matters: destruction runs in reverse and
// takes the users before what they use.
class ReplacementTest : public ::testing::Test {
protected:
    // The number of workers decides whether streamed files arrive. With 0 their requests stay in
    // the queue where a test can inspect them, while "stall" entries still load during the upload.
    void start(uint32_t streamWorkers) {
        cache = std::make_unique<TextureCache>(&direct, &copy, streamWorkers);
    }

    void TearDown() override {
        // The cache goes first, while its workers and device still exist. The streaming settings
        // after it are process-wide, so leaving them set would change the tests that run next in
        // this process.
        cache.reset();
        setTextureStreamingLevel(0);
        setTextureStreamingAvailable(false);
        setTextureStreamingDefaultBudget(0);
    }

    void load(uint64_t hash, uint64_t frame = 0) {
        TileDescriptor tile;
        // Queues an upload without TMEM bytes for a game texture of 16 by 16 texels; the scale
        // checked in a later test is relative to that size. After the wait a "stall" replacement
        // is in place, but a streamed one may still be on its way, which is why replacementOf
        // polls.
        cache->queueTmemUpload(hash, frame, nullptr, 0, 16, 16, 0, tile, false);
        cache->waitForUploads();
    }

    // The replacement a hash's slot shows once it is there (files stream in on other threads).
    const Texture* replacementOf(uint64_t hash,
                                 std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        auto until = std::chrono::steady_clock::now() + patience;
        // The condition is tested after the body, so a patience of zero still gives one look.
        // Tests use that to check the state as it is right now.
        do {
            {
                // The lock lives in the inner block and is released before the sleep. Holding it
                // while sleeping would keep the other threads from putting the replacement into
                // the slot table.
                std::lock_guard lock(cache->slotTableMutex());
                TextureUse use;
                if (cache->useTexture(hash, 0, use) && cache->slotTable().replacement(use.slot) != nullptr) {
                    return cache->slotTable().replacement(use.slot);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < until);
        return nullptr;
    }

    // The hash must have been uploaded before; otherwise the expectation fails and the returned
    // slot means nothing.
    uint32_t slotOf(uint64_t hash) {
        std::lock_guard lock(cache->slotTableMutex());
        TextureUse use;
        EXPECT_TRUE(cache->useTexture(hash, 0, use));
        return use.slot;
    }

    ScratchFolder scratch;
    LoggingDevice device;
    RenderWorker direct{&device, "Texture Direct", rhi::RenderCommandListType::DIRECT};
    RenderWorker copy{&device, "Texture Copy", rhi::RenderCommandListType::COPY};
    std::unique_ptr<TextureCache> cache;
};

TEST_F(ReplacementTest, AStreamedFileIsRequestedOnceAndShownByEverySlotWaitingForIt) {
    // Neither path names the file as it is on disk: one has no extension and the other says .png.
    // Both must resolve to tex/shared.dds, which makes this a test of one file under two hashes.
    writeFile(scratch / "pack/ro64.json", database({{0xA1, "tex/shared"}, {0xA2, "tex/shared.png"}}));
    writeFile(scratch / "pack/tex/shared.dds", rgba8Dds(32, 32, 6));
    start(2);
    ASSERT_TRUE(cache->loadReplacements({{scratch / "pack", ""}}));
    EXPECT_TRUE(cache->hasReplacement(0xA1));
    TileDescriptor tile;
    // Queued directly and not through load, which would wait after the first. This way both slots
    // can be waiting for the file at the same time.
    cache->queueTmemUpload(0xA1, 0, nullptr, 0, 16, 16, 0, tile, false);
    cache->queueTmemUpload(0xA2, 0, nullptr, 0, 16, 16, 0, tile, false);
    const Texture* first = replacementOf(0xA1);
    const Texture* second = replacementOf(0xA2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second) << "one file, one texture";
    std::lock_guard lock(cache->slotTableMutex());
    ReplacementStore& store = cache->slotTable().replacementStore();
    EXPECT_EQ(store.references(first), 2u);
    EXPECT_EQ(store.entryOf(first)->relativePath, "tex/shared.dds");
    EXPECT_EQ(first->width, 32u);
    EXPECT_EQ(first->mipmaps, 6u);
}

TEST_F(ReplacementTest, PreloadsAreLoadedBeforeLoadingReturnsAndNeverEvicted) {
    writeFile(scratch / "pack/ro64.json", database({{0xB1, ""}}, "preload"));
    // With an empty path the file is found by the hash at the start of its name. The subfolder,
    // the extra part and the upper-case extension check that none of them prevents the match.
    writeFile(scratch / ("pack/textures/" + hashText(0xB1) + ".extra.DDS"), rgba8Dds(16, 16, 1));
    start(2);
    ASSERT_TRUE(cache->loadReplacements({{scratch / "pack", ""}}));
    {
        // Registered by the upload thread once the workers handed it over.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Nothing else signals that the preload has been registered, so the test polls the
        // statistics. After ten seconds the loop gives up and the expectations below report the
        // failure.
        while (cache->getReplacementMemoryStats().cachedBytes == 0 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const ReplacementMemoryStats stats = cache->getReplacementMemoryStats();
    // A row of 16 texels at 4 bytes takes 64 bytes and is padded to 256, so 16 rows give 4096
    // bytes.
    EXPECT_EQ(stats.usedBytes, 16u * 256) << "16 rows, each 256-byte aligned";
    EXPECT_EQ(stats.cachedBytes, 16u * 256);
    load(0xB1);
    const Texture* shown = replacementOf(0xB1);
    ASSERT_NE(shown, nullptr);
    // With a limit of 0 no unreferenced texture may stay cached. The database has no entry for
    // 0xFF; its upload just provides the batch that runs the eviction.
    cache->setReplacementCacheLimit(0);
    load(0xFF); // another batch evicts what is unreferenced
    std::lock_guard lock(cache->slotTableMutex());
    const ReplacementStore& store = cache->slotTable().replacementStore();
    EXPECT_FALSE(store.tracks(shown)) << "preloads take no part in eviction";
    // Finding the same pointer by path after the eviction shows that the preload survived and was
    // not loaded again.
    EXPECT_EQ(store.findLoadedTexture(0, "textures/" + hashText(0xB1) + ".extra.DDS"), shown);
}

TEST_F(ReplacementTest, UnloadingAndAFailedLoadForgetEveryPack) {
    writeFile(scratch / "pack/ro64.json", database({{0xC1, "c"}}, "stall"));
    writeFile(scratch / "pack/c.dds", rgba8Dds(8, 8, 1));
    start(1);
    ASSERT_TRUE(cache->loadReplacements({{scratch / "pack", ""}}));
    load(0xC1);
    ASSERT_NE(replacementOf(0xC1), nullptr);
    // Makes sure there is memory to release, so that the zero checked after the failed load means
    // something.
    EXPECT_GT(cache->getReplacementMemoryStats().cachedBytes, 0u);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache->loadReplacements({{scratch / "missing", ""}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to identify what type of filesystem the path is.\n");
    EXPECT_FALSE(cache->hasReplacement(0xC1)) << "the earlier pack's maps went with it";
    // A single look is enough here: the slot must have lost its replacement by the time
    // loadReplacements returns, even though it reported failure.
    EXPECT_EQ(replacementOf(0xC1, std::chrono::milliseconds(0)), nullptr);
    const ReplacementMemoryStats stats = cache->getReplacementMemoryStats();
    EXPECT_EQ(stats.usedBytes, 0u);
    EXPECT_EQ(stats.cachedBytes, 0u);
    // Loads after the failed load find nothing and touch no pack.
    load(0xC1, 1);
    // The short patience gives a load that was queued by mistake some time to show up, which a
    // single look could miss.
    EXPECT_EQ(replacementOf(0xC1, std::chrono::milliseconds(20)), nullptr);
}

// Peak resident memory of this process since the last reset, in bytes.
uint64_t residentPeakBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // The six characters of "VmHWM:" are skipped; stoull passes over the blanks and stops
            // at the unit. The kernel counts in units of 1024 bytes, so "VmHWM:  2048 kB" gives
            // 2097152.
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

// A pack of a few kilobytes whose entries declare 2 GiB each, preloaded, streamed by a worker and
// loaded on the upload thread: each entry is refused with a message naming pack and entry, and the
// process never grows by the declared sizes.
TEST_F(ReplacementTest, AHostilePackDeclaringGigabytesIsRefusedWithoutTheMemory) {
    const std::string image = rgba8Dds(16, 16, 1);
    writeFile(scratch / "src/image.dds", image);
    run("zstd -q " + quoted(scratch / "src/image.dds") + " -o " + quoted(scratch / "src/image.zst"));
    // This is 2147483648 - 16 = 2147483632 bytes, just below 2 GiB and within the 32-bit size
    // field of a ZIP entry.
    const std::string declared = ",size=" + std::to_string((uint64_t(2) << 30) - 16);
    // An entry that is already zstd-compressed, with the plain image given beside it. Entries a
    // and c use it, while b is stored with method 8, so the declared size is met under two
    // compression methods.
    const std::string zstdEntry =
        "=" + (scratch / "src/image.zst").string() + ",method=93,raw=" + (scratch / "src/image.dds").string();
    // Written out by hand because the helper gives all entries one operation. Here a and b take
    // the default "preload", while c overrides it with "stall" and is loaded when its texture is
    // uploaded.
    const std::string text =
        "{\"configuration\": {\"autoPath\": \"ro64\", \"configurationVersion\": 3, "
        "\"hashVersion\": 5, \"defaultOperation\": \"preload\", \"defaultShift\": \"none\"}, "
        "\"textures\": [{\"path\": \"a\", \"hashes\": {\"ro64\": \"" +
        hashText(0xA1) + "\"}}, {\"path\": \"b\", \"hashes\": {\"ro64\": \"" + hashText(0xB1) +
        "\"}}, {\"path\": \"c\", \"operation\": \"stall\", \"hashes\": {\"ro64\": \"" + hashText(0xC1) +
        "\"}}]}";
    writeFile(scratch / "src/ro64.json", text);
    const std::filesystem::path pack = scratch / "hostile.rtz";
    run("python3 " + std::string(VELTO_SOURCE_DIR) + "/tests/renderer/packs/make_zip.py " + quoted(pack) +
        " 'ro64.json=" + (scratch / "src/ro64.json").string() + "' 'a.dds" + zstdEntry + declared +
        "' 'b.dds=" + (scratch / "src/image.dds").string() + ",method=8" + declared + "' 'c.dds" + zstdEntry +
        declared + "'");
    // Shows that the archive itself is tiny, so memory growth seen later cannot come from the size
    // of the pack.
    ASSERT_LT(std::filesystem::file_size(pack), 4096u);

    // The temporary stream is closed at the end of the statement, so the reset takes effect before
    // the cache starts and memory used by earlier tests does not count.
    std::ofstream("/proc/self/clear_refs") << "5"; // restarts the peak count
    start(2);
    // The capture covers both calls, since the messages for a and b come from preloading and the
    // one for c from the upload. It is read after load has waited for that upload.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(cache->loadReplacements({{pack, ""}}));
    load(0xC1);
    const std::string messages = testing::internal::GetCapturedStderr();
    // The limit is 536870912 bytes, about a quarter of what one entry declares. Filling a single
    // declared size would cross it, while the ordinary memory of the process has ample room.
    EXPECT_LT(residentPeakBytes(), uint64_t(512) << 20);
    for (const char* entry : {"a.dds", "b.dds", "c.dds"}) {
        const size_t line = messages.find("Texture pack " + pack.string() + ": entry " + entry + " declares");
        EXPECT_NE(line, std::string::npos) << entry << ": " << messages;
    }
    EXPECT_EQ(replacementOf(0xC1, std::chrono::milliseconds(0)), nullptr) << "the game's texture stays";
}

// A texture cached before its replacement appears gets it from the upload thread's re-resolution,
// not from a load of its own: the next wait still returns only once a "stall" replacement is shown.
TEST_F(ReplacementTest, AWaitReturnsOnceTheStalledReplacementsQueuedBeforeItAreShown) {
    writeFile(scratch / "pack/ro64.json", database({{0xE1, "e"}}, "stall"));
    writeFile(scratch / "pack/e.dds", rgba8Dds(64, 64, 1));
    writeFile(scratch / "pack/new.dds", rgba8Dds(64, 64, 1));
    start(1);
    // Both textures get their slots before a pack exists. The database lists 0xE1 alone; 0xE2
    // receives its file through replaceTexture further down.
    load(0xE1);
    load(0xE2);
    ASSERT_TRUE(cache->loadReplacements({{scratch / "pack", ""}}));
    cache->waitForUploads();
    // Zero patience is the point of the check: with any polling, a wait that returned too early
    // would go unnoticed.
    EXPECT_NE(replacementOf(0xE1, std::chrono::milliseconds(0)), nullptr) << "a pack loaded later";
    ASSERT_TRUE(cache->replaceTexture(0xE2, "new.dds", ReplacementShift::None));
    cache->waitForUploads();
    EXPECT_NE(replacementOf(0xE2, std::chrono::milliseconds(0)), nullptr) << "a replace action";
}

TEST_F(ReplacementTest, FolderPacksAreSingleAndSaveTheirDatabase) {
    writeFile(scratch / "one/ro64.json", database({{0xD1, "d"}}));
    writeFile(scratch / "one/d.dds", rgba8Dds(8, 8, 1));
    writeFile(scratch / "two/ro64.json", database({}));
    start(1);
    ASSERT_TRUE(cache->loadReplacements({{scratch / "one", ""}, {scratch / "two", ""}}));
    EXPECT_FALSE(cache->saveReplacementDatabase()) << "two folders are not one pack";
    // Loading replaces the previous set and does not add to it, so a single folder remains and
    // saving has one clear target.
    ASSERT_TRUE(cache->loadReplacements({{scratch / "one", ""}}));
    cache->setReplacementShift(0xD1, ReplacementShift::Half);
    cache->setReplacementShift(0xEEEE, ReplacementShift::Half); // not in the database: nothing changes
    ASSERT_TRUE(cache->saveReplacementDatabase());
    ReplacementDatabase saved;
    std::string error;
    // The file is parsed again and not compared as text, so the check is about the values kept. A
    // size of 1 also shows that the unknown hash 0xEEEE created no entry.
    ASSERT_TRUE(readReplacementDatabase(readFile(scratch / "one/ro64.json"), saved, error)) << error;
    ASSERT_EQ(saved.textures.size(), 1u);
    EXPECT_EQ(saved.textures[0].shift, ReplacementShift::Half);
}

TEST_F(ReplacementTest, TheSchedulerAsksForDetailByLevelOfDetail) {
    writeFile(scratch / "pack/ro64.json", database({{0xE1, "e"}}, "stall"));
    writeFile(scratch / "pack/e.dds", rgba8Dds(64, 64, 7));
    start(0); // requests stay queued for the test to read
    setTextureStreamingAvailable(true);
    setTextureStreamingLevel(5); // bias 0
    // A budget of 1 GiB is far above this one small file, so any request below comes from the
    // level of detail and not from memory pressure.
    setTextureStreamingDefaultBudget(uint64_t(1) << 30);
    ASSERT_TRUE(cache->loadReplacements({{scratch / "pack", ""}}));
    load(0xE1);
    ASSERT_NE(replacementOf(0xE1), nullptr);
    const uint32_t slot = slotOf(0xE1);
    const uint64_t key = replacementKey(0, "e.dds");

    // Resident at level 0, needed at level 0, then drawn small: a level coarser only 3 seconds after
    // level 0 was last needed.
    cache->noteTextureUse(slot, 0.0f);
    cache->scheduleStreaming(100.0);
    cache->noteTextureUse(slot, 2.5f);
    cache->scheduleStreaming(102.9);
    // 102.9 - 100.0 is 2.9 seconds, just short of the delay; the next pass at 103.5 is 3.5 seconds
    // after level 0 was needed and may ask.
    EXPECT_TRUE(cache->queuedStreamRequests().empty());
    cache->noteTextureUse(slot, 2.5f);
    cache->scheduleStreaming(103.5);
    auto requests = cache->queuedStreamRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].relativePath, "e.dds");
    // The drawn level of detail is 2.5, yet the request is for level 1: detail is given up one
    // level at a time.
    EXPECT_EQ(requests[0].firstMip, 1);
    TextureResidency residency;
    ASSERT_TRUE(cache->residencyOf(key, residency));
    EXPECT_TRUE(residency.state.pending);
    EXPECT_EQ(residency.state.levelCount, 7u);

    // While pending nothing more is asked; a dropped request clears the flag.
    cache->noteTextureUse(slot, -INFINITY);
    cache->scheduleStreaming(104.0);
    // The texture now needs its finest level, but the count stays at 1 because the earlier request
    // is still pending.
    EXPECT_EQ(cache->queuedStreamRequests().size(), 1u);
    // No worker exists to serve the queue, so it can empty only by dropping what is in it, which
    // passing true does.
    cache->waitForAllStreamWorkers(true);
    ASSERT_TRUE(cache->residencyOf(key, residency));
    EXPECT_FALSE(residency.state.pending) << "a dropped request must not leave the file pending";
    EXPECT_TRUE(cache->queuedStreamRequests().empty());
}

TEST_F(ReplacementTest, OverBudgetTexturesLoseALevelFromTheOneDrawnSmallest) {
    writeFile(scratch / "pack/ro64.json", database({{0xF1, "f"}, {0xF2, "g"}}, "stall"));
    writeFile(scratch / "pack/f.dds", rgba8Dds(64, 64, 7));
    writeFile(scratch / "pack/g.dds", rgba8Dds(64, 64, 7));
    start(0);
    setTextureStreamingAvailable(true);
    setTextureStreamingLevel(5);
    setTextureStreamingDefaultBudget(1); // everything is over budget
    ASSERT_TRUE(cache->loadReplacements({{scratch / "pack", ""}}));
    load(0xF1);
    load(0xF2);
    ASSERT_NE(replacementOf(0xF1), nullptr);
    ASSERT_NE(replacementOf(0xF2), nullptr);
    // The textures are noted in the opposite order to the one expected in the queue, so the result
    // cannot simply follow the order of use. The larger level of detail, 1.5 against 0.5, means
    // drawn smaller.
    cache->noteTextureUse(slotOf(0xF1), 0.5f);
    cache->noteTextureUse(slotOf(0xF2), 1.5f);
    cache->scheduleStreaming(10.0);
    auto requests = cache->queuedStreamRequests();
    ASSERT_EQ(requests.size(), 2u) << "both lose a level to cover the excess";
    EXPECT_EQ(requests[0].relativePath, "g.dds") << "the one drawn smallest goes first";
    EXPECT_EQ(requests[1].relativePath, "f.dds");
    EXPECT_EQ(getTextureStreamingStats().overBudget, true);
}

// A load at another first mip replaces the texture in place: every slot showing it moves to the new
// one with its scale and a new version, and the store keeps its references.
TEST_F(ReplacementTest, StreamedLevelsSwapInPlaceAndANeedForLevelZeroIsServedOverBudget) {
    writeFile(scratch / "pack/ro64.json", database({{0x51, "s"}}, "stall"));
    writeFile(scratch / "pack/s.dds", rgba8Dds(64, 64, 7));
    // One worker is needed here because the requests have to be carried out and not just queued.
    start(1);
    setTextureStreamingAvailable(true);
    setTextureStreamingLevel(5);
    setTextureStreamingDefaultBudget(1);
    ASSERT_TRUE(cache->loadReplacements({{scratch / "pack", ""}}));
    load(0x51);
    const Texture* original = replacementOf(0x51);
    ASSERT_NE(original, nullptr);
    const uint32_t slot = slotOf(0x51);
    const uint64_t key = replacementKey(0, "s.dds");
    // Polls until the file has no request pending and sits at the wanted level. Looking at the
    // pending flag alone could accept a file whose request was not queued at all.
    auto residentAt = [&](uint32_t level) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        TextureResidency residency;
        while (std::chrono::steady_clock::now() < until) {
            if (cache->residencyOf(key, residency) && !residency.state.pending &&
                residency.state.level == level) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };

    uint32_t version;
    {
        std::lock_guard lock(cache->slotTableMutex());
        // Read before the scheduler runs, since the worker may swap the texture at any moment
        // after that.
        version = cache->slotTable().version(slot);
    }
    cache->noteTextureUse(slot, 0.5f);
    cache->scheduleStreaming(10.0); // over budget: one level down
    ASSERT_TRUE(residentAt(1));
    {
        std::lock_guard lock(cache->slotTableMutex());
        const Texture* shown = cache->slotTable().replacement(slot);
        ASSERT_NE(shown, nullptr);
        // Starting at level 1 halves 64 to 32 texels and leaves 6 of the 7 levels.
        EXPECT_EQ(shown->firstMip, 1u);
        EXPECT_EQ(shown->width, 32u);
        EXPECT_EQ(shown->mipmaps, 6u);
        EXPECT_GT(cache->slotTable().version(slot), version);
        // The slot's reference has moved to the new texture; a lost one would leave a texture on
        // display open to eviction.
        EXPECT_EQ(cache->slotTable().replacementStore().references(shown), 1u);
        TextureUse use;
        cache->useTexture(0x51, 0, use);
        // The scale follows the swap: the full file would give 64 / 16 = 4, level 1 gives 32 / 16
        // = 2.
        EXPECT_EQ(use.scale[0], 2.0f) << "32 texels over the game's 16";
    }
    cache->noteTextureUse(slot, -INFINITY);
    // The budget is still one byte. A level of detail of 0.5 let the texture drop a level, but
    // negative infinity demands level 0 and outranks the budget.
    cache->scheduleStreaming(11.0);
    EXPECT_TRUE(residentAt(0)) << "level 0 is needed: asked for even over budget";
}

// A streamed file not loaded yet is shown at once by its low mip cache texture, which no slot
// references and which counts in full from loading on.
TEST_F(ReplacementTest, TheLowMipCacheStandsInUntilTheFileArrives) {
    LowMipCacheWriter lowMips;
    // The path is recorded with a backslash while the pack uses a slash, so the match depends on
    // separators being treated alike. The sizes are 8 rows of 256 bytes and 4 rows of 256 bytes,
    // 2048 + 1024 = 3072, the total expected below.
    lowMips.record("tex\\l.dds", 8, 8, 28, {{2048, 256}, {1024, 256}});
    writeFile(scratch / "pack/ro64.json", database({{0x61, "tex/l"}}));
    writeFile(scratch / "pack/tex/l.dds", rgba8Dds(32, 32, 1));
    // The string is built from a byte range, so zero bytes in the data do not cut it short.
    writeFile(scratch / "pack/ro64-low-mip-cache.bin",
              std::string(lowMips.bytes.begin(), lowMips.bytes.end()));
    start(0); // the file itself never arrives
    ASSERT_TRUE(cache->loadReplacements({{scratch / "pack", ""}}));
    EXPECT_EQ(cache->getReplacementMemoryStats().usedBytes, 3072u);
    load(0x61);
    const Texture* shown = replacementOf(0x61);
    ASSERT_NE(shown, nullptr);
    // The width tells the two sources apart: 8 belongs to the low mip texture, 32 would be the
    // file.
    EXPECT_EQ(shown->width, 8u);
    EXPECT_EQ(shown->mipmaps, 2u);
    {
        std::lock_guard lock(cache->slotTableMutex());
        EXPECT_FALSE(cache->slotTable().replacementStore().tracks(shown));
    }
    auto requests = cache->queuedStreamRequests();
    // Showing the low mip texture does not satisfy the load: the request for the full file is
    // still in the queue.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].relativePath, "tex/l.dds");
    EXPECT_EQ(requests[0].firstMip, -1);
}

} // namespace
} // namespace RO64::test

namespace RO64::test {
namespace {

TEST_F(ReplacementTest, ReplacingATextureNeedsOneFolderAndAnImageAndChangesNothingOtherwise) {
    writeFile(scratch / "one/ro64.json", database({{0xD1, "d"}}));
    writeFile(scratch / "one/d.dds", rgba8Dds(8, 8, 1));
    writeFile(scratch / "one/notes.txt", "not an image");
    writeFile(scratch / "one/empty.dds", "");
    writeFile(scratch / "two/ro64.json", database({}));
    start(1);
    ASSERT_TRUE(cache->loadReplacements({{scratch / "one", ""}, {scratch / "two", ""}}));
    // The file d.dds exists in the first folder, so the refusal can come only from having two
    // packs.
    EXPECT_FALSE(cache->replaceTexture(0xD2, "d.dds", ReplacementShift::None)) << "two packs";
    ASSERT_TRUE(cache->loadReplacements({{scratch / "one", ""}}));
    // Three ways to fail: no file, a file without content, and content that is not an image. After
    // them neither the lookup nor the database may hold a trace of 0xD2.
    for (const char* path : {"missing.dds", "empty.dds", "notes.txt"}) {
        EXPECT_FALSE(cache->replaceTexture(0xD2, path, ReplacementShift::None)) << path;
    }
    EXPECT_FALSE(cache->hasReplacement(0xD2));
    std::lock_guard lock(cache->slotTableMutex());
    EXPECT_EQ(cache->slotTable().replacementStore().database.textures.size(), 1u);
}

TEST_F(ReplacementTest, AReplacedTextureIsShownByItsSlotsAndWrittenIntoTheDatabase) {
    writeFile(scratch / "one/ro64.json", database({{0xD1, "d"}}, "stall"));
    writeFile(scratch / "one/d.dds", rgba8Dds(8, 8, 1));
    writeFile(scratch / "one/sub/new.dds", rgba8Dds(32, 16, 1));
    start(1);
    ASSERT_TRUE(cache->loadReplacements({{scratch / "one", ""}}));
    load(0xD1);
    load(0xD2);
    load(0xD3);
    const Texture* shared = replacementOf(0xD1);
    ASSERT_NE(shared, nullptr);
    // Empties the log of the uploads so far, so the next take returns only what the replacement
    // causes.
    device.log.take();

    // A file already loaded under that path: reused, nothing decoded or copied.
    ASSERT_TRUE(cache->replaceTexture(0xD2, "d.dds", ReplacementShift::Half));
    EXPECT_EQ(replacementOf(0xD2), shared);
    // Waiting first makes sure that a copy, if there were one, would be in the log before it is
    // read.
    cache->waitForUploads();
    for (const Submission& submission : device.log.take()) {
        EXPECT_EQ(submission.counts.copies, 0u);
    }

    // A new file, named with a backslash and shift Auto: the database keeps Auto, the record the
    // shift the database's default gives.
    ASSERT_TRUE(cache->replaceTexture(0xD3, "sub\\new.dds", ReplacementShift::Auto));
    const Texture* fresh = replacementOf(0xD3);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->width, 32u);
    std::lock_guard lock(cache->slotTableMutex());
    const ReplacementStore& store = cache->slotTable().replacementStore();
    const ReplacementResolvedPath& record = store.packs()->resolvedPaths[0].at(0xD3);
    EXPECT_EQ(record.relativePath, "sub/new.dds");
    // The helper writes "none" as the default shift, so Auto resolves to None in the record while
    // the database field keeps the choice as made.
    EXPECT_EQ(record.shift, ReplacementShift::None);
    EXPECT_EQ(record.databaseShift, ReplacementShift::Auto);
    EXPECT_EQ(record.databaseOperation, ReplacementOperation::Auto);
    const ReplacementTexture entry = store.database.getReplacement(0xD3);
    // The database stores the path without its extension, whereas the resolved record names the
    // actual file.
    EXPECT_EQ(entry.path, "sub/new");
    EXPECT_EQ(entry.shift, ReplacementShift::Auto);
    EXPECT_EQ(store.database.getReplacement(0xD2).shift, ReplacementShift::Half);
    EXPECT_EQ(store.findLoadedTexture(0, "sub/new.dds"), fresh);
}

TEST_F(ReplacementTest, UnusedEntriesAreThoseWithoutAPathOrAFile) {
    // 0xF1 has a path but no file, 0xF2 has neither, and 0xF3 has no path but a file named after
    // its hash. Only 0xF2 is removed, so 0xF3 moves up to index 1.
    std::string text = database({{0xF1, "gone"}, {0xF2, ""}, {0xF3, ""}});
    writeFile(scratch / "one/ro64.json", text);
    writeFile(scratch / ("one/" + hashText(0xF3) + ".dds"), rgba8Dds(8, 8, 1));
    start(1);
    ASSERT_TRUE(cache->loadReplacements({{scratch / "one", ""}}));
    cache->removeUnusedReplacementEntries();
    std::lock_guard lock(cache->slotTableMutex());
    const ReplacementDatabase& kept = cache->slotTable().replacementStore().database;
    ASSERT_EQ(kept.textures.size(), 2u);
    EXPECT_EQ(kept.textures[0].path, "gone") << "an explicit path stays though its file is missing";
    EXPECT_EQ(kept.textures[1].hashes.ro64, hashText(0xF3));
    // Asking for a missing hash returns an entry with an empty hash text, which is how absence is
    // recognised here.
    EXPECT_EQ(kept.getReplacement(0xF2).hashes.ro64, "");
}

TEST_F(ReplacementTest, SavingKeepsThePreviousVersionAndAFailedSaveKeepsTheDatabase) {
    writeFile(scratch / "one/ro64.json", database({{0xD1, "d"}}));
    writeFile(scratch / "one/d.dds", rgba8Dds(8, 8, 1));
    start(1);
    ASSERT_TRUE(cache->loadReplacements({{scratch / "one", ""}}));
    const std::string original = readFile(scratch / "one/ro64.json");
    cache->setReplacementShift(0xD1, ReplacementShift::Half);
    ASSERT_TRUE(cache->saveReplacementDatabase());
    const std::string first = readFile(scratch / "one/ro64.json");
    EXPECT_EQ(readFile(scratch / "one/ro64.json.old"), original);
    cache->setReplacementOperation(0xD1, ReplacementOperation::Preload);
    ASSERT_TRUE(cache->saveReplacementDatabase());
    // The backup moves on with each save: it now holds the first save's text and no longer the
    // original.
    EXPECT_EQ(readFile(scratch / "one/ro64.json.old"), first) << "the second save keeps the first's version";
    const std::string second = readFile(scratch / "one/ro64.json");
    EXPECT_NE(second, first);
    EXPECT_EQ(second.back(), '\n');
    EXPECT_EQ(second.find('\r'), std::string::npos);

    // The store writes the same text to a stream; a bad stream fails quietly.
    {
        std::lock_guard lock(cache->slotTableMutex());
        const ReplacementStore& store = cache->slotTable().replacementStore();
        std::ostringstream text;
        EXPECT_TRUE(store.writeDatabase(text));
        EXPECT_EQ(text.str(), second);
        std::ostringstream bad;
        bad.setstate(std::ios::badbit);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(store.writeDatabase(bad));
        // The stream writer reports failure through its result alone. The save to a folder below
        // is the one expected to print a message.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }

    // A folder where the new text cannot be written (even for root: its name is taken by a folder).
    std::filesystem::create_directories(scratch / "one/ro64.json.new");
    cache->setReplacementShift(0xD1, ReplacementShift::None);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache->saveReplacementDatabase());
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    // The failed save must leave the file on disk as the last good save wrote it, so the text is
    // compared in full.
    EXPECT_EQ(readFile(scratch / "one/ro64.json"), second);
}

} // namespace
} // namespace RO64::test
