// Everything the application needs to give the renderer its texture cache, built in one step: the
// "Texture Direct" and "Texture Copy" render workers, the cache with its stream workers, the cache as
// the frame renderer's texture source and the feed that the state hub replays texture loads into.
//
//     TextureCacheSetup textures(device, {.hardwareThreads = threadCount, .graphicsAPIStreams = true});
//     hubDescription.textures = &textures.source();
//     hubDescription.textureLoads = &textures.loads();
//
// Creation also hands the streaming rules their budget and availability, and opens the packs listed
// in the settings (a failure is printed and leaves the cache without replacements). Destroy it after
// the state hub and the frame renderers that use it and before the device.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/app/render_worker.h"
#include "renderer/textures/replacement_store.h"
#include "renderer/textures/texture_cache.h"
#include "renderer/textures/texture_cache_source.h"
#include "renderer/textures/texture_decode.h"
#include "renderer/textures/texture_load_feed.h"

namespace RO64 {

struct TextureCacheSettings {
    // The machine's hardware threads; 0 asks the system (and counts as 1 when it cannot tell).
    uint32_t hardwareThreads = 0;
    // Stream workers; 0 derives them from the hardware threads (textureStreamWorkerCount).
    uint32_t streamWorkers = 0;
    // Video memory the budget is taken from; 0 uses what the device reports.
    uint64_t dedicatedVideoMemory = 0;
    // Whether the graphics interface in use can stream (Vulkan and Direct3D 12 can).
    bool graphicsAPIStreams = true;
    // Decodes texture memory on the GPU; without one the cache decodes on the CPU.
    TextureDecodeProgram decodeProgram;
    // Packs opened at creation, lowest precedence first (a folder holding "ro64.json" or an archive).
    std::vector<ReplacementDirectory> packs;
};

// 1 below 5 hardware threads, else a quarter of them.
uint32_t textureStreamWorkerCount(uint32_t hardwareThreads);
// Two thirds of the video memory, and at least 512 MiB.
uint64_t textureMemoryBudget(uint64_t dedicatedVideoMemory);

class TextureCacheSetup {
public:
    TextureCacheSetup(rhi::RenderDevice* device, const TextureCacheSettings& settings);
    ~TextureCacheSetup();
    TextureCacheSetup(const TextureCacheSetup&) = delete;
    TextureCacheSetup& operator=(const TextureCacheSetup&) = delete;

    TextureCache& cache() { return *cache_; }
    TextureCacheSource& source() { return *source_; }
    TextureLoadFeed& loads() { return *loads_; }
    RenderWorker& directWorker() { return *directWorker_; }
    RenderWorker& copyWorker() { return *copyWorker_; }

    uint32_t streamWorkers() const { return streamWorkers_; }
    uint64_t memoryBudget() const { return memoryBudget_; }
    // Whether the packs of the settings (if any) were opened.
    bool packsLoaded() const { return packsLoaded_; }

private:
    std::unique_ptr<RenderWorker> directWorker_;
    std::unique_ptr<RenderWorker> copyWorker_;
    std::unique_ptr<TextureCache> cache_;
    std::unique_ptr<TextureCacheSource> source_;
    std::unique_ptr<TextureLoadFeed> loads_;
    uint32_t streamWorkers_ = 0;
    uint64_t memoryBudget_ = 0;
    bool packsLoaded_ = true;
};

} // namespace RO64
