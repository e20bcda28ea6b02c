// The texture cache as the application creates it: stream workers and budget from the machine, packs
// opened at creation, and the load feed and texture source wired to the one cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "renderer/app/texture_streaming.h"
#include "renderer/packs/pack_test_support.h"
#include "renderer/packs/replacement_database.h"
#include "renderer/textures/logging_device.h"
#include "renderer/textures/texture_cache_setup.h"

namespace RO64::test {
namespace {

TEST(TextureCacheSizingTest, WorkersAndBudgetFollowTheMachine) {
    // A quarter of the hardware threads, rounded down but at least one: 3 / 4 gives 0 and is
    // raised to 1, 31 / 4 gives 7.
    const std::pair<uint32_t, uint32_t> workers[] = {{1, 1}, {3, 1},  {4, 1}, {5, 1},
                                                     {8, 2}, {16, 4}, {31, 7}};
    for (auto [threads, expected] : workers) {
        EXPECT_EQ(textureStreamWorkerCount(threads), expected) << threads << " threads";
    }
    constexpr uint64_t MiB = uint64_t(1) << 20;
    // Two thirds of the video memory, rounded down, with a floor of 512 MiB: 0 bytes lands on the
    // floor, 768 MiB gives exactly 512 MiB, and 2 bytes over 3072 MiB add 4 / 3, so 1 byte.
    const std::pair<uint64_t, uint64_t> budgets[] = {
        {0, 512 * MiB},
        {768 * MiB, 512 * MiB},
        {768 * MiB + 3, 512 * MiB + 2},
        {3072 * MiB, 2048 * MiB},
        {3072 * MiB + 2, 2048 * MiB + 1},
        // Twice the size would wrap; two thirds of it still fits.
        {std::numeric_limits<uint64_t>::max(), 12297829382473034410ull},
    };
    for (auto [memory, expected] : budgets) {
        EXPECT_EQ(textureMemoryBudget(memory), expected) << memory << " bytes";
    }
}

class TextureCacheSetupTest : public ::testing::Test {
protected:
    // These settings belong to the process, not to a cache, and creating a TextureCacheSetup
    // changes the budget. Without the reset a later test would start from this one's values.
    void TearDown() override {
        setTextureStreamingAvailable(false);
        setTextureStreamingDefaultBudget(0);
    }

    ScratchFolder scratch;
    // Each setup gets a pointer to this device. As a fixture member it outlives the setup, which
    // is local to the test body.
    LoggingDevice device;
};

TEST_F(TextureCacheSetupTest, OpensThePacksAndWiresTheFeedToTheCache) {
    writeFile(scratch / "pack/ro64.json",
              R"({"configuration": {"autoPath": "ro64", "configurationVersion": 3, "hashVersion": 5,
                  "defaultOperation": "stream", "defaultShift": "none"},
                  "textures": [{"path": "a", "hashes": {"rice": "", "ro64": "00000000000000a1"}}]})");
    // The text is no DDS image. The entry's operation is "stream", and the test only asks whether
    // the hash has a replacement, never for its pixels.
    writeFile(scratch / "pack/a.dds", "streamed when first shown");
    TextureCacheSettings settings;
    settings.hardwareThreads = 8;
    settings.dedicatedVideoMemory = 3072ull << 20;
    settings.packs = {{scratch / "pack", ""}};
    TextureCacheSetup setup(&device, settings);
    EXPECT_EQ(setup.streamWorkers(), 2u);
    EXPECT_EQ(setup.memoryBudget(), 2048ull << 20);
    // The one budget has to arrive in two places: the cache's own limit and the process-wide
    // streaming budget.
    EXPECT_EQ(setup.cache().getReplacementMemoryStats().cacheLimitBytes, 2048ull << 20);
    EXPECT_EQ(textureStreamingBudgetBytes(), 2048ull << 20);
    EXPECT_TRUE(setup.packsLoaded());
    EXPECT_TRUE(setup.cache().hasReplacement(0xA1));

    // A sampled tile is hashed and queued through the feed and found through the source.
    std::vector<uint8_t> tmem(kTmemSize, 0x5A);
    uint8_t rdram[64] = {};
    setup.loads().beginFrame(tmem.data(), rdram, sizeof(rdram));
    SampledTile tile;
    // Size code 2 means 16-bit texels, so a row of 8 takes 16 bytes, which is the line value of
    // two 64-bit words.
    tile.tile.siz = 2;
    tile.tile.line = 2;
    tile.width = 8;
    tile.height = 8;
    const uint64_t hash = setup.loads().addTile(tile, 1);
    ASSERT_NE(hash, 0u);
    // The upload runs on another thread, so the lookups below mean something only after this wait.
    setup.loads().waitForUploads();
    EXPECT_TRUE(setup.cache().hasTexture(hash));
    TileTextureLookup lookup;
    EXPECT_TRUE(setup.source().getTextureIndex(hash, 1, lookup));
}

TEST_F(TextureCacheSetupTest, APackThatCannotBeOpenedLeavesAWorkingCacheWithoutReplacements) {
    TextureCacheSettings settings;
    settings.hardwareThreads = 2;
    // The video memory size is left unset here, so the budget comes from what the device reports
    // and ends at the floor.
    settings.packs = {{scratch / "missing", ""}};
    TextureCacheSetup setup(&device, settings);
    EXPECT_EQ(setup.streamWorkers(), 1u);
    EXPECT_EQ(setup.memoryBudget(), 512ull << 20) << "the null device reports no video memory";
    EXPECT_FALSE(setup.packsLoaded());
    // A load without bytes still has to register its hash, which is enough to show that the upload
    // path works without a pack.
    setup.cache().queueTmemUpload(0x55, 0, nullptr, 0, 8, 8, 0, TileDescriptor{}, false);
    setup.cache().waitForUploads();
    EXPECT_TRUE(setup.cache().hasTexture(0x55));
}

} // namespace
} // namespace RO64::test
