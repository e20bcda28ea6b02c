/*
 * Turns queued texture-memory loads into GPU textures and pairs them with replacement images from
 * the loaded packs. Callers only queue work: one upload thread takes it in batches, copies on the
 * copy queue, decodes on the direct queue, and publishes into the slot table once the GPU is done.
 * Replacements marked for streaming are read and uploaded by stream workers, whose results come
 * back through the upload thread to be registered. Each request carries the generation of its pack
 * set, so work left over from unloaded packs is dropped. A residency table records how finely
 * replacements are sampled, and scheduleStreaming uses it to request other mip levels. Where both
 * are held, slotTableMutex_ is taken before residencyMutex_.
 */
#include "renderer/textures/texture_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "renderer/app/texture_lod_report.h"
#include "renderer/app/texture_switches.h"
#include "renderer/app/timer.h"
#include "renderer/packs/short_lock.h"
#include "renderer/textures/renderer_thread.h"
#include "renderer/textures/texture_hash.h"
#include "renderer/textures/texture_loader.h"

namespace RO64 {

namespace {

// Row spacing, in bytes, of the staging buffer that holds CPU-decoded pixels.
constexpr uint32_t kRowPitchAlignment = 256;

// These two counters only number the debug names given to the textures in createGameTextures.
std::atomic<uint64_t> tmemTextureCounter{0};
std::atomic<uint64_t> decodedTextureCounter{0};

// Rounds up to the next multiple of 256 and leaves exact multiples alone: 320 bytes (80 RGBA8
// texels) become (320 + 255) / 256 = 2 units, so 512, while 256 stays 256.
uint32_t alignedPitch(uint32_t rowBytes) {
    return (rowBytes + kRowPitchAlignment - 1) / kRowPitchAlignment * kRowPitchAlignment;
}

// A created GPU object the loaders may use: it exists, is valid and the test switch lets it pass.
template <typename Object> bool usable(const std::unique_ptr<Object>& object) {
    // The test switch is asked last, so it is consulted only for objects that were really created.
    return object != nullptr && object->isValid() && !shouldFailTextureAllocation();
}

// Decodes a load's bytes into its staging buffer, rows `pitch` bytes apart.
void decodeIntoBuffer(const TmemUpload& upload, const Texture& texture, rhi::RenderBuffer& buffer,
                      uint32_t pitch) {
    // A zero width or height counts as 1, as it does when createGameTextures sizes the image and
    // this buffer, so the row copies below match the buffer's extent.
    const uint32_t width = std::max<uint32_t>(texture.width, 1);
    const uint32_t height = std::max<uint32_t>(texture.height, 1);
    // The decoder writes tightly packed RGBA8 rows, while the buffer needs them `pitch` apart, so
    // the pixels are decoded here first and then copied row by row.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    decodeTextureMemory(upload.bytes.data(), uint32_t(upload.bytes.size()),
                        TextureDecodeConstants::of(texture.width, texture.height, upload.tlut, upload.tile),
                        pixels.data());
    auto* mapped = static_cast<uint8_t*>(buffer.map());
    for (uint32_t row = 0; row < height; row++) {
        std::memcpy(mapped + size_t(row) * pitch, pixels.data() + size_t(row) * width * 4, size_t(width) * 4);
    }
    buffer.unmap();
}

constexpr double kStreamingDwellSeconds = 3.0;
// A stream worker keeps its staging and file buffers for the next file unless they grew past this.
constexpr uint64_t kMaxKeptStagingBytes = uint64_t(64) << 20;
// Limits how many lower-detail requests one scheduling pass adds to get back under budget; any
// excess that remains is left to later passes.
constexpr uint32_t kMaxDowngradesPerPass = 4;

void printNotLoaded(const std::string& path) {
    std::fprintf(
        stderr,
        "VX64: replacement %s was not loaded (GPU allocation failed or unsupported file); the original "
        "texture stays.\n",
        path.c_str());
}

// Levels the scheduler may choose from: the aligned levels when fewer than the file's.
uint32_t streamingMipCount(const Texture& texture) {
    // A zero count means the value was not recorded. With 10 file levels and 7 aligned ones the
    // result is 7; with an aligned count of 0 it is 10; with no file count either, it is the
    // texture's own mipmaps.
    const uint32_t fileLevels = texture.fileMipCount != 0 ? texture.fileMipCount : texture.mipmaps;
    return texture.alignedMipCount != 0 && texture.alignedMipCount < fileLevels ? texture.alignedMipCount
                                                                                : fileLevels;
}

} // namespace

// The loads of one batch and what the upload thread made of them so far.
struct TextureCache::Batch {
    // All per-load arrays share one index: load i uses uploadBuffers_[i] and
    // decodeDescriptorSets_[i], so a load that fails keeps its place with a null texture instead
    // of being removed.
    struct Load {
        TmemUpload upload;
        std::unique_ptr<Texture> texture;             // null once the load was given up
        std::unique_ptr<rhi::RenderBuffer> cpuPixels; // CPU-decoded pixels, when no program decodes
        uint32_t cpuPitch = 0;
    };
    // A match found during the batch, held back until publish because the image may not be
    // readable by shaders before the GPU has finished.
    struct PendingReplacement {
        uint64_t hash;
        Texture* replacement;
        bool halfShift;
    };
    // A streamed image that is to take the place of one already registered for the same file but
    // starting at a different mip level. The batch owns the new image until publish hands it over.
    struct Swap {
        Texture* old;
        std::unique_ptr<Texture> replacement;
        uint64_t key;
        uint32_t oldFirstMip;
    };
    std::shared_ptr<const PackSet> packs; // the snapshot the batch works from
    std::vector<Load> loads;
    std::vector<QueuedReplacement> resolved;
    // Finished files handed over by the stream workers; registerStreamResults distributes them
    // into the store, `swaps` or the evicted list.
    std::vector<TextureStreamResult> streamResults;
    std::vector<PendingReplacement> pendingReplacements;
    std::vector<Swap> swaps;
    TextureList discarded; // made for a pack set that went away meanwhile; freed after the GPU finished
    // The three barrier lists belong to three moments: copyBarriers before the copies on the copy
    // list, firstBarriers at the start of the direct list so that decoding can read and write, and
    // finalBarriers at its end so that shaders can read the results. They hold raw pointers, so
    // the textures named must stay alive until recordDecodes has returned.
    std::vector<rhi::RenderTextureBarrier> copyBarriers;
    std::vector<rhi::RenderTextureBarrier> firstBarriers;
    std::vector<rhi::RenderTextureBarrier> finalBarriers;
    std::vector<uint8_t> fileBuffer;

    // Runs at the start of each takeBatch, so one Batch object serves the whole life of the upload
    // thread and its vectors keep their storage from pass to pass.
    void clear() {
        packs.reset();
        loads.clear();
        resolved.clear();
        streamResults.clear();
        pendingReplacements.clear();
        swaps.clear();
        discarded.clear();
        copyBarriers.clear();
        firstBarriers.clear();
        finalBarriers.clear();
        if (fileBuffer.capacity() > kMaxKeptStagingBytes) {
            // Clearing a vector keeps its capacity; swapping with an empty one gives the storage
            // back after an unusually large file.
            std::vector<uint8_t>().swap(fileBuffer);
        }
    }
};

// One "RO64 Stream" thread with its own copy worker and staging buffer.
class TextureCache::StreamWorker {
public:
    StreamWorker(TextureCache& cache, rhi::RenderDevice* device)
        : worker(device, "RO64 Stream Worker", rhi::RenderCommandListType::COPY), running(true),
          thread(&TextureCache::streamWorkerLoop, &cache, std::ref(*this)), cache_(cache) {}

    void stop() {
        {
            // The flag and the signal change under the queue lock. A worker that has just found
            // the queue empty has read the signal's old value under the same lock, so its wait
            // returns at once rather than missing the stop.
            std::lock_guard lock(cache_.streamQueueMutex_);
            running = false;
            cache_.streamQueueSignal_++;
        }
        cache_.streamQueueSignal_.notify_all();
        // The staging buffer belongs to the thread's loop, so it is released only after the join.
        thread.join();
        staging.reset();
    }

    RenderWorker worker;
    std::atomic<bool> running;
    StagingBuffer staging; // reused from file to file
    // Declared after worker, running and staging because members are built in this order and the
    // thread starts using those three at once. The loop gets the cache as an argument and does not
    // go through cache_, which is set later.
    std::thread thread;

private:
    TextureCache& cache_;
};

TextureCache::TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t threadCount,
                           TextureDecodeProgram decodeProgram)
    : directWorker_(directWorker), copyWorker_(copyWorker), decodeProgram_(decodeProgram) {
    immediateCommandList_ = copyWorker_->commandQueue->createCommandList();
    immediateFence_ = copyWorker_->device->createCommandFence();
    copyToDirectSemaphore_ = directWorker_->device->createCommandSemaphore();
    rhi::RenderPoolDesc poolDesc;
    poolDesc.heapType = rhi::RenderHeapType::UPLOAD;
    poolDesc.useLinearAlgorithm = true;
    poolDesc.allowOnlyBuffers = true;
    // It only ever holds TMEM-sized upload buffers, one per load of a batch: start with room for 64.
    poolDesc.blockSize = 64 * kTmemSize;
    uploadPool_ = directWorker_->device->createPool(poolDesc);
    // Set before the thread starts, because its loop ends as soon as it reads false.
    uploadThreadRunning_ = true;
    uploadThreadHandle_ = std::thread(&TextureCache::uploadThread, this);
    // Each worker counts as busy from the start and takes itself off the count when its loop first
    // runs. With 2 workers the count goes 2, 1, 0, so a wait made before they are up does not
    // mistake them for idle.
    busyStreamWorkers_ = int32_t(threadCount);
    for (uint32_t i = 0; i < threadCount; i++) {
        streamWorkers_.push_back(std::make_unique<StreamWorker>(*this, directWorker_->device));
    }
}

TextureCache::~TextureCache() {
    // Shutdown runs from producers to consumers: queued requests are dropped and running ones
    // finished, then the stream workers stop, and only then the upload thread, whose queue they
    // write to and whose condition they notify. The GPU resources go last, with the upload buffers
    // before the pool that made them.
    waitForAllStreamWorkers(true);
    for (auto& worker : streamWorkers_) {
        worker->stop();
    }
    streamWorkers_.clear();
    if (uploadThreadHandle_.joinable()) {
        {
            std::lock_guard lock(uploadQueueMutex_);
            // Cleared under the queue lock so that the upload thread cannot test the flag, miss
            // the notification and then sleep forever.
            uploadThreadRunning_ = false;
            uploadQueueChanged_.notify_all();
        }
        uploadThreadHandle_.join();
    }
    decodeDescriptorSets_.clear();
    uploadBuffers_.clear();
    replacementUploadResources_.clear();
    uploadPool_.reset();
}

void TextureCache::queueTmemUpload(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes,
                                   int32_t byteCount, int32_t width, int32_t height, uint32_t tlut,
                                   const TileDescriptor& tile, bool decodeTMEM) {
    TmemUpload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.tile = tile;
    upload.decodeTMEM = decodeTMEM;
    // A null pointer or a count of zero or less leaves the load without bytes. It still goes
    // through the queue and gets a one-texel memory texture, with no copy into it.
    if (bytes != nullptr && byteCount > 0) {
        // The clamp to kTmemSize is what lets createGameTextures copy the bytes into an upload
        // buffer of exactly that size without another check.
        upload.bytes.assign(bytes, bytes + std::min<int32_t>(byteCount, int32_t(kTmemSize)));
    }
    {
        std::lock_guard lock(uploadQueueMutex_);
        uploadQueue_.push_back(std::move(upload));
        // Counted under the same lock as the push, so the upload thread sees both together;
        // waitForUploads compares against this count.
        queuedWork_++;
    }
    uploadQueueChanged_.notify_all();
}

void TextureCache::waitForUploads() {
    std::unique_lock lock(uploadQueueMutex_);
    // The target is fixed on entry: work queued by other threads during the wait does not prolong
    // it. Files still being streamed are not part of this count, so the wait does not cover them.
    const uint64_t queued = queuedWork_;
    uploadQueueFinished_.wait(lock, [&] { return publishedWork_ >= queued; });
}

void TextureCache::waitForAllStreamWorkers(bool clearQueue) {
    std::deque<TextureStreamRequest> dropped;
    // The requests are swapped out under the queue lock and finished afterwards, so
    // residencyMutex_ is not taken while the workers' queue is locked.
    if (clearQueue) {
        std::lock_guard lock(streamQueueMutex_);
        dropped.swap(streamQueue_);
    }
    // A dropped request will not finish: its file is no longer pending.
    for (const TextureStreamRequest& request : dropped) {
        finishResidencyRequest(replacementKey(request.packIndex, request.relativePath), nullptr);
    }
    // Requests that a worker had already taken are not dropped; they are waited for. A worker goes
    // idle only after it has queued its result for the upload thread, so those results are waiting
    // or already taken when this returns.
    waitForIdleStreamWorkers();
}

void TextureCache::waitForIdleStreamWorkers() {
    // Idle means both at once: nothing queued and no worker busy (a worker that has been woken but
    // not yet taken its request still counts as busy). The last worker to go idle signals it.
    // Without workers nothing would ever take a queued request.
    if (streamWorkers_.empty()) {
        return;
    }
    std::unique_lock lock(streamQueueMutex_);
    streamWorkersIdle_.wait(lock, [this] { return streamQueue_.empty() && busyStreamWorkers_ <= 0; });
}

size_t TextureCache::queuedUploadCount() {
    std::lock_guard lock(uploadQueueMutex_);
    return uploadQueue_.size();
}

const Texture* TextureCache::getTexture(uint32_t slot) {
    std::lock_guard lock(slotTableMutex_);
    return textureSlotTable_.texture(slot);
}

bool TextureCache::hasTexture(uint64_t hash) {
    std::lock_guard lock(slotTableMutex_);
    return textureSlotTable_.contains(hash);
}

bool TextureCache::getTextureIndex(uint64_t hash, uint64_t frame, TextureUse& use) {
    std::lock_guard lock(slotTableMutex_);
    return textureSlotTable_.useTexture(hash, frame, use);
}

bool TextureCache::evictUnusedTextures(uint64_t frame, std::vector<uint64_t>& evictedHashes) {
    std::lock_guard lock(slotTableMutex_);
    return textureSlotTable_.evictUnused(frame, evictedHashes);
}

void TextureCache::lockEvictions() {
    std::lock_guard lock(slotTableMutex_);
    // Locks are counted, so several holders may overlap. Textures on the evicted list stay alive
    // until the last holder calls unlockEvictions, which allows pointers obtained meanwhile to be
    // used up to then.
    evictionLockCount_++;
}

void TextureCache::unlockEvictions() {
    std::lock_guard lock(slotTableMutex_);
    // Each call must pair with one lockEvictions. Only the step to exactly zero frees the evicted
    // textures.
    if (--evictionLockCount_ == 0) {
        textureSlotTable_.evictedTextures().clear();
    }
}

void TextureCache::setReplacementCacheLimit(uint64_t bytes) {
    std::lock_guard lock(slotTableMutex_);
    textureSlotTable_.replacementStore().cacheLimitBytes = bytes;
}

uint64_t TextureCache::averageStreamLoadTime() {
    std::lock_guard lock(streamStatsMutex_);
    // A total of zero also covers the case where nothing was loaded yet, which avoids dividing by
    // a zero count. The average is in microseconds and includes files that failed to load.
    return streamLoadTimeTotal_ == 0 ? 0 : streamLoadTimeTotal_ / streamLoadCount_;
}

uint64_t TextureCache::lastPreloadTime() {
    std::lock_guard lock(streamStatsMutex_);
    return lastPreloadTime_;
}

bool TextureCache::hasReplacement(uint64_t hash) {
    std::lock_guard lock(slotTableMutex_);
    auto packs = textureSlotTable_.replacementStore().packs();
    for (const ResolvedPathMap& map : packs->resolvedPaths) {
        if (map.count(hash) != 0) {
            return true;
        }
    }
    return false;
}

ReplacementMemoryStats TextureCache::getReplacementMemoryStats() {
    std::lock_guard lock(slotTableMutex_);
    const ReplacementStore& store = textureSlotTable_.replacementStore();
    return {store.usedBytes, store.cachedBytes, store.cacheLimitBytes};
}

void TextureCache::findReplacements(const PackSet& packs, uint64_t hash, uint32_t width, uint32_t height,
                                    uint32_t tlut, const TileDescriptor& tile,
                                    const std::vector<uint8_t>& bytes, bool rehash,
                                    std::vector<ReplacementResolvedPath>& out, uint64_t onlyHash) {
    // One hash per hash version, indexed by version, so that packs sharing a version do not have
    // the load hashed again.
    uint64_t hashes[kCurrentTextureHashVersion + 1] = {};
    // Older versions are computed again only when the caller allows it and a whole texture memory
    // image is at hand; otherwise the given hash stands in for each of them.
    const bool canRehash = rehash && bytes.size() >= kTmemSize;
    for (uint32_t version : packs.hashVersions) {
        if (version > kCurrentTextureHashVersion) {
            continue;
        }
        hashes[version] = canRehash && version < kCurrentTextureHashVersion
                              ? hashTextureMemory(bytes.data(), tile, width, height, tlut, version)
                              : hash;
    }
    // Packs are searched from last to first and the first match ends the search, so a later pack
    // overrides an earlier one and at most one path is added to `out`.
    for (uint32_t pack = packs.size(); pack-- > 0;) {
        const uint32_t version = packs.packHashVersions[pack];
        const uint64_t packHash = version <= kCurrentTextureHashVersion ? hashes[version] : 0;
        // With a nonzero onlyHash, packs whose own hash for this texture differs are passed over.
        // The comparison uses the hash in the pack's version, which can differ from the slot's
        // hash.
        if (onlyHash != 0 && onlyHash != packHash) {
            continue;
        }
        auto found = packs.resolvedPaths[pack].find(packHash);
        if (found != packs.resolvedPaths[pack].end()) {
            out.push_back(found->second);
            return;
        }
    }
}

void TextureCache::resolveReplacementsForAll(bool clearQueue, uint64_t onlyHash) {
    auto packs = textureSlotTable_.replacementStore().packs();
    std::vector<ReplacementResolvedPath> found;
    for (uint32_t slot = 0; slot < textureSlotTable_.slotCount(); slot++) {
        const Texture* texture = textureSlotTable_.texture(slot);
        if (texture != nullptr) {
            findReplacements(*packs, textureSlotTable_.hash(slot), texture->width, texture->height,
                             texture->tlut, texture->tile, texture->bytesTMEM, texture->decodeTMEM, found,
                             onlyHash);
        }
    }
    {
        std::lock_guard lock(uploadQueueMutex_);
        // Clearing discards matches queued earlier and not yet taken, in the same locked step that
        // adds the new ones, so the upload thread cannot take a mixture of both.
        if (clearQueue) {
            replacementQueue_.clear();
        }
        for (ReplacementResolvedPath& path : found) {
            replacementQueue_.push_back({std::move(path), packs->generation});
        }
        // Raised even if nothing was found, so that the upload thread still makes a pass and a
        // following waitForUploads has something definite to wait for.
        queuedWork_++;
    }
    uploadQueueChanged_.notify_all();
}

void TextureCache::uploadThread() {
    setCurrentThreadDescription("RO64 Texture");
    Batch batch;
    while (uploadThreadRunning_) {
        const uint64_t work = takeBatch(batch);
        // One snapshot of the pack set serves the whole pass. Steps that store results compare its
        // generation with the current one, since packs may be exchanged while the pass runs.
        batch.packs = textureSlotTable_.replacementStore().packs();
        // Must come before the test below: it turns stream results into barriers, swaps and
        // resolved matches, which decide whether there is any GPU work.
        registerStreamResults(batch);
        const size_t taken = batch.loads.size();
        if (!batch.loads.empty() || !batch.resolved.empty() || !batch.finalBarriers.empty() ||
            !batch.swaps.empty()) {
            // The order matters. Upload buffers are filled before their copies are recorded;
            // resolveReplacements may record more copies, so it runs while the copy list is still
            // open; submitCopies closes it. recordDecodes returns only after the GPU has finished,
            // and that is why staging buffers and discarded textures can be freed next and the
            // results published last.
            createGameTextures(batch);
            recordCopies(batch);
            resolveReplacements(batch);
            submitCopies();
            recordDecodes(batch);
            replacementUploadResources_.clear();
            batch.discarded.clear();
            publish(batch);
        }
        {
            std::lock_guard lock(uploadQueueMutex_);
            // The loads were copied, not removed, when the batch was taken, so queuedUploadCount
            // includes loads still in progress. New loads are added at the back and only this
            // thread removes any, so the first `taken` entries are the ones just handled.
            uploadQueue_.erase(uploadQueue_.begin(), uploadQueue_.begin() + ptrdiff_t(taken));
            // Records the count seen when the batch was taken, not the present one. If it was 5
            // then and is 7 now, a waiter for 5 is released and a waiter for 7 stays until the
            // next pass.
            publishedWork_ = work;
        }
        uploadQueueFinished_.notify_all();
    }
}

uint64_t TextureCache::takeBatch(Batch& batch) {
    batch.clear();
    std::unique_lock lock(uploadQueueMutex_);
    // Work queued and then dropped (an unload) still makes a pass, so that its waiters are released.
    uploadQueueChanged_.wait(lock, [this] {
        return !uploadThreadRunning_ || takenWork_ != queuedWork_ || !streamResultQueue_.empty();
    });
    // The entries are copied and left in the queue until the pass has been published; the other
    // two queues are emptied here.
    for (const TmemUpload& upload : uploadQueue_) {
        batch.loads.push_back({upload, nullptr, nullptr, 0});
    }
    batch.resolved = std::exchange(replacementQueue_, {});
    batch.streamResults = std::exchange(streamResultQueue_, {});
    // Read under the same lock as the queues, so this number covers exactly the work in the batch.
    // Stream results wake the thread without being counted in it.
    takenWork_ = queuedWork_;
    return takenWork_;
}

void TextureCache::registerStreamResults(Batch& batch) {
    if (batch.streamResults.empty()) {
        return;
    }
    std::vector<std::pair<uint32_t, std::string>> registered;
    {
        std::lock_guard lock(slotTableMutex_);
        ReplacementStore& store = textureSlotTable_.replacementStore();
        TextureList& evicted = textureSlotTable_.evictedTextures();
        const uint64_t generation = store.packs()->generation;
        for (TextureStreamResult& result : batch.streamResults) {
            const uint64_t key = replacementKey(result.packIndex, result.relativePath);
            // Kept as a raw pointer because the owning pointer is moved away below while the
            // texture is still needed.
            Texture* texture = result.texture.get();
            if (result.generation != generation) {
                // Loaded for packs that were unloaded meanwhile.
                evicted.push_back(std::move(result.texture));
                finishResidencyRequest(key, nullptr);
                continue;
            }
            Texture* existing = store.findLoadedTexture(key);
            if (existing == nullptr) {
                std::unique_ptr<Texture> previous = store.addLoadedTexture(
                    std::move(result.texture), result.packIndex, result.relativePath, !result.preload);
                if (previous != nullptr) {
                    evicted.push_back(std::move(previous));
                }
                countTextureResidencyEvent(TextureResidencyEvent::Loads);
                finishResidencyRequest(key, texture);
                if (result.preload) {
                    // Preloaded images are added with the last argument false, and their size is
                    // put on both totals here.
                    store.usedBytes += texture->memorySize;
                    store.cachedBytes += texture->memorySize;
                }
                batch.finalBarriers.push_back(
                    {texture->texture.get(), rhi::RenderTextureLayout::SHADER_READ});
                // Matches waiting for this file are collected after the loop, once all results of
                // the batch are in the store.
                registered.emplace_back(result.packIndex, result.relativePath);
            } else if (existing->firstMip != texture->firstMip && store.tracks(existing)) {
                // The file is already registered, but with a different first level, so this result
                // is a change of detail. The old image stays in use until publish exchanges the
                // two, after the barrier for the new one has run on the GPU.
                batch.finalBarriers.push_back(
                    {texture->texture.get(), rhi::RenderTextureLayout::SHADER_READ});
                batch.swaps.push_back({existing, std::move(result.texture), key, existing->firstMip});
            } else {
                // A duplicate with the same first level, or one whose existing texture the store
                // does not track. The loaded image is kept, and its level is what the residency
                // entry records.
                evicted.push_back(std::move(result.texture));
                finishResidencyRequest(key, existing);
            }
        }
        // Puts the waiting matches back among the resolved ones. resolveReplacements in this same
        // pass then finds the file loaded and points their textures at it in place of any low mip
        // image.
        for (const auto& [packIndex, path] : registered) {
            for (ReplacementResolvedPath& pending : store.takePending(packIndex, path)) {
                batch.resolved.push_back({std::move(pending), generation});
            }
        }
    }
}

void TextureCache::createGameTextures(Batch& batch) {
    const size_t count = batch.loads.size();
    {
        std::lock_guard lock(uploadBuffersMutex_);
        // The buffers only grow in number; one that could not be made is tried again.
        if (uploadBuffers_.size() < count) {
            uploadBuffers_.resize(count);
        }
        for (size_t i = 0; i < count; i++) {
            if (uploadBuffers_[i] == nullptr || !uploadBuffers_[i]->isValid()) {
                auto desc = rhi::RenderBufferDesc::Make(kTmemSize, rhi::RenderHeapType::UPLOAD);
                uploadBuffers_[i] = uploadPool_ != nullptr ? uploadPool_->createBuffer(desc)
                                                           : copyWorker_->device->createBuffer(desc);
            }
        }
    }
    // Sets are added but not removed between batches; each is written again in recordCopies, after
    // the previous pass has waited for the GPU.
    while (decodeDescriptorSets_.size() < count) {
        decodeDescriptorSets_.push_back(std::make_unique<TextureDecodeDescriptorSet>(directWorker_->device));
    }

    for (size_t i = 0; i < count; i++) {
        Batch::Load& load = batch.loads[i];
        const TmemUpload& upload = load.upload;
        auto texture = std::make_unique<Texture>();
        texture->creationFrame = upload.creationFrame;
        texture->format = uint32_t(rhi::RenderFormat::R8_UINT);
        texture->width = uint32_t(std::max(upload.width, 0));
        texture->height = uint32_t(std::max(upload.height, 0));
        texture->tile = upload.tile;
        texture->tlut = upload.tlut;
        texture->decodeTMEM = upload.decodeTMEM;
        texture->bytesTMEM = upload.bytes;

        rhi::RenderTextureDesc desc;
        desc.dimension = rhi::RenderTextureDimension::TEXTURE_1D;
        // The raw bytes become a one-row texture with one texel per byte. An empty load still gets
        // one texel, because a texture cannot have zero width.
        desc.width = std::max<uint32_t>(uint32_t(upload.bytes.size()), 1);
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = rhi::RenderFormat::R8_UINT;
        texture->tmemTexture = copyWorker_->device->createTexture(desc);
        // The upload buffer matters only if there are bytes to copy, so an empty load does not
        // fail for want of one.
        bool created = usable(texture->tmemTexture) && (upload.bytes.empty() || usable(uploadBuffers_[i]));
        if (created && upload.decodeTMEM) {
            // Without a decode program the pixels are decoded on the CPU and copied in, so the
            // image needs no storage access but does need its own staging buffer.
            const bool onGpu = decodeProgram_.available();
            auto imageDesc = rhi::RenderTextureDesc::Texture2D(
                std::max<uint32_t>(texture->width, 1), std::max<uint32_t>(texture->height, 1), 1,
                rhi::RenderFormat::R8G8B8A8_UNORM,
                onGpu ? rhi::RenderTextureFlags::STORAGE | rhi::RenderTextureFlags::UNORDERED_ACCESS
                      : rhi::RenderTextureFlags::NONE);
            texture->texture = directWorker_->device->createTexture(imageDesc);
            texture->format = uint32_t(rhi::RenderFormat::R8G8B8A8_UNORM);
            created = usable(texture->texture);
            if (created && !onGpu) {
                load.cpuPitch = alignedPitch(imageDesc.width * 4);
                load.cpuPixels = copyWorker_->device->createBuffer(rhi::RenderBufferDesc::Make(
                    uint64_t(load.cpuPitch) * imageDesc.height, rhi::RenderHeapType::UPLOAD));
                created = usable(load.cpuPixels);
            }
        }
        // The load is given up but the batch goes on. Its texture stays null, and recordCopies,
        // recordDecodes and publish each skip such entries; the partly made objects are released
        // at the end of this iteration.
        if (!created) {
            countTextureAllocationFailure();
            std::fprintf(stderr,
                         "VX64: texture %016llx was not created (GPU allocation failed); it is skipped.\n",
                         static_cast<unsigned long long>(upload.hash));
            load.cpuPixels.reset();
            load.cpuPitch = 0;
            continue;
        }
        texture->tmemTexture->setName("Texture Cache TMEM #" + std::to_string(tmemTextureCounter++));
        if (texture->texture != nullptr) {
            texture->texture->setName("Texture Cache RGBA32 #" + std::to_string(decodedTextureCounter++));
        }
        if (!upload.bytes.empty()) {
            // The buffer for this index was also used by the previous batch. It can be overwritten
            // because recordDecodes waited for the GPU before that pass ended.
            void* mapped = uploadBuffers_[i]->map();
            std::memcpy(mapped, upload.bytes.data(), upload.bytes.size());
            uploadBuffers_[i]->unmap();
        }
        batch.copyBarriers.push_back({texture->tmemTexture.get(), rhi::RenderTextureLayout::COPY_DEST});
        if (load.cpuPixels != nullptr) {
            decodeIntoBuffer(upload, *texture, *load.cpuPixels, load.cpuPitch);
            batch.copyBarriers.push_back({texture->texture.get(), rhi::RenderTextureLayout::COPY_DEST});
        }
        // Handed over only when everything succeeded, so a non-null texture tells the later steps
        // that all its resources exist.
        load.texture = std::move(texture);
    }
}

void TextureCache::recordCopies(Batch& batch) {
    rhi::RenderCommandList* list = copyWorker_->commandList.get();
    // The list is opened even without game textures, because loadReplacementNow records its copies
    // into it and submitCopies closes it.
    list->begin();
    if (!batch.copyBarriers.empty()) {
        list->barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, batch.copyBarriers.data(),
                       uint32_t(batch.copyBarriers.size()));
    }
    for (size_t i = 0; i < batch.loads.size(); i++) {
        Batch::Load& load = batch.loads[i];
        if (load.texture == nullptr) {
            continue;
        }
        Texture& texture = *load.texture;
        const uint32_t byteCount = uint32_t(load.upload.bytes.size());
        if (byteCount > 0) {
            auto source = rhi::RenderTextureCopyLocation::PlacedFootprint(
                uploadBuffers_[i].get(), rhi::RenderFormat::R8_UINT, byteCount, 1, 1, byteCount);
            list->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(texture.tmemTexture.get()),
                                    source);
        }
        if (load.cpuPixels != nullptr) {
            auto source = rhi::RenderTextureCopyLocation::PlacedFootprint(
                load.cpuPixels.get(), rhi::RenderFormat::R8G8B8A8_UNORM, std::max<uint32_t>(texture.width, 1),
                std::max<uint32_t>(texture.height, 1), 1, load.cpuPitch / 4);
            list->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(texture.texture.get()),
                                    source);
            batch.finalBarriers.push_back({texture.texture.get(), rhi::RenderTextureLayout::SHADER_READ});
        }
        // Only copy-stage barriers are recorded on the copy list; the change to a shader-readable
        // layout is saved for the direct list, which starts after the copies are finished.
        batch.firstBarriers.push_back({texture.tmemTexture.get(), rhi::RenderTextureLayout::SHADER_READ});
        // With CPU-decoded pixels the image was filled by the copy above, so no descriptors or
        // writable layout are needed. Otherwise the set names the bytes as input and the image as
        // output, in the layouts that firstBarriers establish.
        if (texture.decodeTMEM && load.cpuPixels == nullptr) {
            TextureDecodeDescriptorSet& set = *decodeDescriptorSets_[i];
            set.set->setTexture(TextureDecodeDescriptorSet::kTmemRange, texture.tmemTexture.get(),
                                rhi::RenderTextureLayout::SHADER_READ);
            set.set->setTexture(TextureDecodeDescriptorSet::kOutputRange, texture.texture.get(),
                                rhi::RenderTextureLayout::GENERAL);
            batch.firstBarriers.push_back({texture.texture.get(), rhi::RenderTextureLayout::GENERAL});
        }
        std::vector<ReplacementResolvedPath> found;
        // New loads are matched against the packs here, using the batch's snapshot, and join the
        // matches queued by resolveReplacementsForAll.
        findReplacements(*batch.packs, load.upload.hash, texture.width, texture.height, texture.tlut,
                         texture.tile, texture.bytesTMEM, texture.decodeTMEM, found, 0);
        for (ReplacementResolvedPath& path : found) {
            batch.resolved.push_back({std::move(path), batch.packs->generation});
        }
    }
}

void TextureCache::resolveReplacements(Batch& batch) {
    ReplacementStore& store = textureSlotTable_.replacementStore();
    std::vector<TextureStreamRequest> requests;
    for (const QueuedReplacement& queued : batch.resolved) {
        const ReplacementResolvedPath& path = queued.path;
        // Records of another pack set, or naming a pack it does not have, are stale.
        if (queued.generation != batch.packs->generation || path.packIndex >= batch.packs->size()) {
            continue;
        }
        const uint64_t key = replacementKey(path.packIndex, path.relativePath);
        Texture* replacement;
        {
            std::lock_guard lock(slotTableMutex_);
            replacement = store.findLoadedTexture(key);
        }
        // Anything not marked for streaming is loaded on this thread at once, so it can be shown
        // in the same pass as the texture it replaces.
        if (replacement == nullptr && path.operation != ReplacementOperation::Stream) {
            replacement = loadReplacementNow(batch, path);
        } else if (replacement == nullptr) {
            std::lock_guard lock(slotTableMutex_);
            auto lowMip = store.lowMipCacheTextures().find(path.relativePath);
            if (lowMip != store.lowMipCacheTextures().end()) {
                // Until the streamed file arrives, an image from the low mip cache is used if
                // there is one. Its layout is changed at first use only, which the transitioned
                // flag remembers.
                replacement = lowMip->second.texture.get();
                if (!lowMip->second.transitioned) {
                    batch.finalBarriers.push_back(
                        {replacement->texture.get(), rhi::RenderTextureLayout::SHADER_READ});
                    lowMip->second.transitioned = true;
                }
            }
            // Several textures may want the same file: only the first asks the workers for it,
            // while each match is added to the pending list and resolved when the file is
            // registered.
            if (store.markRequested(path.packIndex, path.relativePath)) {
                requests.push_back({path.packIndex, path.relativePath, false, -1, queued.generation});
            }
            store.addPending(path);
        }
        if (replacement != nullptr) {
            batch.pendingReplacements.push_back(
                {path.hash, replacement, path.shift == ReplacementShift::Half});
        }
    }
    if (!requests.empty()) {
        // Queued in one go after the loop, with slotTableMutex_ released, so the workers are woken
        // once for the whole batch.
        queueStreamRequests(std::move(requests));
    }
}

Texture* TextureCache::loadReplacementNow(Batch& batch, const ReplacementResolvedPath& path) {
    FileSystem* fileSystem = batch.packs->fileSystem(path.packIndex);
    if (fileSystem == nullptr || !fileSystem->loadWhole(path.relativePath, batch.fileBuffer) ||
        batch.fileBuffer.empty()) {
        return nullptr;
    }
    const size_t size = batch.fileBuffer.size();
    StagingBuffer staging;
    std::unique_ptr<Texture> texture =
        createTextureFromFile(copyWorker_->device, copyWorker_->commandList.get(), batch.fileBuffer.data(),
                              size, staging, testTextureFirstMip());
    // The staging buffer must outlive this function, since the recorded copy reads it only when
    // the list runs. It is kept, also when no texture came out, until uploadThread clears the list
    // after the GPU wait.
    replacementUploadResources_.push_back(std::move(staging.buffer));
    if (texture == nullptr) {
        printNotLoaded(path.relativePath);
        return nullptr;
    }
    Texture* loaded = texture.get();
    batch.finalBarriers.push_back({loaded->texture.get(), rhi::RenderTextureLayout::SHADER_READ});
    std::lock_guard lock(slotTableMutex_);
    ReplacementStore& store = textureSlotTable_.replacementStore();
    // The file was read without the lock, so the packs may have changed. The copy and barrier
    // already recorded still refer to this texture, and therefore it goes to `discarded`, which is
    // emptied after the GPU wait, instead of being destroyed here.
    if (store.packs()->generation != batch.packs->generation) {
        batch.discarded.push_back(std::move(texture));
        return nullptr;
    }
    std::unique_ptr<Texture> previous =
        store.addLoadedTexture(std::move(texture), path.packIndex, path.relativePath, true);
    if (previous != nullptr) {
        textureSlotTable_.evictedTextures().push_back(std::move(previous));
    }
    return loaded;
}

void TextureCache::submitCopies() {
    rhi::RenderCommandList* list = copyWorker_->commandList.get();
    list->end();
    const rhi::RenderCommandList* lists[] = {list};
    // No fence is signalled here. The direct submission in recordDecodes waits on this semaphore,
    // so its fence stands for the end of both; it has to follow in every pass, even when nothing
    // needs decoding.
    rhi::RenderCommandSemaphore* signal[] = {copyToDirectSemaphore_.get()};
    copyWorker_->commandQueue->executeCommandLists(lists, 1, nullptr, 0, signal, 1, nullptr);
}

void TextureCache::recordDecodes(Batch& batch) {
    rhi::RenderCommandList* list = directWorker_->commandList.get();
    list->begin();
    // Runs before the dispatches: the raw bytes become readable and the output images writable.
    list->barriers(rhi::RenderBarrierStages::GRAPHICS | rhi::RenderBarrierStages::COMPUTE, nullptr, 0,
                   batch.firstBarriers.data(), uint32_t(batch.firstBarriers.size()));
    for (size_t i = 0; i < batch.loads.size(); i++) {
        Batch::Load& load = batch.loads[i];
        if (load.texture == nullptr || !load.texture->decodeTMEM || load.cpuPixels != nullptr) {
            continue;
        }
        Texture& texture = *load.texture;
        const TextureDecodeConstants constants =
            TextureDecodeConstants::of(texture.width, texture.height, texture.tlut, texture.tile);
        list->setPipeline(decodeProgram_.pipeline);
        list->setComputePipelineLayout(decodeProgram_.layout);
        list->setComputePushConstants(0, &constants);
        list->setComputeDescriptorSet(decodeDescriptorSets_[i]->set.get(), 0);
        // One group per 8 by 8 texels, rounded up so that partial groups at the edges are covered:
        // a 20 by 9 texture needs 3 by 2 groups.
        list->dispatch((texture.width + 7) / 8, (texture.height + 7) / 8, 1);
        batch.finalBarriers.push_back({texture.texture.get(), rhi::RenderTextureLayout::SHADER_READ});
    }
    if (!batch.finalBarriers.empty()) {
        list->barriers(rhi::RenderBarrierStages::GRAPHICS | rhi::RenderBarrierStages::COMPUTE, nullptr, 0,
                       batch.finalBarriers.data(), uint32_t(batch.finalBarriers.size()));
    }
    list->end();
    const rhi::RenderCommandList* lists[] = {list};
    rhi::RenderCommandSemaphore* wait[] = {copyToDirectSemaphore_.get()};
    directWorker_->commandQueue->executeCommandLists(lists, 1, wait, 1, nullptr, 0,
                                                     directWorker_->commandFence.get());
    // Blocks until both queues have finished this batch. The reuse of upload buffers and
    // descriptor sets, the release of staging memory and the publishing of textures all depend on
    // it.
    directWorker_->wait();
}

void TextureCache::publish(Batch& batch) {
    std::lock_guard lock(slotTableMutex_);
    // New textures enter the table before the replacements are set, because a match in this batch
    // may belong to a load of this same batch.
    for (Batch::Load& load : batch.loads) {
        if (load.texture != nullptr) {
            textureSlotTable_.addTexture(load.upload.hash, load.upload.creationFrame,
                                         std::move(load.texture));
        }
    }
    ReplacementStore& store = textureSlotTable_.replacementStore();
    TextureList& evicted = textureSlotTable_.evictedTextures();
    // Replacements found for packs that were unloaded meanwhile are not shown.
    const bool current = store.packs()->generation == batch.packs->generation;
    if (current) {
        for (const Batch::PendingReplacement& pending : batch.pendingReplacements) {
            textureSlotTable_.setReplacement(pending.hash, pending.replacement, pending.halfShift);
        }
    }
    for (Batch::Swap& swap : batch.swaps) {
        Texture* replacement = swap.replacement.get();
        // After a pack change, swapTexture is not called and the image is still owned here. It
        // then goes to the evicted list, and the request is ended without a new level, so that the
        // entry does not stay pending.
        if (!current || !store.swapTexture(swap.old, std::move(swap.replacement), evicted)) {
            if (swap.replacement != nullptr) {
                evicted.push_back(std::move(swap.replacement));
            }
            finishResidencyRequest(swap.key, nullptr);
            continue;
        }
        // Slots still point at the old image after the store has exchanged it, so they are
        // redirected in the same locked section; no reader sees one without the other.
        textureSlotTable_.swapReplacement(swap.old, replacement);
        countTextureResidencyEvent(TextureResidencyEvent::Swaps);
        finishResidencyRequest(swap.key, replacement);
    }
    batch.swaps.clear();
    // Comes last, when all slots of this batch refer to their final images, so that a replacement
    // which has just been assigned is not taken for unreferenced.
    store.evictUnreferenced(evicted);
}

void TextureCache::queueStreamRequests(std::vector<TextureStreamRequest> requests) {
    {
        auto lock = lockShortHeld(streamQueueMutex_);
        for (TextureStreamRequest& request : requests) {
            streamQueue_.push_back(std::move(request));
        }
        // Changed under the lock together with the push. A worker compares it with the value it
        // saw under that lock and does not sleep past new requests.
        streamQueueSignal_++;
    }
    streamQueueSignal_.notify_all();
}

void TextureCache::streamWorkerLoop(StreamWorker& worker) {
    setCurrentThreadDescription("RO64 Stream");
    setCurrentThreadPriority(kStreamThreadPriority);
    std::vector<uint8_t> buffer;
    while (worker.running) {
        std::optional<TextureStreamRequest> request;
        {
            auto lock = lockShortHeld(streamQueueMutex_);
            // Each round starts by giving back the busy mark of the round before, or the initial
            // one set by the constructor. The idle signal is sent only by the worker that brings
            // the count to zero with the queue empty.
            if (--busyStreamWorkers_ <= 0 && streamQueue_.empty()) {
                // Woken under the lock, the preload wait would only go to sleep again on the mutex.
                lock.unlock();
                streamWorkersIdle_.notify_all();
                lock = lockShortHeld(streamQueueMutex_);
            }
            while (worker.running && streamQueue_.empty()) {
                const uint32_t seen = streamQueueSignal_; // read under the lock: no push is missed
                lock.unlock();
                streamQueueSignal_.wait(seen);
                lock = lockShortHeld(streamQueueMutex_);
            }
            // Busy again before the lock is released, so nobody can see an empty queue and an idle
            // worker while a request is in hand.
            busyStreamWorkers_++;
            if (!streamQueue_.empty()) {
                // Requests are taken from the back, so the most recently queued one is served
                // first.
                request = std::move(streamQueue_.back());
                streamQueue_.pop_back();
            }
        }
        if (!request || request->relativePath.empty()) {
            continue;
        }
        const uint64_t key = replacementKey(request->packIndex, request->relativePath);
        // The pack set is read through a snapshot: an unload cannot pull a file system away mid-read.
        auto packs = textureSlotTable_.replacementStore().packs();
        FileSystem* fileSystem = packs->fileSystem(request->packIndex);
        // The packs were exchanged after the request was queued, or the pack has no file system.
        // The request ends without a texture, which clears its pending mark.
        if (request->generation != packs->generation || fileSystem == nullptr) {
            finishResidencyRequest(key, nullptr);
            continue;
        }
        const int64_t start = Timer::current();
        // The buffer is sized by the bytes read, never by what the pack declares, and a failed load
        // gives its storage back.
        const bool loaded = fileSystem->loadWhole(request->relativePath, buffer) && !buffer.empty();
        {
            auto lock = lockShortHeld(streamStatsMutex_);
            streamLoadTimeTotal_ += Timer::deltaMicroseconds(start);
            streamLoadCount_++;
        }
        if (!loaded) {
            finishResidencyRequest(key, nullptr);
            continue;
        }
        uint32_t firstMip;
        // A level of zero or more was chosen by scheduleStreaming and is used as it is; -1 leaves
        // the choice to this code. Preloads do not use the residency table.
        if (request->firstMip >= 0) {
            firstMip = uint32_t(request->firstMip);
        } else if (isTextureStreamingEnabled() && !request->preload) {
            firstMip = streamFirstMip(request->packIndex, request->relativePath);
        } else {
            firstMip = testTextureFirstMip();
        }
        rhi::RenderCommandList* list = worker.worker.commandList.get();
        list->begin();
        std::unique_ptr<Texture> texture = createTextureFromFile(worker.worker.device, list, buffer.data(),
                                                                 buffer.size(), worker.staging, firstMip);
        // Closed also when no texture came out, so that the list can be opened again for the next
        // file; in that case it is not executed.
        list->end();
        if (texture == nullptr || buffer.capacity() > kMaxKeptStagingBytes) {
            std::vector<uint8_t>().swap(buffer); // the file's bytes are in the staging buffer now
        }
        if (texture == nullptr) {
            printNotLoaded(request->relativePath);
            finishResidencyRequest(key, nullptr);
            continue;
        }
        worker.worker.execute();
        // After this wait the GPU no longer reads the staging buffer, so it can be reused for the
        // next file or, if it grew past the limit, released.
        worker.worker.wait();
        if (worker.staging.size > kMaxKeptStagingBytes) {
            worker.staging.reset();
        }
        {
            auto lock = lockShortHeld(uploadQueueMutex_);
            // Only handed over here: the upload thread registers the texture and records its
            // change to a shader-readable layout. The generation travels along, so it can be
            // checked again at that point.
            streamResultQueue_.push_back({std::move(texture), request->packIndex,
                                          std::move(request->relativePath), request->preload,
                                          request->generation});
        }
        uploadQueueChanged_.notify_all();
    }
}

uint32_t TextureCache::streamFirstMip(uint32_t packIndex, const std::string& relativePath) {
    const uint64_t key = replacementKey(packIndex, relativePath);
    std::lock_guard lock(residencyMutex_);
    auto found = residency_.find(key);
    // A file with no entry, because no use of it was noted yet, passes null and leaves the first
    // level to the streaming rules.
    return textureStreamingFirstLevel(found == residency_.end() ? nullptr : &found->second.state);
}

void TextureCache::finishResidencyRequest(uint64_t key, const Texture* texture) {
    std::lock_guard lock(residencyMutex_);
    auto found = residency_.find(key);
    // Files that have no residency entry are common here, for example preloads, and need no
    // bookkeeping.
    if (found == residency_.end()) {
        return;
    }
    found->second.state.pending = false;
    // Null means that the request failed or was dropped: it stops being pending, so a new one can
    // be made, but the recorded level stays as it was.
    if (texture != nullptr) {
        found->second.state.level = texture->firstMip;
    }
}

void TextureCache::noteTextureUse(uint32_t slot, float lod) {
    TextureLodSample sample;
    {
        std::lock_guard lock(slotTableMutex_);
        if (slot >= textureSlotTable_.slotCount() || textureSlotTable_.replacement(slot) == nullptr) {
            return;
        }
        const Texture& texture = *textureSlotTable_.replacement(slot);
        // The limit of 31 keeps the shift by 2 * firstMip further down at 62 or less, within a
        // 64-bit value.
        const uint32_t firstMip = std::min<uint32_t>(texture.firstMip, 31);
        // The sampled level counts from the first resident mip, while decisions need levels of the
        // file. With firstMip 2, a sampled 0.5 becomes 2.5.
        const float adjustedLod = std::isfinite(lod) ? lod + float(firstMip) : lod;
        const ReplacementStore& store = textureSlotTable_.replacementStore();
        const LoadedReplacement* entry = store.entryOf(&texture);
        if (entry != nullptr && isTextureStreamingEnabled()) {
            std::lock_guard residencyLock(residencyMutex_);
            TextureResidency& residency = residency_[replacementKey(entry->packIndex, entry->relativePath)];
            residency.packIndex = entry->packIndex;
            residency.relativePath = entry->relativePath;
            residency.state.level = texture.firstMip;
            residency.state.levelCount = streamingMipCount(texture);
            residency.bytes = texture.memorySize;
            // Only the finest use since the last scheduling pass counts: after samples of 2.5 and
            // 0.75, the entry holds 0.75.
            if (adjustedLod < residency.minLod) {
                residency.minLod = adjustedLod;
            }
            residency.usedThisFrame = true;
        }
        if (!TextureLodReport::isEnabled()) {
            return;
        }
        std::string lowMipPath;
        if (entry != nullptr) {
            sample.path = entry->relativePath;
        } else if (store.lowMipCacheTexture(&texture, &lowMipPath) != nullptr) {
            sample.path = "(low mip cache) ";
            sample.path += lowMipPath;
        } else {
            sample.path = "(preloaded or unknown)";
        }
        sample.width = texture.fullWidth != 0 ? texture.fullWidth : texture.width;
        sample.height = texture.fullHeight != 0 ? texture.fullHeight : texture.height;
        sample.mipCount = texture.fileMipCount != 0 ? texture.fileMipCount : texture.mipmaps;
        sample.residentBytes = texture.memorySize;
        // An estimate of the size with all levels: each dropped level has four times the texels of
        // the next, so with firstMip 2 the resident size is multiplied by 16.
        sample.fullBytes = texture.memorySize << (2 * firstMip);
        sample.lod = adjustedLod;
    }
    // Called after the table lock is released; the sample owns copies of all it needs.
    TextureLodReport::recordTexture(sample);
}

void TextureCache::scheduleStreaming() {
    scheduleStreaming(double(Timer::current()) / 1e9);
}

void TextureCache::scheduleStreaming(double nowSeconds) {
    if (!isTextureStreamingEnabled()) {
        return;
    }
    const float bias = textureStreamingDetailBias();
    uint64_t used;
    uint64_t generation;
    {
        std::lock_guard lock(slotTableMutex_);
        used = textureSlotTable_.replacementStore().usedBytes;
        // Requests made below carry this generation. If the packs change before a worker takes
        // one, it is dropped there and its pending mark is cleared.
        generation = textureSlotTable_.replacementStore().packs()->generation;
    }
    const uint64_t budget = textureStreamingBudgetBytes();
    // The previous answer is passed in along with the sizes, so the over-budget state may last
    // beyond the moment when usage falls below the budget.
    overBudget_ = textureStreamingOverBudget(overBudget_, used, budget);

    std::vector<TextureStreamRequest> requests;
    {
        std::lock_guard lock(residencyMutex_);
        std::vector<TextureStreamingCandidate> candidates;
        std::vector<TextureResidency*> candidateEntries;
        for (auto& [key, residency] : residency_) {
            // Entries that were not used since the last pass are left alone: they get no request
            // and are not offered for a downgrade.
            if (!residency.usedThisFrame) {
                continue;
            }
            const uint32_t mip = residency.state.nextLevel(residency.minLod, bias, nowSeconds,
                                                           kStreamingDwellSeconds, !overBudget_);
            if (mip != kNoStreamingLevel) {
                requests.push_back(
                    {residency.packIndex, residency.relativePath, false, int32_t(mip), generation});
                countTextureResidencyEvent(TextureResidencyEvent::Requests);
            } else if (overBudget_ && !residency.state.pending) {
                // Only entries without a new or running request are candidates. The first field is
                // the position in candidateEntries, through which a pick is traced back. Those
                // pointers stay good because the map is locked and not changed until the picks are
                // handled.
                candidates.push_back({uint32_t(candidateEntries.size()), residency.minLod,
                                      residency.state.level, residency.state.levelCount, residency.bytes});
                candidateEntries.push_back(&residency);
            }
            // Starts a new collecting period: infinity lets the first sample noted afterwards
            // become the minimum.
            residency.minLod = INFINITY;
            residency.usedThisFrame = false;
        }
        // The second test is needed because overBudget_ can still be true when usage is no longer
        // above the budget; the unsigned difference used - budget would then wrap to a huge
        // amount.
        if (overBudget_ && used > budget) {
            for (const TextureStreamingDowngrade& pick : selectTextureStreamingDowngrades(
                     std::move(candidates), used - budget, kMaxDowngradesPerPass)) {
                TextureResidency& residency = *candidateEntries[pick.index];
                // The downgrade was not chosen by nextLevel, so the state is filled in here. The
                // pending mark keeps the entry out of the candidates until finishResidencyRequest
                // clears it.
                residency.state.pending = true;
                residency.state.requested = pick.newLevel;
                residency.state.lastNeeded = nowSeconds;
                requests.push_back(
                    {residency.packIndex, residency.relativePath, false, int32_t(pick.newLevel), generation});
                countTextureResidencyEvent(TextureResidencyEvent::Requests);
            }
        }
    }
    setTextureStreamingStats(
        {textureStreamingLevel(), used, budget, overBudget_, textureAllocationFailures()});
    if (!requests.empty()) {
        // Queued after residencyMutex_ is released, so woken workers do not run straight into it.
        queueStreamRequests(std::move(requests));
    }
}

bool TextureCache::residencyOf(uint64_t key, TextureResidency& residency) {
    std::lock_guard lock(residencyMutex_);
    auto found = residency_.find(key);
    if (found == residency_.end()) {
        return false;
    }
    // Hands out a copy made under the lock, so the caller's view does not follow later changes.
    residency = found->second;
    return true;
}

std::vector<TextureStreamRequest> TextureCache::queuedStreamRequests() {
    std::lock_guard lock(streamQueueMutex_);
    return {streamQueue_.begin(), streamQueue_.end()};
}

} // namespace RO64
