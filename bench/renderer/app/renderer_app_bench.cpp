// Renderer application figures, each against a reference measured in the same run:
//   - console-memory word reversal (reading framebuffer rows by byte address) against memcpy of the
//     same bytes, aligned and from an odd address;
//   - the CPU side of a framebuffer decode (comparison with the last upload and the staging copy)
//     against memcpy of the same bytes;
//   - the present thread's own CPU time per presented frame (null backend: the queue's work, not a
//     driver's);
//   - pacing of frame sequences at a 120 Hz target: the spread of the intervals between presents.
#include "renderer/app/render_worker.h"
#include "renderer/framebuffer/console_memory.h"
#include "renderer/framebuffer/framebuffer_change.h"
#include "renderer/present/offscreen_swap_chain.h"
#include "renderer/present/present_queue.h"
#include "rhi/null/null_interface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <numeric>
#include <vector>

using namespace RO64;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps the shortest of the runs, as other work on the machine can only lengthen one. With zero
// repeats the starting value of 1e9 seconds would come back.
template <typename F> double bestSeconds(int repeats, F&& work) {
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Times equal byte counts, so each printed ratio is a plain quotient of times. If memcpy takes 1
// ms and a read 2 ms, the lines show 8.39 GB/s and 4.19 GB/s (0.50x): below 1 means slower than
// memcpy.
void bandwidth() {
    constexpr uint64_t bytes = 8u << 20;
    // The 64 spare bytes make room for the shifted runs: the read from address 6 ends 6 bytes past
    // the 8 MiB, the write to address 2 ends 2 bytes past it.
    std::vector<uint8_t> rdram(bytes + 64), out(bytes + 64), copy(bytes + 64);
    for (size_t i = 0; i < rdram.size(); ++i) {
        rdram[i] = uint8_t(i * 31);
    }
    const ConsoleMemory memory{rdram.data(), rdram.size()};
    const double memcpyTime = bestSeconds(20, [&] { std::memcpy(copy.data(), rdram.data(), bytes); });
    const double aligned = bestSeconds(20, [&] { readConsoleBytes(memory, 0, bytes, out.data()); });
    const double odd = bestSeconds(20, [&] { readConsoleBytes(memory, 6, bytes, out.data()); });
    // Goes last because it overwrites rdram, the source of the reads above. Its own source, copy,
    // was filled by the memcpy run.
    const double write = bestSeconds(20, [&] { writeConsoleBytes(memory, 2, copy.data(), bytes); });
    const double gb = double(bytes) / 1e9;
    std::printf("memcpy                        %8.2f GB/s\n", gb / memcpyTime);
    std::printf("console read, aligned         %8.2f GB/s  (%.2fx memcpy)\n", gb / aligned,
                memcpyTime / aligned);
    std::printf("console read, odd address     %8.2f GB/s  (%.2fx memcpy)\n", gb / odd, memcpyTime / odd);
    std::printf("console write, odd address    %8.2f GB/s  (%.2fx memcpy)\n", gb / write, memcpyTime / write);
}

struct NullSetup {
    NullSetup() {
        renderInterface = rhi::createNullInterface();
        device = renderInterface->createDevice();
        worker = std::make_unique<RenderWorker>(device.get(), "Bench", rhi::RenderCommandListType::DIRECT);
        shaders = std::make_unique<BuiltinShaderSet>(false);
        shaders->setup(device.get(), rhi::RenderFormat::R8G8B8A8_UNORM);
    }
    // Declaration order matters: members are destroyed in reverse, so the shaders and the worker
    // go before the device they were made with, and the device before its interface.
    std::unique_ptr<rhi::RenderInterface> renderInterface;
    std::unique_ptr<rhi::RenderDevice> device;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<BuiltinShaderSet> shaders;
};

void decode() {
    NullSetup s;
    constexpr uint32_t width = 640, rows = 480;
    std::vector<uint8_t> rdram(8u << 20), stream(width * rows * 2), copy(stream.size());
    const ConsoleMemory memory{rdram.data(), rdram.size()};
    FramebufferChangePool changes;
    BufferPool pool;
    // Declared after the pools, so it ends before they are destroyed.
    RenderWorkerExecution execution(s.worker.get());
    FramebufferChange* change = changes.use(s.worker.get(), ChangeType::Color, width, rows);
    uint32_t frame = 0;
    // Per call: read the rows out of console memory, then two decodes in one frame (the first uploads,
    // the second finds nothing changed). The reference copies the same bytes three times.
    pool.decode(s.worker.get(), *change, width, rows, 0, 2, 0, stream.data(), true, *s.shaders);
    const double decodeTime = bestSeconds(30, [&] {
        pool.reset();                                      // a new frame
        // The ^ 3 turns a console byte address into its place in word-reversed memory: frame 0
        // flips a bit at 0x100003, frame 1 at 0x100001. Without the flip, the first decode would
        // find the bytes of the last upload and have nothing to upload.
        rdram[(0x100000 + (frame++ % 1000) * 2) ^ 3] ^= 1; // the game changed one pixel
        readConsoleBytes(memory, 0x100000, stream.size(), stream.data());
        pool.decode(s.worker.get(), *change, width, rows, 0, 2, 0, stream.data(), false, *s.shaders);
        pool.decode(s.worker.get(), *change, width, rows, 0, 2, 0, stream.data(), false, *s.shaders);
    });
    // Three copies of 614,400 bytes stand for the one read and the two decodes.
    const double memcpyTime = bestSeconds(30, [&] {
        for (int i = 0; i < 3; ++i) {
            std::memcpy(copy.data(), rdram.data() + 0x100000 + i * 4, copy.size());
        }
    });
    std::printf("framebuffer decode 640x480x16  %7.1f us  (%.2fx memcpy bandwidth)\n", decodeTime * 1e6,
                memcpyTime / decodeTime);
}

// Records the present thread's CPU clock at each frame and the time of each present.
class TimedSwapChain : public OffscreenSwapChain {
public:
    using OffscreenSwapChain::OffscreenSwapChain;
    // Both clocks are read here because CLOCK_THREAD_CPUTIME_ID counts the calling thread only;
    // the bench's main thread could not sample it. They are read before the base class presents,
    // so the cost of a present falls into the interval that follows it.
    bool present(uint32_t index, rhi::RenderCommandSemaphore** s, uint32_t n) override {
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        std::lock_guard lock(mutex);
        cpuNs.push_back(cpu.tv_sec * 1000000000ll + cpu.tv_nsec);
        wallNs.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
        return OffscreenSwapChain::present(index, s, n);
    }
    // Held over both push_backs, so entry i of cpuNs and entry i of wallNs belong to the same
    // present.
    std::mutex mutex;
    std::vector<long long> cpuNs, wallNs;
};

struct QueueSetup : NullSetup {
    QueueSetup() {
        swapChain =
            std::make_unique<TimedSwapChain>(device.get(), 640, 480, rhi::RenderFormat::R8G8B8A8_UNORM);
        queue = std::make_unique<PresentQueue>();
        // The context holds plain pointers into this object and its base, so everything it names
        // must outlive the queue.
        PresentQueue::Context context;
        context.device = device.get();
        context.swapChain = swapChain.get();
        context.presentWorker = worker.get();
        context.sharedResources = &shared;
        context.shaderSet = shaders.get();
        queue->start(context);
    }
    // Ends the queue first, while the swap chain, shared resources, worker and shaders it points
    // to still exist.
    ~QueueSetup() { queue.reset(); }
    // Fills the entry completely before advanceWriteCursor hands it over. Ids start at 1 and rise
    // by one per call, and the returned id is what callers pass to waitForPresentId.
    uint64_t submit(uint32_t address) {
        PresentQueue::Entry& entry = queue->writeEntry();
        entry.vi = VI{};
        entry.vi.status = 0x3012;
        // One row of 320 two-byte pixels is 640 bytes, so the origin lies one row past the
        // address: 0x100000 gives 0x100280.
        entry.vi.origin = address + 640;
        entry.vi.width = 320;
        entry.vi.hStart = 0x006C02EC;
        entry.vi.vStart = 0x002501FF;
        entry.vi.xScale = 0x200;
        entry.vi.yScale = 0x400;
        entry.ramImage.assign(320 * 240 * 2, 0x55);
        entry.presentId = ++id;
        queue->advanceWriteCursor();
        return id;
    }
    std::unique_ptr<TimedSwapChain> swapChain;
    SharedQueueResources shared;
    std::unique_ptr<PresentQueue> queue;
    uint64_t id = 0;
};

// Waits for each submission, so entries never pile up. Differences between successive CPU clock
// samples leave out the time the thread sleeps. With 300 presents there are 299 differences; the
// median is sorted entry 149 and the p90 entry 269.
void presentCost() {
    QueueSetup q;
    for (int i = 0; i < 300; ++i) {
        q.queue->waitForPresentId(q.submit(0x100000));
    }
    q.queue->waitForIdle();
    std::vector<long long> deltas;
    for (size_t i = 1; i < q.swapChain->cpuNs.size(); ++i) {
        deltas.push_back(q.swapChain->cpuNs[i] - q.swapChain->cpuNs[i - 1]);
    }
    std::sort(deltas.begin(), deltas.end());
    std::printf(
        "present thread CPU per frame   median %6.1f us, p90 %6.1f us (RAM image path, null device)\n",
        deltas[deltas.size() / 2] / 1e3, deltas[deltas.size() * 9 / 10] / 1e3);
}

// Submits 240 sequences of two frames each and measures the time between presents. Different locks
// guard the shared state: targetMutex the framebuffer map, SharedLock the rates, presentSlotMutex
// the frame table.
void pacing() {
    QueueSetup q;
    RenderTarget shown(0x100000, TargetUsage::Color, {}, false);
    constexpr uint32_t frames = 2; // a 60 Hz game at a 120 Hz target: one extra frame per game frame
    {
        // The queue presents with this same worker, so the block closes the execution before
        // anything is submitted.
        RenderWorkerExecution execution(q.worker.get());
        shown.resize(q.worker.get(), 320, 240);
        q.shared.presentationTargets.push_back(
            std::make_unique<RenderTarget>(0, TargetUsage::Color, rhi::RenderMultisampling{}, false));
        q.shared.presentationTargets.back()->resize(q.worker.get(), 320, 240);
    }
    {
        std::lock_guard lock(q.shared.targetMutex);
        // The key is the address that the loop submits below.
        q.shared.framebuffers[0x100000] = {&shown, true};
    }
    {
        SharedLock lock(q.shared);
        q.shared.targetRefreshRate = 120;
        q.shared.viOriginalRate = 60;
    }
    for (int i = 0; i < 240; ++i) {
        {
            // The table is filled before the submit, so the present thread finds both frames
            // already marked as rendered. The waitForIdle below keeps the next reset from touching
            // a sequence still being presented.
            std::lock_guard lock(q.shared.presentSlotMutex);
            q.shared.tableInUse().reset(frames);
            q.shared.tableInUse().renderedCount = frames;
            q.shared.tableInUse().finished = true;
        }
        q.queue->waitForPresentId(q.submit(0x100000));
        q.queue->waitForIdle();
        // 7,834 us: a 60 Hz frame less the 8,333 us between the two presents of a sequence, and
        // less 500 us left for overhead. Submissions thus come roughly 16.7 ms apart.
        std::this_thread::sleep_for(std::chrono::microseconds(16667 - 8333 - 500));
    }
    std::vector<double> intervals;
    for (size_t i = 1; i < q.swapChain->wallNs.size(); ++i) {
        intervals.push_back((q.swapChain->wallNs[i] - q.swapChain->wallNs[i - 1]) / 1e6);
    }
    // Within a sequence the thread paces itself; between sequences the producer does. Count both.
    const double mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) / double(intervals.size());
    double var = 0.0;
    for (double v : intervals) {
        var += (v - mean) * (v - mean);
    }
    std::vector<double> paced;
    // Two presents per submission put the intervals inside a sequence at even indices and those
    // between sequences at odd ones. The step of 2 must follow `frames`; the ideal mean here is
    // 1000 / 120 = 8.333 ms.
    for (size_t i = 0; i < intervals.size(); i += 2) {
        paced.push_back(intervals[i]);
    }
    const double pacedMean = std::accumulate(paced.begin(), paced.end(), 0.0) / double(paced.size());
    double pacedVar = 0.0;
    for (double v : paced) {
        pacedVar += (v - pacedMean) * (v - pacedMean);
    }
    std::printf(
        "pacing at 120 Hz, paced frames mean %.3f ms, std dev %.3f ms (all presents: mean %.3f, std dev "
        "%.3f ms)\n",
        pacedMean, std::sqrt(pacedVar / double(paced.size())), mean,
        std::sqrt(var / double(intervals.size())));
}

} // namespace

int main() {
    bandwidth();
    decode();
    presentCost();
    pacing();
    return 0;
}
