// The GPU time of recorded work, from two timestamps of a query pool written around it.
//
// `begin` resets both queries and writes the first at the start of the work, `end` writes the second
// after it, in the same list or a later one on the same queue. Once the caller has waited for the fence
// of the list that wrote the second, `read` takes both back: the work is complete, so reading never
// waits for the device. Each reading adds to running totals, which the one who reports the time
// differences around the work it measures. A device without usable timestamps gives an empty pool, or
// one whose timestamps all read zero: then nothing is recorded or read (after that first reading), and it
// is said on standard error.
//
// Used by one thread, the one that records and waits for the work.
#pragma once

#include <cstdint>
#include <memory>

#include "rhi/render_interface.h"

namespace RO64 {

class GPUTimestamps {
public:
    explicit GPUTimestamps(rhi::RenderDevice* device);
    // Over a pool of the caller's (at least two queries to measure anything).
    explicit GPUTimestamps(std::unique_ptr<rhi::RenderQueryPool> pool);

    bool available() const { return pool_ != nullptr && pool_->getCount() >= 2; }
    // Outside any pass: nothing runs in between that the time should leave out.
    void begin(rhi::RenderCommandList* list);
    void end(rhi::RenderCommandList* list);
    // After the fence of the list `end` recorded into. Nothing when `begin` and `end` were not both
    // recorded since the last read.
    void read();

    struct Totals {
        uint64_t nanoseconds = 0;
        uint64_t measurements = 0;
    };
    const Totals& totals() const { return totals_; }

private:
    std::unique_ptr<rhi::RenderQueryPool> pool_;
    bool begun_ = false;
    bool ended_ = false;
    Totals totals_;
};

} // namespace RO64
