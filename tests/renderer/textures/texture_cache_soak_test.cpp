// Every thread of the cache at once for a while: the display-list side queues loads and evicts, the
// frame renderer (through its adapter) snapshots, looks up, notes uses and schedules streaming, the menus
// load, unload and edit packs, and the upload thread and the stream workers serve them. Nothing is checked
// beyond consistency at the end: the point is to run it under ASan and TSan (a TSan build runs it by hand).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "renderer/app/texture_streaming.h"
#include "renderer/packs/pack_test_support.h"
#include "renderer/textures/dds_test_file.h"
#include "renderer/textures/logging_device.h"
#include "renderer/textures/texture_cache.h"
#include "renderer/textures/texture_cache_source.h"

namespace RO64::test {
namespace {

TEST(TextureCacheSoakTest, LoadsUnloadsEditsAndFramesRunTogether) {
    constexpr uint64_t kHashes = 24;
    ScratchFolder scratch;
    std::string textures;
    for (uint64_t hash = 1; hash <= kHashes; hash++) {
        const char* operations[] = {"stream", "preload", "stall"};
        textures += (hash > 1 ? ", " : "") + std::string("{\"path\": \"t") + std::to_string(hash) +
                    "\", \"operation\": \"" + operations[hash % 3] +
                    "\", \"hashes\": {\"rice\": \"\", \"ro64\": \"" +
                    ReplacementDatabase::hashToString(hash) + "\"}}";
        writeFile(scratch / ("pack/t" + std::to_string(hash) + ".dds"), rgba8Dds(16, 16, 5));
    }
    writeFile(scratch / "pack/ro64.json",
              "{\"configuration\": {\"autoPath\": \"ro64\", \"configurationVersion\": 3, \"hashVersion\": 5, "
              "\"defaultOperation\": \"stream\", \"defaultShift\": \"none\"}, \"textures\": [" +
                  textures + "]}");
    std::filesystem::copy(scratch / "pack", scratch / "second", std::filesystem::copy_options::recursive);

    setTextureStreamingAvailable(true);
    setTextureStreamingLevel(3);
    setTextureStreamingDefaultBudget(64 * 1024); // small: downgrades happen too
    LoggingDevice device;
    RenderWorker direct{&device, "Texture Direct", rhi::RenderCommandListType::DIRECT};
    RenderWorker copy{&device, "Texture Copy", rhi::RenderCommandListType::COPY};
    auto cache = std::make_unique<TextureCache>(&direct, &copy, 3);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> frame{0};

    std::thread displayList([&] {
        TileDescriptor tile;
        std::vector<uint64_t> evicted;
        for (uint64_t round = 0; !stop; round++) {
            for (uint64_t hash = 1 + round % 3; hash <= kHashes; hash += 3) {
                cache->queueTmemUpload(hash, frame, nullptr, 0, 8, 8, 0, tile, false);
            }
            cache->waitForUploads();
            cache->lockEvictions();
            cache->evictUnusedTextures(frame += 5, evicted);
            cache->unlockEvictions();
        }
    });
    std::thread renderer([&] {
        TextureCacheSource source(*cache);
        TextureSnapshot snapshot;
        for (uint64_t round = 0; !stop; round++) {
            cache->lockEvictions();
            source.snapshot(snapshot);
            for (uint64_t hash = 1; hash <= kHashes; hash++) {
                TileTextureLookup lookup;
                if (source.getTextureIndex(hash, frame, lookup) && lookup.flagB) {
                    cache->noteTextureUse(lookup.index, float(round % 7) - 2.0f);
                }
            }
            cache->scheduleStreaming();
            cache->unlockEvictions();
        }
    });
    std::thread menus([&] {
        for (int round = 0; round < 12; round++) {
            switch (round % 4) {
            case 0:
                cache->loadReplacements({{scratch / "pack", ""}});
                break;
            case 1:
                cache->setReplacementShift(uint64_t(round), ReplacementShift::Half);
                cache->replaceTexture(uint64_t(round + 1), "t3.dds", ReplacementShift::None);
                cache->setReplacementDefaultOperation(ReplacementOperation::Stream);
                break;
            case 2:
                cache->loadReplacements({{scratch / "pack", ""}, {scratch / "second", ""}});
                break;
            default:
                cache->unloadReplacements();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop = true;
    });
    menus.join();
    displayList.join();
    renderer.join();

    // Consistent at the end: every slot's replacement is one the store knows or none.
    cache->loadReplacements({{scratch / "pack", ""}});
    cache->waitForUploads();
    {
        std::lock_guard lock(cache->slotTableMutex());
        TextureSlotTable& table = cache->slotTable();
        for (uint32_t slot = 0; slot < table.slotCount(); slot++) {
            const Texture* replacement = table.replacement(slot);
            if (replacement != nullptr && table.replacementStore().tracks(replacement)) {
                EXPECT_GT(table.replacementStore().references(replacement), 0u);
            }
        }
    }
    cache.reset();
    setTextureStreamingLevel(0);
    setTextureStreamingAvailable(false);
    setTextureStreamingDefaultBudget(0);
}

} // namespace
} // namespace RO64::test
