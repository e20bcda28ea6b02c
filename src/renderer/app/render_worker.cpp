/*
 * Records, submits and waits for GPU work, and fills GPU buffers from CPU arrays on a second
 * thread. For one batch, submit sizes the buffers and wakes the thread, the recording calls then
 * put barriers and copies into the worker's open list, and wait must return before that list
 * executes, since its copies read what the thread writes. The pending list and the workPending
 * flag are what the two threads share.
 */
#include "renderer/app/render_worker.h"

#include "renderer/app/timer.h"

#include "platform/thread_name.h"

#include <cstring>

namespace RO64 {

RenderWorker::RenderWorker(rhi::RenderDevice* device, std::string name,
                           rhi::RenderCommandListType commandListType)
    : device(device), name(std::move(name)), commandListType(commandListType) {
    commandQueue = device->createCommandQueue(commandListType);
    commandList = commandQueue->createCommandList();
    commandFence = device->createCommandFence();
}

RenderWorker::~RenderWorker() {
    // The fence and list go before the queue they were used with.
    commandFence.reset();
    commandList.reset();
    commandQueue.reset();
}

void RenderWorker::execute() {
    const rhi::RenderCommandList* list = commandList.get();
    commandQueue->executeCommandLists(&list, 1, nullptr, 0, nullptr, 0, commandFence.get());
}

void RenderWorker::wait() {
    const int64_t start = Timer::current();
    commandQueue->waitForCommandFence(commandFence.get());
    // The division by 1000 turns the timer's difference into the microseconds that the total is
    // kept in.
    waited_ += (Timer::current() - start) / 1000;
}

RenderWorkerExecution::RenderWorkerExecution(RenderWorker* worker) : worker(worker) {
    worker->commandList->begin();
}

RenderWorkerExecution::~RenderWorkerExecution() {
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

BufferUploader::BufferUploader(rhi::RenderDevice* device) : device(device) {
    // Set before the thread starts, since the loop would end at once if it read false.
    running = true;
    thread = std::thread([this] { threadLoop(); });
}

BufferUploader::~BufferUploader() {
    {
        // Taking the mutex orders the flag with the thread's wait, so the wake-up cannot be missed.
        std::lock_guard lock(workMutex);
        running.exchange(false);
    }
    workCondition.notify_all();
    // A thread cannot join itself, so the join is skipped if the destructor runs on the uploader
    // thread.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
        thread.join();
    }
}

uint64_t BufferUploader::allocationSize(uint64_t requiredBytes) {
    // For 100 bytes, 150 is raised to 256; for 1000 bytes, 1500 is rounded up to 1536.
    const uint64_t grown = std::max<uint64_t>(256, requiredBytes * 3 / 2);
    return (grown + 255) & ~uint64_t(255);
}

void BufferUploader::threadLoop() {
    platform::set_current_thread_name("RO64 Buffer");
    while (running) {
        std::unique_lock lock(workMutex);
        // The predicate is tested before sleeping, so work submitted before the thread got here is
        // not missed. The work mutex then stays held through the copy, which makes a further
        // submit block until this batch is done.
        workCondition.wait(lock, [this] { return !running || workPending; });
        // On shutdown a batch not yet started is dropped, but the flag below is still cleared so
        // that a waiter returns.
        if (running) {
            for (const Upload& upload : pending) {
                if (!upload.isActive()) {
                    continue;
                }
                rhi::RenderBuffer* buffer = upload.destination->uploadBuffer.get();
                auto* mapped = static_cast<uint8_t*>(buffer->map(0, nullptr));
                // Source and destination use the same byte offset, so the source must point at
                // element 0 of the array, not at the first changed element.
                const uint64_t first = upload.begin * upload.stride;
                const uint64_t last = upload.end * upload.stride;
                if (mapped != nullptr) {
                    std::memcpy(mapped + first, static_cast<const uint8_t*>(upload.source) + first,
                                last - first);
                }
                const rhi::RenderRange written{first, last};
                buffer->unmap(0, &written);
            }
        }
        {
            std::lock_guard done(doneMutex);
            workPending = false;
        }
        doneCondition.notify_all();
    }
}

void BufferUploader::submit(RenderWorker* /*worker*/, const std::vector<Upload>& uploads) {
    {
        std::lock_guard lock(workMutex);
        // Submitting the pending list itself skips the copy onto itself.
        if (&uploads != &pending) {
            pending = uploads;
        }
        // Buffers are replaced under the work mutex, so the uploader thread cannot be mapping one
        // meanwhile.
        prepareBuffers(pending);
        std::lock_guard done(doneMutex);
        // The flag changes only with both mutexes held, so holding either is enough to read it.
        // Both threads take the work mutex first, then the done mutex; the reverse order could
        // deadlock.
        workPending = true;
    }
    workCondition.notify_all();
}

void BufferUploader::prepareBuffers(std::vector<Upload>& uploads) {
    for (Upload& upload : uploads) {
        BufferPair& pair = *upload.destination;
        const uint64_t required = upload.end * upload.stride;
        // Even an inactive upload gets buffers if its destination has none, so there is something
        // to bind; otherwise it leaves the pair alone.
        if (pair.defaultBuffer != nullptr && (!upload.isActive() || pair.allocatedSize >= required)) {
            continue;
        }
        // The views refer to the old default buffer, so they go before it is replaced.
        pair.formattedViews.clear();
        pair.allocatedSize = allocationSize(required);
        pair.uploadBuffer = device->createBuffer(
            rhi::RenderBufferDesc::Make(pair.allocatedSize, rhi::RenderHeapType::UPLOAD));
        pair.defaultBuffer = device->createBuffer(rhi::RenderBufferDesc::Make(
            pair.allocatedSize, rhi::RenderHeapType::DEFAULT, upload.bufferFlags));
        for (rhi::RenderFormat format : upload.formats) {
            pair.formattedViews.push_back(pair.defaultBuffer->createBufferFormattedView(format));
        }
        // The new buffers hold none of the earlier elements, so the whole range is uploaded. With
        // begin 90, end 100 and stride 16, a pair too small for 1600 bytes grows to 2560 and
        // receives all 1600, not just the last 160. The recorded copy reads the same changed
        // begin.
        upload.begin = 0;
    }
}

// The recording operations read the pending list without the work mutex: only the submitting thread,
// which is also the recording thread, writes it, and the uploader thread only reads it.
void BufferUploader::recordBarriers(RenderWorker* worker, rhi::RenderBarrierStages stages,
                                    rhi::RenderBufferAccess access) {
    // Keeps its capacity between calls, so recording does not allocate each time.
    thread_local std::vector<rhi::RenderBufferBarrier> barriers;
    barriers.clear();
    for (const Upload& upload : pending) {
        if (upload.isActive()) {
            barriers.push_back({upload.destination->defaultBuffer.get(), access});
        }
    }
    if (!barriers.empty()) {
        worker->commandList->barriers(stages, barriers.data(), static_cast<uint32_t>(barriers.size()),
                                      nullptr, 0);
    }
}

void BufferUploader::commandListBeforeBarriers(RenderWorker* worker) {
    recordBarriers(worker, rhi::RenderBarrierStages::COPY, rhi::RenderBufferAccess::WRITE);
}

void BufferUploader::commandListCopyBuffers(RenderWorker* worker) {
    for (const Upload& upload : pending) {
        if (!upload.isActive()) {
            continue;
        }
        const uint64_t offset = upload.begin * upload.stride;
        worker->commandList->copyBufferRegion(upload.destination->defaultBuffer->at(offset),
                                              upload.destination->uploadBuffer->at(offset),
                                              (upload.end - upload.begin) * upload.stride);
    }
}

void BufferUploader::commandListAfterBarriers(RenderWorker* worker) {
    recordBarriers(worker,
                   rhi::RenderBarrierStages::GRAPHICS | rhi::RenderBarrierStages::COMPUTE |
                       rhi::RenderBarrierStages::COPY,
                   rhi::RenderBufferAccess::READ);
}

void BufferUploader::wait() {
    std::unique_lock lock(doneMutex);
    // Returns at once when nothing is pending.
    doneCondition.wait(lock, [this] { return !workPending; });
}

} // namespace RO64
