// A present queue on the null backend with a swap chain that fails on request, and a workload side that
// can hold the present thread: the queue's behaviour without pixels.
#pragma once

#include "renderer/present/offscreen_swap_chain.h"
#include "renderer/present/present_queue.h"
#include "rhi/null/null_interface.h"

#include <condition_variable>
#include <mutex>

namespace RO64::test {

class FailingSwapChain : public OffscreenSwapChain {
public:
    using OffscreenSwapChain::OffscreenSwapChain;
    bool acquireTexture(rhi::RenderCommandSemaphore* semaphore, uint32_t* index) override {
        if (failAcquires > 0) {
            --failAcquires;
            return false;
        }
        return OffscreenSwapChain::acquireTexture(semaphore, index);
    }
    std::atomic<int> failAcquires{0};
};

// Holds the present thread in its wait for the workload while the gate is closed.
class GatedWorkload : public WorkloadSync {
public:
    void waitForWorkloadId(uint64_t) override {
        std::unique_lock lock(mutex);
        ++waiting;
        condition.notify_all();
        condition.wait(lock, [this] { return open; });
    }
    void setOpen(bool value) {
        {
            std::lock_guard lock(mutex);
            open = value;
        }
        condition.notify_all();
    }
    void waitUntilWaiting(int count) {
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return waiting >= count; });
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool open = true;
    int waiting = 0;
};

// A window whose display rate the test sets; it reports a move when the test says it moved.
class MovingWindow : public PresentWindow {
public:
    void detectRefreshRate() override {
        ++detections;
        rate = outputRate.load();
    }
    uint32_t refreshRate() const override { return rate; }
    bool detectWindowMoved() override { return moved.exchange(false); }

    std::atomic<uint32_t> outputRate{60};
    std::atomic<bool> moved{false};
    std::atomic<int> detections{0};

private:
    std::atomic<uint32_t> rate{0};
};

struct QueueHarness {
    QueueHarness() {
        renderInterface = rhi::createNullInterface();
        device = renderInterface->createDevice();
        worker = std::make_unique<RenderWorker>(device.get(), "Present Graphics",
                                                rhi::RenderCommandListType::DIRECT);
        shaders = std::make_unique<BuiltinShaderSet>(false);
        shaders->setup(device.get(), rhi::RenderFormat::B8G8R8A8_UNORM);
        swapChain =
            std::make_unique<FailingSwapChain>(device.get(), 64, 48, rhi::RenderFormat::B8G8R8A8_UNORM);
    }
    ~QueueHarness() { queue.reset(); }

    void start() {
        queue = std::make_unique<PresentQueue>();
        PresentQueue::Context context;
        context.device = device.get();
        context.swapChain = swapChain.get();
        context.presentWorker = worker.get();
        context.workload = &workload;
        context.sharedResources = &shared;
        context.shaderSet = shaders.get();
        context.window = &window;
        queue->start(context);
    }

    // A visible 16-bit VI update of a small framebuffer; returns its present id.
    uint64_t submit(uint32_t address = 0x1000, bool workloadPresent = false) {
        PresentQueue::Entry& entry = queue->writeEntry();
        entry.vi = VI{};
        entry.vi.status = 0x3012;
        entry.vi.origin = address + 32;
        entry.vi.width = 16;
        entry.vi.hStart = 0x006C02EC;
        entry.vi.vStart = 0x00000010; // 16 half-lines: 8 lines, shown as 12
        entry.vi.xScale = 0x400;
        entry.vi.yScale = 0x400;
        entry.ramImage.assign(16 * 12 * 2, 0x7F);
        entry.workloadPresent = workloadPresent;
        entry.presentId = ++lastId;
        queue->advanceWriteCursor();
        return lastId;
    }

    void setRates(RefreshRateMode mode, uint32_t target, uint32_t vi) {
        SharedLock lock(shared);
        shared.configuration.refreshRate = mode;
        shared.targetRefreshRate = target;
        shared.viOriginalRate = vi;
    }

    std::unique_ptr<rhi::RenderInterface> renderInterface;
    std::unique_ptr<rhi::RenderDevice> device;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<BuiltinShaderSet> shaders;
    std::unique_ptr<FailingSwapChain> swapChain;
    SharedQueueResources shared;
    GatedWorkload workload;
    MovingWindow window;
    std::unique_ptr<PresentQueue> queue;
    uint64_t lastId = 0;
};

} // namespace RO64::test
