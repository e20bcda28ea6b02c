// Room textures/ owns the texture cache: texture-memory hashing, decoding, uploads and the load feed.
// It may include app/, display_list/, draw/, formats/, packs/ and shaders/.
//
// The renderer's texture cache: every texture-memory load a frame samples becomes a GPU texture in a
// numbered slot that draw calls bind, and replacement textures from packs take the place of game ones.
//
// Loads arrive through `queueTmemUpload` (the thread that runs display lists) and are turned into GPU
// textures by the cache's own "RO64 Texture" thread in batches: everything queued when it wakes is one
// batch, with one copy-queue submission (the bytes) and one direct-queue submission (decoding into RGBA8)
// joined by a semaphore. A batch becomes visible in the slot table only once the GPU finished it;
// `waitForUploads` returns when every load and every replacement queued before it is in the table. Decoding
// runs on the GPU when a decode program is given, else the upload thread decodes on the CPU and copies the
// pixels.
//
// Readers of the slot table (the frame renderer's lookups and its copy of the slot arrays) hold
// `slotTableMutex()`. Lock order: slot table, then the upload or stream queue, then residency.
// Textures evicted from slots live on while any `lockEvictions` is outstanding (frames in flight).
#pragma once

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "renderer/app/render_worker.h"
#include "renderer/app/texture_streaming.h"
#include "renderer/display_list/tile_descriptor.h"
#include "renderer/textures/replacement_store.h"
#include "renderer/textures/texture.h"
#include "renderer/textures/texture_decode.h"
#include "renderer/textures/texture_slot_table.h"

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

// A file the stream workers must load. `firstMip` -1 lets the worker choose. Requests of a pack set
// that is no longer loaded (`generation`) are dropped.
struct TextureStreamRequest {
    uint32_t packIndex = 0;
    std::string relativePath;
    bool preload = false;
    int32_t firstMip = -1;
    uint64_t generation = 0;
};

struct TextureStreamResult {
    std::unique_ptr<Texture> texture;
    uint32_t packIndex = 0;
    std::string relativePath;
    bool preload = false;
    uint64_t generation = 0;
};

// Streaming state of one replacement file that was drawn, kept for the life of the cache.
struct TextureResidency {
    uint32_t packIndex = 0;
    std::string relativePath;
    TextureStreamingState state;
    float minLod = INFINITY; // finest level of detail drawn since the last scheduling pass
    bool usedThisFrame = false;
    uint64_t bytes = 0;
};

struct ReplacementMemoryStats {
    uint64_t usedBytes = 0;
    uint64_t cachedBytes = 0;
    uint64_t cacheLimitBytes = 0;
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
    // Returns once every load queued so far is in the slot table, and so is every replacement queued
    // so far that the upload thread loads itself (a pack just loaded or edited: a "stall" replacement
    // of a texture already cached is shown by the next frame drawn, not one frame later).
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
    // Whether slots with a replacement are drawn with it (on at start). The frame renderer reads it
    // for every frame; turning it off shows the game's own textures with the packs still loaded.
    bool replacementsShown() const { return replacementsShown_.load(std::memory_order_relaxed) != 0; }
    void setReplacementsShown(bool shown) {
        replacementsShown_.store(shown ? 1 : 0, std::memory_order_relaxed);
    }
    void toggleReplacementsShown() { replacementsShown_.fetch_xor(1, std::memory_order_relaxed); }
    // Microseconds per streamed file load on average, 0 before the first.
    uint64_t averageStreamLoadTime();
    // Microseconds the latest pack load waited for its preloads: from queueing them until no stream
    // worker was busy (opening the packs and reading their databases came before). 0 without any.
    uint64_t lastPreloadTime();

    // Names the display-list side uses for the same operations.
    bool evict(uint64_t frame, std::vector<uint64_t>& evictedHashes) {
        return evictUnusedTextures(frame, evictedHashes);
    }
    void holdReleases() { lockEvictions(); }
    void releaseHeld() { unlockEvictions(); }
    void setMemoryBudget(uint64_t bytes) { setReplacementCacheLimit(bytes); }

    // Replacement packs. Loading replaces every loaded pack; false when a source cannot be opened (the
    // packs are unloaded then). Both hold the slot table lock throughout and wait for preloads.
    bool loadReplacements(const std::vector<ReplacementDirectory>& sources);
    bool loadReplacementDirectory(const ReplacementDirectory& directory) {
        return loadReplacements({directory});
    }
    void unloadReplacements();
    bool hasReplacement(uint64_t hash);
    ReplacementMemoryStats getReplacementMemoryStats();
    // Editing the single loaded pack folder; nothing happens unless exactly one folder is loaded.
    bool saveReplacementDatabase();
    void setReplacementDefaultShift(ReplacementShift shift);
    void setReplacementDefaultOperation(ReplacementOperation operation);
    void setReplacementShift(uint64_t hash, ReplacementShift shift);
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation);
    void removeUnusedReplacementEntries();
    // From now on the texture of `hash` is replaced by the file at `relativePath` of the single loaded
    // folder, operation Auto. False, with nothing changed, without a single folder or for a file that
    // is missing, empty, unreadable or no image.
    bool replaceTexture(uint64_t hash, const std::string& relativePath, ReplacementShift shift);

    // What the inspector shows of the loaded packs: the sources in load order, whether they are one
    // folder (only then is the database editable) and that database's settings.
    struct ReplacementSummary {
        std::vector<ReplacementDirectory> sources;
        bool singleDirectory = false;
        ReplacementConfiguration configuration;
    };
    ReplacementSummary replacementSummary();
    // The entry that replaces `hash`, from the highest pack that has one.
    std::optional<ReplacementResolvedPath> replacementEntry(uint64_t hash);

    // Parses a pack's low mip cache file and records, into `list` (begun by the caller), the copies of
    // each record not yet in `textures` into a new small texture from one staging buffer. The caller
    // executes the list and waits before freeing the buffer. False, with nothing entered, for a file
    // the reader refuses or no staging memory; a texture that cannot be made skips its record only.
    static bool uploadLowMipCache(rhi::RenderDevice* device, rhi::RenderCommandList* list,
                                  const uint8_t* bytes, size_t size,
                                  std::unique_ptr<rhi::RenderBuffer>& stagingBuffer,
                                  std::unordered_map<std::string, LowMipCacheTexture>& textures,
                                  uint64_t& totalBytes);

    // Appends the replacement of the highest pack that replaces the texture, if any. `bytes` (4096
    // of TMEM, or empty) lets packs of older hash versions hash the texture their way.
    static void findReplacements(const PackSet& packs, uint64_t hash, uint32_t width, uint32_t height,
                                 uint32_t tlut, const TileDescriptor& tile, const std::vector<uint8_t>& bytes,
                                 bool rehash, std::vector<ReplacementResolvedPath>& out, uint64_t onlyHash);
    // Every slot looks for its replacement again; the upload thread applies what is found. The caller
    // holds the slot table lock.
    void resolveReplacementsForAll(bool clearQueue, uint64_t onlyHash);

    // Streaming: the frame renderer notes each drawn replacement with its level of detail (log2 of
    // texels per pixel of the loaded level 0; -inf needs level 0, +inf needs nothing) and runs the
    // scheduler once per batch.
    void noteTextureUse(uint32_t slot, float lod);
    void requestResidency(uint32_t slot, float lod) { noteTextureUse(slot, lod); }
    void scheduleStreaming();
    // One pass at a given time in seconds (tests drive the clock).
    void scheduleStreaming(double nowSeconds);
    uint32_t streamFirstMip(uint32_t packIndex, const std::string& relativePath);
    // The load of a file finished (`texture` null: it failed or was dropped).
    void finishResidencyRequest(uint64_t key, const Texture* texture);

    // Tests: loads still waiting in the queue, a copy of a residency entry, the queued stream requests.
    size_t queuedUploadCount();
    bool residencyOf(uint64_t key, TextureResidency& residency);
    std::vector<TextureStreamRequest> queuedStreamRequests();

private:
    struct Batch;
    class StreamWorker;
    struct QueuedReplacement {
        ReplacementResolvedPath path;
        uint64_t generation = 0;
    };

    void uploadThread();
    // Returns the work count the batch covers.
    uint64_t takeBatch(Batch& batch);
    void registerStreamResults(Batch& batch);
    void createGameTextures(Batch& batch);
    void recordCopies(Batch& batch);
    void resolveReplacements(Batch& batch);
    Texture* loadReplacementNow(Batch& batch, const ReplacementResolvedPath& path);
    void submitCopies();
    void recordDecodes(Batch& batch);
    void publish(Batch& batch);
    void streamWorkerLoop(StreamWorker& worker);
    // Returns once nothing is queued for the stream workers and none is busy.
    void waitForIdleStreamWorkers();
    void queueStreamRequests(std::vector<TextureStreamRequest> requests);
    // Edits of the loaded pack: a new pack set with pack 0's map changed by `edit`.
    template <typename Edit> void editPackZero(Edit edit);
    // Changes one database entry and what pack 0 resolved for it. The caller holds the slot table lock.
    template <typename Change> void updateReplacement(uint64_t hash, Change change);

    RenderWorker* directWorker_;
    RenderWorker* copyWorker_;
    TextureDecodeProgram decodeProgram_;

    std::vector<TmemUpload> uploadQueue_;
    std::vector<QueuedReplacement> replacementQueue_;
    std::vector<TextureStreamResult> streamResultQueue_;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> uploadBuffers_;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> replacementUploadResources_;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> decodeDescriptorSets_;
    std::mutex uploadQueueMutex_;
    std::condition_variable uploadQueueChanged_;
    std::condition_variable uploadQueueFinished_;
    std::thread uploadThreadHandle_;
    std::atomic<bool> uploadThreadRunning_{false};
    // Loads and replacement records ever queued, the count the last batch took and the count whose
    // batch is published (`waitForUploads` waits for the count it saw). Under uploadQueueMutex_.
    uint64_t queuedWork_ = 0;
    uint64_t takenWork_ = 0;
    uint64_t publishedWork_ = 0;

    std::deque<TextureStreamRequest> streamQueue_; // worked as a stack: newest first
    std::mutex streamQueueMutex_;
    // Bumped under streamQueueMutex_ by every push and by a worker's stop; an idle worker waits for
    // it to change with the lock released, so that the workers a push wakes do not queue up on the
    // mutex inside a condition variable's wait (each of those waits is a further sleep).
    std::atomic<uint32_t> streamQueueSignal_{0};
    std::condition_variable streamWorkersIdle_; // nothing queued and no worker busy
    int32_t busyStreamWorkers_ = 0;
    std::vector<std::unique_ptr<StreamWorker>> streamWorkers_;

    std::mutex streamStatsMutex_;
    uint64_t streamLoadTimeTotal_ = 0;
    uint64_t streamLoadCount_ = 0;
    uint64_t lastPreloadTime_ = 0;

    TextureSlotTable textureSlotTable_;
    std::mutex slotTableMutex_;
    std::unique_ptr<rhi::RenderCommandList> immediateCommandList_;
    std::unique_ptr<rhi::RenderCommandFence> immediateFence_;
    std::unique_ptr<rhi::RenderCommandSemaphore> copyToDirectSemaphore_;
    std::unique_ptr<rhi::RenderPool> uploadPool_;
    std::mutex uploadBuffersMutex_;
    int32_t evictionLockCount_ = 0;
    std::atomic<uint8_t> replacementsShown_{1};
    bool overBudget_ = false;
    std::mutex residencyMutex_;
    std::unordered_map<uint64_t, TextureResidency> residency_;
};

} // namespace RO64
