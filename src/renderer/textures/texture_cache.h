// The renderer's texture cache: every texture-memory load a frame samples becomes a GPU texture in a
// numbered slot that draw calls bind, and replacement textures from packs take the place of game ones.
//
// Loads arrive through `queueTmemUpload` (the thread that runs display lists) and are turned into GPU
// textures by the cache's own "RO64 Texture" thread in batches: everything queued when it wakes is one
// batch, with one copy-queue submission (the bytes) and one direct-queue submission (decoding into RGBA8)
// joined by a semaphore. A batch becomes visible in the slot table only once the GPU finished it;
// `waitForUploads` returns when every load queued before it is in the table. Decoding runs on the GPU
// when a decode program is given, else the upload thread decodes on the CPU and copies the pixels.
//
// Readers of the slot table (the frame renderer's lookups and its copy of the slot arrays) hold
// `slotTableMutex()`. Lock order: slot table, then the upload or stream queue, then residency.
// Textures evicted from slots live on while any `lockEvictions` is outstanding (frames in flight).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "renderer/app/render_worker.h"
#include "renderer/textures/texture.h"
#include "renderer/textures/texture_decode.h"
#include "renderer/textures/texture_slot_table.h"
#include "renderer/textures/tile_descriptor.h"

namespace RO64 {

// One queued texture load; the caller's bytes are copied.
struct TmemUpload {
    uint64_t hash = 0;
    uint64_t creationFrame = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t tlut = 0;
    TileDescriptor tile;
    std::vector<uint8_t> bytes; // at most 4096, may be empty
    bool decodeTMEM = false;
};

class TextureCache {
public:
    // Starts the upload thread and `threadCount` stream workers. The workers must outlive the cache;
    // `decodeProgram` (not owned) may be empty, in which case loads are decoded on the CPU.
    TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t threadCount,
                 TextureDecodeProgram decodeProgram = {});
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // Queues one load. `bytes` may be null (a load known only by its hash); byteCount is at most 4096
    // (more is cut). Never blocks on the GPU.
    void queueTmemUpload(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, int32_t byteCount,
                         int32_t width, int32_t height, uint32_t tlut, const TileDescriptor& tile,
                         bool decodeTMEM);
    // Returns once every load queued so far is in the slot table.
    void waitForUploads();
    // Drops the queued stream requests when asked, then waits until no stream worker is busy.
    void waitForAllStreamWorkers(bool clearQueue);

    // Slot lookups. The caller holds slotTableMutex() across useTexture and any reading of slotTable().
    std::mutex& slotTableMutex() { return slotTableMutex_; }
    TextureSlotTable& slotTable() { return textureSlotTable_; }
    bool useTexture(uint64_t hash, uint64_t frame, TextureUse& use) {
        return textureSlotTable_.useTexture(hash, frame, use);
    }

    // These lock the slot table themselves.
    const Texture* getTexture(uint32_t slot);
    bool hasTexture(uint64_t hash);
    // useTexture under the lock.
    bool getTextureIndex(uint64_t hash, uint64_t frame, TextureUse& use);
    // Evicts slots unused for their window; `evictedHashes` is emptied first, then lists them.
    bool evictUnusedTextures(uint64_t frame, std::vector<uint64_t>& evictedHashes);
    void lockEvictions();
    // The last outstanding unlock destroys the evicted textures.
    void unlockEvictions();
    void setReplacementCacheLimit(uint64_t bytes);
    // Microseconds per streamed file load on average, 0 before the first.
    uint64_t averageStreamLoadTime();

    // Names the display-list side uses for the same operations.
    bool evict(uint64_t frame, std::vector<uint64_t>& evictedHashes) {
        return evictUnusedTextures(frame, evictedHashes);
    }
    void holdReleases() { lockEvictions(); }
    void releaseHeld() { unlockEvictions(); }
    void setMemoryBudget(uint64_t bytes) { setReplacementCacheLimit(bytes); }

    // Tests: loads still waiting in the queue.
    size_t queuedUploadCount();

private:
    struct Batch;
    class StreamWorker;

    void uploadThread();
    void takeBatch(Batch& batch);
    void createGameTextures(Batch& batch);
    void recordCopies(Batch& batch);
    void recordDecodes(Batch& batch);
    void publish(Batch& batch);

    RenderWorker* directWorker_;
    RenderWorker* copyWorker_;
    TextureDecodeProgram decodeProgram_;

    std::vector<TmemUpload> uploadQueue_;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> uploadBuffers_;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> replacementUploadResources_;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> decodeDescriptorSets_;
    std::mutex uploadQueueMutex_;
    std::condition_variable uploadQueueChanged_;
    std::condition_variable uploadQueueFinished_;
    std::thread uploadThreadHandle_;
    std::atomic<bool> uploadThreadRunning_{false};

    std::mutex streamQueueMutex_;
    std::condition_variable streamQueueChanged_;
    int32_t busyStreamWorkers_ = 0;

    std::mutex streamStatsMutex_;
    uint64_t streamLoadTimeTotal_ = 0;
    uint64_t streamLoadCount_ = 0;

    TextureSlotTable textureSlotTable_;
    std::mutex slotTableMutex_;
    std::unique_ptr<rhi::RenderCommandList> immediateCommandList_;
    std::unique_ptr<rhi::RenderCommandFence> immediateFence_;
    std::unique_ptr<rhi::RenderCommandSemaphore> copyToDirectSemaphore_;
    std::unique_ptr<rhi::RenderPool> uploadPool_;
    std::mutex uploadBuffersMutex_;
    int32_t evictionLockCount_ = 0;
    uint64_t replacementCacheLimit_ = 0;
};

} // namespace RO64
