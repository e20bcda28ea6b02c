// Render workers and buffer uploaders: the two building blocks of every GPU-side part of the renderer.
//
// A `RenderWorker` is a named command queue with one command list and one fence: record, submit, wait.
// Workers are not thread-safe; one thread records and executes a worker at a time.
//
// A `BufferUploader` streams ranges of CPU arrays into GPU buffers. The caller hands it a list of uploads
// (`submit`); buffers that are too small are replaced on the caller's thread (they only grow, to 1.5 times
// the need rounded up to 256 bytes), then the uploader's "RO64 Buffer" thread copies the new bytes into the
// mapped upload buffers while the caller records, into its worker's open command list, the before-barriers
// of all its uploaders, then their copies, then their after-barriers; finally it waits on every uploader
// before it executes the list. An upload is active when its source is set and begin < end; only active
// uploads are copied, barriered and recorded.
#pragma once

#include "rhi/render_interface.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RO64 {

class RenderWorker {
public:
    RenderWorker(rhi::RenderDevice* device, std::string name, rhi::RenderCommandListType commandListType);
    ~RenderWorker();
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    void execute();
    void wait();
    // Time spent in `wait` so far, in microseconds (read by the thread that uses the worker).
    int64_t waitedMicroseconds() const { return waited_; }

    rhi::RenderDevice* device;
    std::string name;
    rhi::RenderCommandListType commandListType;
    std::unique_ptr<rhi::RenderCommandQueue> commandQueue;
    std::unique_ptr<rhi::RenderCommandList> commandList;
    std::unique_ptr<rhi::RenderCommandFence> commandFence;

private:
    int64_t waited_ = 0;
};

// Begins the worker's command list; at the end of the scope ends it, executes it and waits for it.
class RenderWorkerExecution {
public:
    explicit RenderWorkerExecution(RenderWorker* worker);
    ~RenderWorkerExecution();
    RenderWorkerExecution(const RenderWorkerExecution&) = delete;
    RenderWorkerExecution& operator=(const RenderWorkerExecution&) = delete;

    RenderWorker* worker;
};

class BufferUploader {
public:
    // Owned by the caller, filled by the uploader.
    struct BufferPair {
        std::unique_ptr<rhi::RenderBuffer> uploadBuffer;
        std::unique_ptr<rhi::RenderBuffer> defaultBuffer;
        std::vector<std::unique_ptr<rhi::RenderBufferFormattedView>> formattedViews;
        uint64_t allocatedSize = 0;
    };

    struct Upload {
        const void* source = nullptr;
        uint64_t begin = 0;
        uint64_t end = 0; // also the number of elements the destination must hold
        uint64_t stride = 0;
        rhi::RenderBufferFlags bufferFlags = rhi::RenderBufferFlags::NONE;
        std::vector<rhi::RenderFormat> formats;
        BufferPair* destination = nullptr;

        bool isActive() const { return source != nullptr && begin < end; }
    };

    explicit BufferUploader(rhi::RenderDevice* device);
    ~BufferUploader();
    BufferUploader(const BufferUploader&) = delete;
    BufferUploader& operator=(const BufferUploader&) = delete;

    void submit(RenderWorker* worker, const std::vector<Upload>& uploads);
    void wait();
    void commandListBeforeBarriers(RenderWorker* worker);
    void commandListCopyBuffers(RenderWorker* worker);
    void commandListAfterBarriers(RenderWorker* worker);

    // The size a destination is given for `requiredBytes`: 1.5 times, at least 256, a multiple of 256.
    static uint64_t allocationSize(uint64_t requiredBytes);

private:
    void threadLoop();
    void prepareBuffers(std::vector<Upload>& uploads);
    void recordBarriers(RenderWorker* worker, rhi::RenderBarrierStages stages,
                        rhi::RenderBufferAccess access);

    std::thread thread;
    std::atomic<bool> running{false};
    bool workPending = false;
    std::mutex workMutex;
    std::mutex doneMutex;
    std::condition_variable workCondition;
    std::condition_variable doneCondition;
    rhi::RenderDevice* device;
    std::vector<Upload> pending;
};

// The three uploaders a drawing object hands a frame's draw data to, each with its own "RO64 Buffer"
// thread so that the three kinds copy at once: the per-vertex and per-call arrays, the 64-byte matrices,
// and the GPU tile records. One uploader may serve several kinds; null: the object makes its own.
struct DrawUploaders {
    BufferUploader* drawData = nullptr;
    BufferUploader* matrices = nullptr;
    BufferUploader* tiles = nullptr;

    // Each uploader once, in the order above.
    std::vector<BufferUploader*> distinct() const {
        std::vector<BufferUploader*> list;
        for (BufferUploader* u : {drawData, matrices, tiles}) {
            if (u != nullptr && std::find(list.begin(), list.end(), u) == list.end()) {
                list.push_back(u);
            }
        }
        return list;
    }
};

} // namespace RO64
