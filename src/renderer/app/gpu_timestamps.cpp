#include "renderer/app/gpu_timestamps.h"

#include <atomic>
#include <cstdio>
#include <utility>

namespace RO64 {

GPUTimestamps::GPUTimestamps(rhi::RenderDevice* device)
    : GPUTimestamps(device != nullptr ? device->createQueryPool(2) : nullptr) {}

GPUTimestamps::GPUTimestamps(std::unique_ptr<rhi::RenderQueryPool> pool) : pool_(std::move(pool)) {
    if (!available()) {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true)) {
            std::fprintf(stderr,
                         "[RO64] No GPU timestamps on this device: \"Renderer (GPU)\" is not measured\n");
        }
    }
}

void GPUTimestamps::begin(rhi::RenderCommandList* list) {
    if (!available()) {
        return;
    }
    list->resetQueryPool(pool_.get(), 0, 2);
    list->writeTimestamp(pool_.get(), 0);
    begun_ = true;
    ended_ = false;
}

void GPUTimestamps::end(rhi::RenderCommandList* list) {
    if (!begun_) {
        return;
    }
    list->writeTimestamp(pool_.get(), 1);
    ended_ = true;
}

void GPUTimestamps::read() {
    if (!begun_ || !ended_) {
        return;
    }
    begun_ = ended_ = false;
    pool_->queryResults();
    const uint64_t* results = pool_->getResults();
    // Two zeros were never written: the device keeps the pool but measures nothing (OpenGL here).
    if (results[0] == 0 && results[1] == 0) {
        std::fputs("[RO64] No GPU timestamps on this device: \"Renderer (GPU)\" is not measured\n", stderr);
        pool_.reset();
        return;
    }
    // A counter that wrapped between the two (it may keep fewer than 64 bits) gives no time.
    if (results[1] < results[0]) {
        return;
    }
    totals_.nanoseconds += results[1] - results[0];
    totals_.measurements++;
}

} // namespace RO64
