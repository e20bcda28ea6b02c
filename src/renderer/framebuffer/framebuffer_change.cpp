/*
 * Moves framebuffer pixels between console memory and the GPU in both directions.
 * BufferPool::decode uploads console bytes into a slot, has a compute pass compare them with the
 * slot before, and fills the pixel and mask textures of a FramebufferChange taken from the other
 * pool. BufferPool::queueReadback goes the other way: it encodes a render target into the last
 * used slot and copies the bytes to a readback buffer, which copyReadbackToRAM later stores in
 * console memory. Because both directions share the slots, a decode after a read-back is compared
 * with what the GPU last produced. Queued read-backs must have been executed and waited for before
 * they are read, in the order they were queued.
 */
#include "renderer/framebuffer/framebuffer_change.h"

#include "renderer/app/render_worker.h"
#include "renderer/app/vi.h"
#include "renderer/framebuffer/render_target.h"

#include <algorithm>
#include <cstring>

namespace RO64 {

namespace {

constexpr rhi::RenderBufferFlags kStorage =
    rhi::RenderBufferFlags::STORAGE | rhi::RenderBufferFlags::UNORDERED_ACCESS;

// Sizes 0 and 1 both count in whole bytes.
uint32_t pixelBytes(uint32_t siz) {
    return siz == 3 ? 4 : (siz == 2 ? 2 : 1);
}

// Pixels of `p` bytes (1, 2 or 4) whose bytes differ; equal runs of 64 bytes are skipped whole.
uint32_t countChangedPixels(const uint8_t* before, const uint8_t* after, uint64_t n, uint32_t p) {
    // The offset stays a multiple of 64 at the top of the loop, since 1, 2 and 4 divide 64. With
    // 100 bytes of 2-byte pixels, the first 64 are compared at once and the last 36 as 18 pixels.
    // A remainder shorter than one pixel is not counted.
    uint32_t count = 0;
    uint64_t offset = 0;
    while (offset + p <= n) {
        if (offset + 64 <= n && std::memcmp(before + offset, after + offset, 64) == 0) {
            offset += 64;
            continue;
        }
        const uint64_t blockEnd = std::min<uint64_t>(n, offset + 64);
        for (; offset + p <= blockEnd; offset += p) {
            count += std::memcmp(before + offset, after + offset, p) != 0 ? 1 : 0;
        }
    }
    return count;
}

void bufferBarrier(RenderWorker* worker, rhi::RenderBarrierStages stages, rhi::RenderBuffer* buffer,
                   rhi::RenderBufferAccess access) {
    const rhi::RenderBufferBarrier barrier{buffer, access};
    worker->commandList->barriers(stages, &barrier, 1, nullptr, 0);
}

} // namespace

// Frees the entries for reuse but keeps their textures and ids, so an id handed out earlier still
// resolves through get until its entry is given to someone else under the same id.
void FramebufferChangePool::reset() {
    for (auto& [id, change] : changes) {
        change->inUse = false;
    }
}

// Hands out a free entry of the same type and rounded size, or makes one. A reused entry keeps its
// old pixels and mask until a decode overwrites them. Returns null when the size is over the limit
// or a texture could not be made, so callers must check.
FramebufferChange* FramebufferChangePool::use(RenderWorker* worker, ChangeType type, uint32_t width,
                                              uint32_t height) {
    const uint32_t w = changeDimension(width);
    const uint32_t h = changeDimension(height);
    for (auto& [id, change] : changes) {
        if (!change->inUse && change->type == type && change->width == w && change->height == h) {
            change->inUse = true;
            return change.get();
        }
    }
    if (w > kMaxTargetDimension || h > kMaxTargetDimension) {
        return nullptr;
    }
    auto change = std::make_unique<FramebufferChange>();
    change->id = nextId++;
    change->type = type;
    change->width = w;
    change->height = h;
    change->inUse = true;
    rhi::RenderDevice* device = worker->device;
    const auto flags = rhi::RenderTextureFlags::STORAGE | rhi::RenderTextureFlags::UNORDERED_ACCESS;
    change->pixelTexture = device->createTexture(rhi::RenderTextureDesc::Texture2D(
        w, h, 1, type == ChangeType::Depth ? rhi::RenderFormat::R32_FLOAT : BuiltinShaderSet::kColorFormat,
        flags));
    change->maskTexture = device->createTexture(
        rhi::RenderTextureDesc::Texture2D(w, h, 1, BuiltinShaderSet::kChangeMaskFormat, flags));
    if (change->pixelTexture == nullptr || !change->pixelTexture->isValid() ||
        change->maskTexture == nullptr || !change->maskTexture->isValid()) {
        return nullptr;
    }
    // Two sets view the same two textures in different layouts: the draw set expects SHADER_READ,
    // the decode set GENERAL. BufferPool::decode switches to GENERAL before its dispatch and back
    // to SHADER_READ after it.
    change->drawSet = device->createDescriptorSet(BuiltinShaderSet::changeDrawSetDesc());
    change->drawSet->setTexture(0, change->pixelTexture.get(), rhi::RenderTextureLayout::SHADER_READ);
    change->drawSet->setTexture(1, change->maskTexture.get(), rhi::RenderTextureLayout::SHADER_READ);
    change->decodeSet = device->createDescriptorSet(BuiltinShaderSet::decodeOutputSetDesc());
    change->decodeSet->setTexture(0, change->pixelTexture.get(), rhi::RenderTextureLayout::GENERAL);
    change->decodeSet->setTexture(1, change->maskTexture.get(), rhi::RenderTextureLayout::GENERAL);
    // Taken before the move; the object stays in place on the heap, so the pointer holds for as
    // long as the pool keeps the entry.
    FramebufferChange* result = change.get();
    changes.emplace(result->id, std::move(change));
    return result;
}

FramebufferChange* FramebufferChangePool::get(uint64_t id) {
    auto it = changes.find(id);
    return it == changes.end() ? nullptr : it->second.get();
}

const FramebufferChange* FramebufferChangePool::get(uint64_t id) const {
    auto it = changes.find(id);
    return it == changes.end() ? nullptr : it->second.get();
}

void FramebufferChangePool::release(uint64_t id) {
    if (FramebufferChange* change = get(id)) {
        change->inUse = false;
    }
}

BufferPool::~BufferPool() = default;

// Brings the most recently filled slot to the front, so the next decode compares against the
// latest contents. With three slots used, slot 2 moves to index 0 and the count drops to 1; the
// others stay allocated for reuse. The host copy is dropped from use, which leaves the next count
// to the GPU.
void BufferPool::reset() {
    previousValid = false;
    if (slotsUsed >= 2) {
        std::swap(slots[0], slots[slotsUsed - 1]);
        slotsUsed = 1;
    }
    readbacksQueued = 0;
    readbacksRead = 0;
}

// The counter lives on the GPU, with an upload buffer that holds a constant zero to clear it and a
// readback buffer to fetch it. All three are made once and shared by the pool's decodes.
void BufferPool::ensureCounter(rhi::RenderDevice* device) {
    if (counterBuffer == nullptr) {
        counterBuffer =
            device->createBuffer(rhi::RenderBufferDesc::Make(4, rhi::RenderHeapType::DEFAULT, kStorage));
        counterReadback = device->createBuffer(rhi::RenderBufferDesc::Make(4, rhi::RenderHeapType::READBACK));
        counterZero = device->createBuffer(rhi::RenderBufferDesc::Make(4, rhi::RenderHeapType::UPLOAD));
        if (void* zero = counterZero->map()) {
            std::memset(zero, 0, 4);
            counterZero->unmap();
        }
    }
}

void BufferPool::ensureCapacity(rhi::RenderDevice* device, Slot& slot, uint64_t bytes) {
    // Word-sized, because the programs read and write whole words.
    const uint64_t size = std::max<uint64_t>(4, (bytes + 3) & ~uint64_t(3));
    if (slot.capacity >= size && slot.deviceBuffer != nullptr) {
        return;
    }
    // Both sets refer to the buffer about to be replaced, so they are dropped and made again by
    // their users. Growing does not carry the contents over, and the old buffer is released here,
    // so no recorded work may still need it.
    slot.decodeSet.reset();
    slot.encodeSet.reset();
    slot.deviceBuffer =
        device->createBuffer(rhi::RenderBufferDesc::Make(size, rhi::RenderHeapType::DEFAULT, kStorage));
    slot.stagingBuffer = device->createBuffer(rhi::RenderBufferDesc::Make(size, rhi::RenderHeapType::UPLOAD));
    slot.capacity = size;
}

// Returns how many pixels changed, 0 also when there was nothing to decode or the upload could not
// be mapped. The command list must be recording on entry. When the count has to come from the GPU,
// the list is submitted and begun again, so pipeline and set bindings made earlier by the caller
// no longer hold.
uint32_t BufferPool::decode(RenderWorker* worker, FramebufferChange& change, uint32_t width, uint32_t rows,
                            uint32_t rowStart, uint32_t siz, uint32_t fmt, const uint8_t* bytes, bool force,
                            const BuiltinShaderSet& shaderSet) {
    rhi::RenderDevice* device = worker->device;
    rhi::RenderCommandList* list = worker->commandList.get();
    ensureCounter(device);
    const uint64_t n = uint64_t(rows) * imageRowBytes(width, siz);
    if (n == 0) {
        return 0;
    }
    // A slot holds the framebuffer's bytes from its first row, as a read-back leaves them, so that the
    // next decode compares each pixel with its own: rows from `rowStart` go to their place, and the rows
    // above keep what the slot before held.
    const uint64_t skip = uint64_t(rowStart) * imageRowBytes(width, siz);

    bool cpuCounted = false;
    uint32_t cpuCount = 0;
    // The host copy stands for the last slot's contents only if that slot was filled from row 0 by
    // a decode and not encoded into since; queueReadback clears previousValid for that reason.
    // Identical bytes end here with no slot used and the change's textures untouched. Different
    // bytes still need the GPU pass for the mask, but counting them here avoids the wait at the
    // end.
    if (!force && skip == 0 && slotsUsed != 0 && previousValid && previousBytes.size() == n) {
        if (std::memcmp(previousBytes.data(), bytes, n) == 0) {
            return 0;
        }
        cpuCount = countChangedPixels(previousBytes.data(), bytes, n, pixelBytes(siz));
        cpuCounted = true;
    }
    previousBytes.assign(bytes, bytes + n);
    // A decode that starts lower down stores only its own rows in previousBytes, which do not line
    // up with a later decode from row 0.
    previousValid = skip == 0;
    change.rows = rows;

    const bool noPrevious = force || slotsUsed == 0;
    while (slots.size() <= slotsUsed) {
        slots.push_back(std::make_unique<Slot>());
    }
    Slot& current = *slots[slotsUsed];
    // Kept apart from `previous` because a forced decode compares with nothing yet still has to
    // copy the rows above `rowStart` from the slot before.
    Slot* before = slotsUsed != 0 ? slots[slotsUsed - 1].get() : nullptr;
    Slot* previous = noPrevious ? nullptr : before;
    ++slotsUsed;
    ensureCapacity(device, current, skip + n);
    if (current.decodeSet == nullptr) {
        current.decodeSet = device->createDescriptorSet(BuiltinShaderSet::decodeInputSetDesc());
    }
    // With nothing to compare, the slot itself fills the second binding so that it is not left
    // empty; the first push constant is then 0.
    Slot& compared = previous != nullptr ? *previous : current;
    current.decodeSet->setBuffer(0, current.deviceBuffer.get());
    current.decodeSet->setBuffer(1, compared.deviceBuffer.get());
    current.decodeSet->setBuffer(2, counterBuffer.get());

    void* mapped = current.stagingBuffer->map();
    if (mapped == nullptr) {
        return 0;
    }
    // The staging buffer uses the same offsets as the device buffer. With 640-byte rows and a
    // `rowStart` of 10, the bytes land at 6400, and only that range is reported as written.
    std::memcpy(static_cast<uint8_t*>(mapped) + skip, bytes, n);
    const rhi::RenderRange written{skip, skip + n};
    current.stagingBuffer->unmap(0, &written);

    if (!noPrevious) {
        // The changed-pixel counter starts from zero for this pass.
        bufferBarrier(worker, rhi::RenderBarrierStages::COPY, counterBuffer.get(),
                      rhi::RenderBufferAccess::WRITE);
        list->copyBufferRegion(counterBuffer->at(0), counterZero->at(0), 4);
    }
    if (skip != 0 && before != nullptr && before->deviceBuffer != nullptr) {
        bufferBarrier(worker, rhi::RenderBarrierStages::COPY, before->deviceBuffer.get(),
                      rhi::RenderBufferAccess::READ);
    }
    bufferBarrier(worker, rhi::RenderBarrierStages::COPY, current.deviceBuffer.get(),
                  rhi::RenderBufferAccess::WRITE);
    if (skip != 0 && before != nullptr && before->deviceBuffer != nullptr) {
        list->copyBufferRegion(current.deviceBuffer->at(0), before->deviceBuffer->at(0),
                               std::min(skip, before->capacity));
    }
    // Rounds the length up to whole words but stays inside the buffers: with `skip` 2 and `n` 1
    // the capacity is 4, so 2 bytes are copied rather than 4.
    list->copyBufferRegion(current.deviceBuffer->at(skip), current.stagingBuffer->at(skip),
                           std::min((n + 3) & ~uint64_t(3), current.capacity - skip));
    const rhi::RenderBufferBarrier readBarriers[] = {
        {current.deviceBuffer.get(), rhi::RenderBufferAccess::READ},
        {counterBuffer.get(), rhi::RenderBufferAccess::READ | rhi::RenderBufferAccess::WRITE}};
    const rhi::RenderTextureBarrier imageBarriers[] = {
        {change.pixelTexture.get(), rhi::RenderTextureLayout::GENERAL},
        {change.maskTexture.get(), rhi::RenderTextureLayout::GENERAL}};
    list->barriers(rhi::RenderBarrierStages::COMPUTE, readBarriers, 2, imageBarriers, 2);

    const ConsolePixelConstants constants{
        previous != nullptr ? 1u : 0u, rowStart, width, rows, fmt, siz, 0, 0, shaderSet.usesHDR ? 1u : 0u};
    const BuiltinPipeline& program =
        change.type == ChangeType::Depth ? shaderSet.ramDecodeDepth : shaderSet.ramDecode;
    list->setPipeline(program.pipeline.get());
    list->setComputePipelineLayout(program.layout.get());
    list->setComputeDescriptorSet(current.decodeSet.get(), 0);
    list->setComputeDescriptorSet(change.decodeSet.get(), 1);
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    // Rounds up so that a partly filled tile of 8 by 8 at the right or bottom edge gets its group:
    // 321 by 10 pixels give 41 by 2 groups.
    list->dispatch((width + 7) / 8, (rows + 7) / 8, 1);
    const rhi::RenderTextureBarrier readImages[] = {
        {change.pixelTexture.get(), rhi::RenderTextureLayout::SHADER_READ},
        {change.maskTexture.get(), rhi::RenderTextureLayout::SHADER_READ}};
    list->barriers(rhi::RenderBarrierStages::GRAPHICS | rhi::RenderBarrierStages::COMPUTE |
                       rhi::RenderBarrierStages::COPY,
                   nullptr, 0, readImages, 2);
    if (cpuCounted) {
        return cpuCount;
    }
    // With no comparison made, every pixel counts as changed.
    if (noPrevious) {
        return width * rows;
    }
    // Only the GPU knows how many pixels differ from the previous slot: wait for it.
    bufferBarrier(worker, rhi::RenderBarrierStages::COPY, counterBuffer.get(), rhi::RenderBufferAccess::READ);
    list->copyBufferRegion(counterReadback->at(0), counterBuffer->at(0), 4);
    // Submits all that has been recorded so far, not just this pass, then reopens the list so the
    // caller can go on recording.
    list->end();
    worker->execute();
    worker->wait();
    list->begin();
    uint32_t gpuCount = 0;
    if (const void* counted = counterReadback->map()) {
        std::memcpy(&gpuCount, counted, 4);
        counterReadback->unmap();
    }
    return gpuCount;
}

// Records the encoding of rows `rowStart` to `rowEnd` (exclusive) and their copy to a
// host-readable buffer; the bytes can be read only after the list has run. The encoded rows also
// stay in the last used slot, where the next decode finds them as its previous contents.
void BufferPool::queueReadback(RenderWorker* worker, RenderTarget& target, uint32_t width, uint32_t rowStart,
                               uint32_t rowEnd, uint32_t siz, uint32_t fmt, uint32_t ditherIndex,
                               uint32_t sequence, const BuiltinShaderSet& shaderSet) {
    previousValid = false;
    // An empty request takes no readback entry, so no readRows call should be spent on it.
    if (target.isEmpty() || rowEnd <= rowStart || siz == 0) {
        return;
    }
    rhi::RenderDevice* device = worker->device;
    rhi::RenderCommandList* list = worker->commandList.get();
    // Must come before getResolvedTexture is bound as the encoder's source below.
    target.resolveTarget(worker);
    const uint32_t rows = rowEnd - rowStart;
    const uint64_t rb = imageRowBytes(width, siz);
    // Measured from row 0, not from `rowStart`, since a slot holds the framebuffer from its first
    // row.
    const uint64_t n = uint64_t(rowEnd) * rb;
    if (slots.empty()) {
        slots.push_back(std::make_unique<Slot>());
        slotsUsed = 1;
    }
    if (slotsUsed == 0) {
        slotsUsed = 1;
    }
    Slot* slot = slots[slotsUsed - 1].get();
    if (slot->deviceBuffer != nullptr && slot->capacity < n) {
        // The slot's buffer may already be read by recorded work (this frame's decode): keep it, and move
        // on to a fresh slot that starts with its contents.
        Slot& old = *slot;
        // Growing the vector leaves `old` valid, because the slots themselves are held by pointer.
        if (slots.size() <= slotsUsed) {
            slots.push_back(std::make_unique<Slot>());
        }
        slot = slots[slotsUsed++].get();
        ensureCapacity(device, *slot, n);
        bufferBarrier(worker, rhi::RenderBarrierStages::COPY, old.deviceBuffer.get(),
                      rhi::RenderBufferAccess::READ);
        bufferBarrier(worker, rhi::RenderBarrierStages::COPY, slot->deviceBuffer.get(),
                      rhi::RenderBufferAccess::WRITE);
        list->copyBufferRegion(slot->deviceBuffer->at(0), old.deviceBuffer->at(0), old.capacity);
    }
    Slot& current = *slot;
    ensureCapacity(device, current, n);
    if (current.encodeSet == nullptr) {
        current.encodeSet = device->createDescriptorSet(BuiltinShaderSet::encodeOutputSetDesc());
        current.encodeSet->setBuffer(0, current.deviceBuffer.get());
    }
    if (readbacks.size() <= readbacksQueued) {
        readbacks.resize(readbacksQueued + 1);
    }
    ReadbackEntry& entry = readbacks[readbacksQueued++];
    // Sized like the slot, so a byte has the same offset in both buffers and readRows can find
    // rows by their number.
    if (entry.capacity < current.capacity) {
        entry.readbackBuffer = device->createBuffer(
            rhi::RenderBufferDesc::Make(current.capacity, rhi::RenderHeapType::READBACK));
        entry.capacity = current.capacity;
    }
    if (encodeSourceSet == nullptr) {
        encodeSourceSet = device->createDescriptorSet(BuiltinShaderSet::encodeSourceSetDesc());
    }
    encodeSourceSet->setTexture(0, target.getResolvedTexture(), rhi::RenderTextureLayout::SHADER_READ);

    const rhi::RenderBufferBarrier bufferWrite{
        current.deviceBuffer.get(), rhi::RenderBufferAccess::READ | rhi::RenderBufferAccess::WRITE};
    const rhi::RenderTextureBarrier sourceRead{target.getResolvedTexture(),
                                               rhi::RenderTextureLayout::SHADER_READ};
    list->barriers(rhi::RenderBarrierStages::COMPUTE, &bufferWrite, 1, &sourceRead, 1);
    const ConsolePixelConstants constants{
        0, rowStart, width, rows, fmt, siz, ditherIndex, sequence, shaderSet.usesHDR ? 1u : 0u};
    // A depth target keeps no resolved copy: multisampled, its samples are read as such.
    const bool multisampled =
        target.multisampling.sampleCount > 1 && target.getResolvedTexture() == target.texture.get();
    const BuiltinPipeline& encode = multisampled ? shaderSet.ramEncodeMS : shaderSet.ramEncode;
    list->setPipeline(encode.pipeline.get());
    list->setComputePipelineLayout(encode.layout.get());
    list->setComputeDescriptorSet(current.encodeSet.get(), 0);
    list->setComputeDescriptorSet(encodeSourceSet.get(), 1);
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    // The first word rounds down and the last rounds up, so rows that begin or end inside a word
    // are covered. Rows 10 to 20 of 640 bytes are words 1600 to 3200, and those 1600 words take 25
    // groups of 64.
    const uint64_t firstWord = (uint64_t(rowStart) * rb) / 4;
    const uint64_t lastWord = (n + 3) / 4;
    list->dispatch(uint32_t((lastWord - firstWord + 63) / 64), 1, 1);
    bufferBarrier(worker, rhi::RenderBarrierStages::COPY, current.deviceBuffer.get(),
                  rhi::RenderBufferAccess::READ);
    bufferBarrier(worker, rhi::RenderBarrierStages::COPY, entry.readbackBuffer.get(),
                  rhi::RenderBufferAccess::WRITE);
    list->copyBufferRegion(entry.readbackBuffer->at(firstWord * 4), current.deviceBuffer->at(firstWord * 4),
                           (lastWord - firstWord) * 4);
}

// Takes the oldest unread entry, so calls must follow the order of queueReadback and pass the same
// rows, width and size. The entry is used up even when the read then fails on capacity or mapping.
// The destination needs room for all the rows asked for.
bool BufferPool::readRows(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint32_t siz,
                          uint8_t* destination) {
    if (readbacksRead >= readbacksQueued || rowEnd <= rowStart) {
        return false;
    }
    ReadbackEntry& entry = readbacks[readbacksRead++];
    const uint64_t rb = imageRowBytes(width, siz);
    const uint64_t begin = uint64_t(rowStart) * rb;
    const uint64_t end = uint64_t(rowEnd) * rb;
    if (entry.readbackBuffer == nullptr || end > entry.capacity) {
        return false;
    }
    const rhi::RenderRange range{begin, end};
    const auto* mapped = static_cast<const uint8_t*>(entry.readbackBuffer->map(0, &range));
    if (mapped == nullptr) {
        return false;
    }
    std::memcpy(destination, mapped + begin, end - begin);
    entry.readbackBuffer->unmap(0, nullptr);
    return true;
}

// `address` is that of the framebuffer's first row; with 640-byte rows and a `rowStart` of 10,
// writing begins 6400 bytes after it. Returns the bytes stored, which is fewer than asked when the
// rows run past the end of memory, and 0 when no read-back could be read.
uint64_t copyReadbackToRAM(BufferPool& pool, const ConsoleMemory& memory, uint32_t address, uint32_t width,
                           uint32_t siz, uint32_t rowStart, uint32_t rowEnd) {
    if (rowEnd <= rowStart) {
        return 0;
    }
    const uint64_t rb = imageRowBytes(width, siz);
    // The rows pass through a host copy because writeConsoleBytes has to reorder them into the
    // console's word layout.
    std::vector<uint8_t> rows((rowEnd - rowStart) * rb);
    if (!pool.readRows(rowStart, rowEnd, width, siz, rows.data())) {
        return 0;
    }
    return writeConsoleBytes(memory, uint64_t(address) + rowStart * rb, rows.data(), rows.size());
}

} // namespace RO64
