#include "renderer/textures/texture_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "renderer/textures/renderer_thread.h"
#include "renderer/textures/texture_switches.h"

namespace RO64 {

namespace {

constexpr uint32_t kRowPitchAlignment = 256;

std::atomic<uint64_t> tmemTextureCounter{0};
std::atomic<uint64_t> decodedTextureCounter{0};

uint32_t alignedPitch(uint32_t rowBytes) {
    return (rowBytes + kRowPitchAlignment - 1) / kRowPitchAlignment * kRowPitchAlignment;
}

// A created GPU object the loaders may use: it exists, is valid and the test switch lets it pass.
template <typename Object> bool usable(const std::unique_ptr<Object>& object) {
    return object != nullptr && object->isValid() && !shouldFailTextureAllocation();
}

// Decodes a load's bytes into its staging buffer, rows `pitch` bytes apart.
void decodeIntoBuffer(const TmemUpload& upload, const Texture& texture, rhi::RenderBuffer& buffer,
                      uint32_t pitch) {
    const uint32_t width = std::max<uint32_t>(texture.width, 1);
    const uint32_t height = std::max<uint32_t>(texture.height, 1);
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

} // namespace

// The loads of one batch and what the upload thread made of them so far.
struct TextureCache::Batch {
    struct Load {
        TmemUpload upload;
        std::unique_ptr<Texture> texture;             // null once the load was given up
        std::unique_ptr<rhi::RenderBuffer> cpuPixels; // CPU-decoded pixels, when no program decodes
        uint32_t cpuPitch = 0;
    };
    std::vector<Load> loads;
    std::vector<rhi::RenderTextureBarrier> copyBarriers;
    std::vector<rhi::RenderTextureBarrier> firstBarriers;
    std::vector<rhi::RenderTextureBarrier> finalBarriers;

    void clear() {
        loads.clear();
        copyBarriers.clear();
        firstBarriers.clear();
        finalBarriers.clear();
    }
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
    uploadPool_ = directWorker_->device->createPool(poolDesc);
    uploadThreadRunning_ = true;
    uploadThreadHandle_ = std::thread(&TextureCache::uploadThread, this);
    busyStreamWorkers_ = 0;
    (void)threadCount;
}

TextureCache::~TextureCache() {
    waitForAllStreamWorkers(true);
    if (uploadThreadHandle_.joinable()) {
        {
            std::lock_guard lock(uploadQueueMutex_);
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
    if (bytes != nullptr && byteCount > 0) {
        upload.bytes.assign(bytes, bytes + std::min<int32_t>(byteCount, int32_t(kTmemSize)));
    }
    {
        std::lock_guard lock(uploadQueueMutex_);
        uploadQueue_.push_back(std::move(upload));
    }
    uploadQueueChanged_.notify_all();
}

void TextureCache::waitForUploads() {
    std::unique_lock lock(uploadQueueMutex_);
    uploadQueueFinished_.wait(lock, [this] { return uploadQueue_.empty(); });
}

void TextureCache::waitForAllStreamWorkers(bool clearQueue) {
    (void)clearQueue;
    for (;;) {
        {
            std::lock_guard lock(streamQueueMutex_);
            if (busyStreamWorkers_ <= 0) {
                return;
            }
        }
        sleepMilliseconds(1);
    }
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
    evictionLockCount_++;
}

void TextureCache::unlockEvictions() {
    std::lock_guard lock(slotTableMutex_);
    if (--evictionLockCount_ == 0) {
        textureSlotTable_.evictedTextures().clear();
    }
}

void TextureCache::setReplacementCacheLimit(uint64_t bytes) {
    std::lock_guard lock(slotTableMutex_);
    replacementCacheLimit_ = bytes;
}

uint64_t TextureCache::averageStreamLoadTime() {
    std::lock_guard lock(streamStatsMutex_);
    return streamLoadTimeTotal_ == 0 ? 0 : streamLoadTimeTotal_ / streamLoadCount_;
}

void TextureCache::uploadThread() {
    setCurrentThreadDescription("RO64 Texture");
    Batch batch;
    while (uploadThreadRunning_) {
        takeBatch(batch);
        if (batch.loads.empty() && batch.finalBarriers.empty()) {
            continue;
        }
        const size_t taken = batch.loads.size();
        createGameTextures(batch);
        recordCopies(batch);
        recordDecodes(batch);
        replacementUploadResources_.clear();
        publish(batch);
        {
            std::lock_guard lock(uploadQueueMutex_);
            uploadQueue_.erase(uploadQueue_.begin(), uploadQueue_.begin() + ptrdiff_t(taken));
        }
        uploadQueueFinished_.notify_all();
    }
}

void TextureCache::takeBatch(Batch& batch) {
    batch.clear();
    std::unique_lock lock(uploadQueueMutex_);
    uploadQueueChanged_.wait(lock, [this] { return !uploadThreadRunning_ || !uploadQueue_.empty(); });
    for (const TmemUpload& upload : uploadQueue_) {
        batch.loads.push_back({upload, nullptr, nullptr, 0});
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
        desc.width = std::max<uint32_t>(uint32_t(upload.bytes.size()), 1);
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = rhi::RenderFormat::R8_UINT;
        texture->tmemTexture = copyWorker_->device->createTexture(desc);
        bool created = usable(texture->tmemTexture) && (upload.bytes.empty() || usable(uploadBuffers_[i]));
        if (created && upload.decodeTMEM) {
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
            void* mapped = uploadBuffers_[i]->map();
            std::memcpy(mapped, upload.bytes.data(), upload.bytes.size());
            uploadBuffers_[i]->unmap();
        }
        batch.copyBarriers.push_back({texture->tmemTexture.get(), rhi::RenderTextureLayout::COPY_DEST});
        if (load.cpuPixels != nullptr) {
            decodeIntoBuffer(upload, *texture, *load.cpuPixels, load.cpuPitch);
            batch.copyBarriers.push_back({texture->texture.get(), rhi::RenderTextureLayout::COPY_DEST});
        }
        load.texture = std::move(texture);
    }
}

void TextureCache::recordCopies(Batch& batch) {
    rhi::RenderCommandList* list = copyWorker_->commandList.get();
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
        batch.firstBarriers.push_back({texture.tmemTexture.get(), rhi::RenderTextureLayout::SHADER_READ});
        if (texture.decodeTMEM && load.cpuPixels == nullptr) {
            TextureDecodeDescriptorSet& set = *decodeDescriptorSets_[i];
            set.set->setTexture(TextureDecodeDescriptorSet::kTmemRange, texture.tmemTexture.get(),
                                rhi::RenderTextureLayout::SHADER_READ);
            set.set->setTexture(TextureDecodeDescriptorSet::kOutputRange, texture.texture.get(),
                                rhi::RenderTextureLayout::GENERAL);
            batch.firstBarriers.push_back({texture.texture.get(), rhi::RenderTextureLayout::GENERAL});
        }
    }
    list->end();
    const rhi::RenderCommandList* lists[] = {list};
    rhi::RenderCommandSemaphore* signal[] = {copyToDirectSemaphore_.get()};
    copyWorker_->commandQueue->executeCommandLists(lists, 1, nullptr, 0, signal, 1, nullptr);
}

void TextureCache::recordDecodes(Batch& batch) {
    rhi::RenderCommandList* list = directWorker_->commandList.get();
    list->begin();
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
    directWorker_->wait();
}

void TextureCache::publish(Batch& batch) {
    std::lock_guard lock(slotTableMutex_);
    for (Batch::Load& load : batch.loads) {
        if (load.texture != nullptr) {
            textureSlotTable_.addTexture(load.upload.hash, load.upload.creationFrame,
                                         std::move(load.texture));
        }
    }
}

} // namespace RO64
