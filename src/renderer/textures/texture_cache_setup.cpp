/*
 * Builds the texture cache with its two render workers and its adapters in dependency order, and
 * takes it down in reverse. Zero settings are first resolved to a worker count and a memory
 * budget. The budget then goes both to the cache, as its replacement limit, and to the streaming
 * rules. Packs are opened last, and a filesystem error there still leaves a usable object.
 */
#include "renderer/textures/texture_cache_setup.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "renderer/app/texture_streaming.h"

namespace RO64 {

uint32_t textureStreamWorkerCount(uint32_t hardwareThreads) {
    // The division rounds down: 5 to 7 threads still give 1 and 8 is the first count to give 2.
    return hardwareThreads < 5 ? 1 : hardwareThreads / 4;
}

uint64_t textureMemoryBudget(uint64_t dedicatedVideoMemory) {
    constexpr uint64_t kMinimum = uint64_t(512) << 20;
    // Divided first: two thirds of a size near the top of the range must not wrap.
    const uint64_t twoThirds = dedicatedVideoMemory / 3 * 2 + dedicatedVideoMemory % 3 * 2 / 3;
    // The minimum wins below 768 MiB, and also when the reported size is 0.
    return std::max(twoThirds, kMinimum);
}

TextureCacheSetup::TextureCacheSetup(rhi::RenderDevice* device, const TextureCacheSettings& settings) {
    uint32_t threads =
        settings.hardwareThreads != 0 ? settings.hardwareThreads : std::thread::hardware_concurrency();
    threads = std::max<uint32_t>(threads, 1);
    streamWorkers_ = settings.streamWorkers != 0 ? settings.streamWorkers : textureStreamWorkerCount(threads);
    const uint64_t videoMemory = settings.dedicatedVideoMemory != 0
                                     ? settings.dedicatedVideoMemory
                                     : device->getDescription().dedicatedVideoMemory;
    memoryBudget_ = textureMemoryBudget(videoMemory);

    // The workers come first because the cache is handed their raw pointers.
    directWorker_ =
        std::make_unique<RenderWorker>(device, "Texture Direct", rhi::RenderCommandListType::DIRECT);
    copyWorker_ = std::make_unique<RenderWorker>(device, "Texture Copy", rhi::RenderCommandListType::COPY);
    cache_ = std::make_unique<TextureCache>(directWorker_.get(), copyWorker_.get(), streamWorkers_,
                                            settings.decodeProgram);
    cache_->setReplacementCacheLimit(memoryBudget_);
    setTextureStreamingAvailable(settings.graphicsAPIStreams);
    setTextureStreamingDefaultBudget(memoryBudget_);
    source_ = std::make_unique<TextureCacheSource>(*cache_);
    loads_ = std::make_unique<TextureLoadFeed>(*cache_);

    if (!settings.packs.empty()) {
        try {
            packsLoaded_ = cache_->loadReplacements(settings.packs);
        } catch (const std::filesystem::filesystem_error& error) {
            std::fprintf(stderr, "VX64: texture packs not loaded: %s\n", error.what());
            // Drops whatever was registered before the error, so the cache does not keep part of
            // the list.
            cache_->unloadReplacements();
            packsLoaded_ = false;
        }
    }
}

TextureCacheSetup::~TextureCacheSetup() {
    // The feed and the source refer to the cache, and the cache records into the workers.
    loads_.reset();
    source_.reset();
    // The workers are released after this body, when the members are destroyed.
    cache_.reset();
}

} // namespace RO64
