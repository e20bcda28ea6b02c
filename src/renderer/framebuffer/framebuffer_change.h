// Framebuffer contents on their way between console memory and the GPU.
//
// Towards the GPU: framebuffer rows, read from console memory as the console's byte stream, are uploaded
// into a GPU buffer and decoded by a compute pass into a pixel texture and a mask texture (a
// `FramebufferChange`); `RenderTarget::copyFromChanges` then draws the changed pixels into the target.
// Towards console memory: a compute pass encodes a target's rows back into the byte stream, which is
// copied into a CPU-readable buffer; once the GPU has finished, `copyReadbackToRAM` writes the rows into
// console memory byte by byte at their absolute addresses, bounded by the memory's size.
//
// `BufferPool` keeps the GPU buffers of one framebuffer and the last uploaded bytes, so an unchanged
// upload costs a comparison and nothing else, and a changed one is counted without waiting for the GPU.
// Pools and changes are used by one thread at a time (their owner's).
#pragma once

#include "renderer/framebuffer/console_memory.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "rhi/render_interface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace RO64 {

class RenderWorker;
class RenderTarget;

enum class ChangeType : uint32_t { Color = 0, Depth = 1 };

struct FramebufferChange {
    uint64_t id = 0;
    ChangeType type = ChangeType::Color;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rows = 0; // rows the last decode wrote
    std::unique_ptr<rhi::RenderTexture> pixelTexture;
    std::unique_ptr<rhi::RenderTexture> maskTexture;
    std::unique_ptr<rhi::RenderDescriptorSet> drawSet;
    std::unique_ptr<rhi::RenderDescriptorSet> decodeSet;
    bool inUse = false;
};

// Rounds a change dimension up to a multiple of 32 (at least 32).
inline uint32_t changeDimension(uint32_t value) {
    return value == 0 ? 32 : ((value - 1) & ~31u) + 32;
}

class FramebufferChangePool {
public:
    void reset();
    // A free change of the same type and rounded size, or a new one. Null when its textures could not be
    // made.
    FramebufferChange* use(RenderWorker* worker, ChangeType type, uint32_t width, uint32_t height);
    FramebufferChange* get(uint64_t id);
    const FramebufferChange* get(uint64_t id) const;
    void release(uint64_t id);
    size_t size() const { return changes.size(); }
    // Frees every change's GPU objects (before the device goes).
    void clear() { changes.clear(); }

private:
    uint64_t nextId = 1;
    std::map<uint64_t, std::unique_ptr<FramebufferChange>> changes;
};

class BufferPool {
public:
    ~BufferPool();

    // Run before a framebuffer's first use in a frame.
    void reset();
    // Uploads `bytes` (rows × row bytes of the console's byte stream) and decodes them into `change`.
    // Returns the number of changed pixels; 0 when nothing changed. May end, execute and wait on the
    // worker's list and begin it again (to read the GPU's count), so the caller must own the worker.
    uint32_t decode(RenderWorker* worker, FramebufferChange& change, uint32_t width, uint32_t rows,
                    uint32_t rowStart, uint32_t siz, uint32_t fmt, const uint8_t* bytes, bool force,
                    const BuiltinShaderSet& shaderSet);
    // Records the encode of rows [rowStart, rowEnd) of the target and the copy into a readback buffer.
    void queueReadback(RenderWorker* worker, RenderTarget& target, uint32_t width, uint32_t rowStart,
                       uint32_t rowEnd, uint32_t siz, uint32_t fmt, uint32_t ditherIndex, uint32_t sequence,
                       const BuiltinShaderSet& shaderSet);
    // Copies rows from the next queued readback into `destination` (the console's byte stream). False
    // when no readback is queued or its buffer cannot be read.
    bool readRows(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint32_t siz, uint8_t* destination);

private:
    struct Slot {
        std::unique_ptr<rhi::RenderBuffer> deviceBuffer;
        std::unique_ptr<rhi::RenderBuffer> stagingBuffer;
        std::unique_ptr<rhi::RenderDescriptorSet> decodeSet;
        std::unique_ptr<rhi::RenderDescriptorSet> encodeSet;
        uint64_t capacity = 0;
    };
    struct ReadbackEntry {
        std::unique_ptr<rhi::RenderBuffer> readbackBuffer;
        uint64_t capacity = 0;
    };

    void ensureCounter(rhi::RenderDevice* device);
    static void ensureCapacity(rhi::RenderDevice* device, Slot& slot, uint64_t bytes);

    std::unique_ptr<rhi::RenderBuffer> counterBuffer;
    std::unique_ptr<rhi::RenderBuffer> counterReadback;
    std::unique_ptr<rhi::RenderBuffer> counterZero;
    std::unique_ptr<rhi::RenderTexture> sourceDummy;
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<ReadbackEntry> readbacks;
    std::unique_ptr<rhi::RenderDescriptorSet> encodeSourceSet;
    uint32_t slotsUsed = 0;
    std::vector<uint8_t> previousBytes;
    bool previousValid = false;
    uint32_t readbacksQueued = 0;
    uint32_t readbacksRead = 0;
};

// Writes rows [rowStart, rowEnd) of the next queued readback of `pool` into console memory, for a
// framebuffer at `address` of `width` pixels of size `siz`. Every byte goes to its own address (host
// offset address ^ 3); nothing outside console memory is written. Returns the bytes written.
uint64_t copyReadbackToRAM(BufferPool& pool, const ConsoleMemory& memory, uint32_t address, uint32_t width,
                           uint32_t siz, uint32_t rowStart, uint32_t rowEnd);

} // namespace RO64
