// The vertex pass on the machine's Vulkan device (lavapipe here): 300k lit vertices over 1k world matrices,
// each with two lights and the ambient one, in alternating rounds of the same run:
//   - plain: two directional lights, no fog;
//   - fog and point lights: the same vertices fogged, their two lights point lights (so the pass also
//     reads each vertex's own position and takes it through its world matrix).
// Each round updates the pass's bindings, records its dispatch, submits it and waits for its fence; the
// inputs are uploaded once before the rounds. Target: fog and point lights cost at most 1.1x plain. On
// lavapipe the "GPU" is the machine's own cores running the compiled program.
// Run: build-release/bench/renderer/render/bench_vertex_pass [ROUNDS]   (default 15)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "best_of_rounds.h"
#include "renderer/app/render_worker.h"
#include "renderer/display_list/matrix_math.h"
#include "renderer/display_list/workload.h"
#include "renderer/draw/draw_buffers.h"
#include "renderer/draw/rsp_processor.h"
#include "vulkan_device.h"

using namespace RO64;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kVertices = 300000;
constexpr uint32_t kWorlds = 1000;

void fillWorkload(Workload& workload, bool fogAndPoints) {
    workload.begin(1);
    DrawData& dd = workload.drawData;
    for (uint32_t w = 1; w < kWorlds; w++) {
        dd.worldTransforms.push_back(
            multiply(rotationYMatrix(0.001f * float(w)),
                     translationMatrix({float(w % 100), float(w / 100), -300.0f, 1.0f})));
    }
    LightRecord first, second, ambient;
    first.color = {0.5f, 0.4f, 0.3f};
    second.color = {0.2f, 0.3f, 0.4f};
    ambient.color = {0.1f, 0.1f, 0.1f};
    if (fogAndPoints) {
        first.position = {20.0f, 40.0f, -250.0f};
        first.kc = 8;
        first.kl = 20;
        first.kq = 4;
        second.position = {-60.0f, 10.0f, -320.0f};
        second.kc = 16;
        second.kl = 2;
        second.kq = 40;
        dd.fogRecords.push_back({1280.0f, -512.0f});
    } else {
        first.position = {0.0f, 0.7f, 0.7f};
        second.position = {-0.6f, 0.0f, 0.8f};
    }
    dd.lightRecords = {first, second, ambient};
    dd.resizeVertices(kVertices);
    for (uint32_t v = 0; v < kVertices; v++) {
        dd.positions[v] = {float(v % 13), float(v % 5) - 2.0f, float(v % 3)};
        dd.clipPositions[v] = {float(v % 7) - 3.0f, float(v % 11) - 5.0f, float(v % 17), 20.0f};
        const int nx = int(v % 200) - 100, ny = 50, nz = -int(v % 90);
        dd.colors[v] = uint32_t(uint8_t(int8_t(nx))) | uint32_t(uint8_t(int8_t(ny))) << 8 |
                       uint32_t(uint8_t(int8_t(nz))) << 16 | 0xFFu << 24;
        dd.transformIndices[v] = uint16_t(uint64_t(v) * kWorlds / kVertices);
        dd.lightCounts[v] = 3;
        dd.fogIndices[v] = fogAndPoints ? 1 : 0;
    }
}

// One kind of vertex with its own buffers and pass.
struct Setup {
    Workload workload;
    DrawBuffers buffers;
    std::unique_ptr<RSPProcessor> pass;
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    const bench::VulkanDevice vulkan;
    rhi::RenderDevice* device = vulkan.device.get();
    if (device == nullptr) {
        return 1;
    }
    std::vector<double> times[2];
    {
        RenderWorker worker(device, "Vertex Pass Bench", rhi::RenderCommandListType::DIRECT);
        BufferUploader uploader(device);
        Setup setups[2];
        for (int k = 0; k < 2; k++) {
            Setup& s = setups[k];
            fillWorkload(s.workload, k == 1);
            s.pass = std::make_unique<RSPProcessor>(device);
            if (!s.pass->isValid()) {
                return 1;
            }
            s.buffers.beginWorkload();
            s.buffers.growBuffers(s.workload, &worker);
            s.buffers.updateCounts(s.workload);
            s.buffers.update(s.workload, &worker, uploader);
            worker.commandList->begin();
            uploader.commandListBeforeBarriers(&worker);
            uploader.commandListCopyBuffers(&worker);
            uploader.commandListAfterBarriers(&worker);
            worker.commandList->end();
            uploader.wait();
            worker.execute();
            worker.wait();
        }
        auto round = [&](Setup& s) {
            const auto start = Clock::now();
            for (OutputBuffer& o : s.buffers.outputs) {
                o.used = 0;
            }
            RSPProcessor::UpdateParams params;
            params.worker = &worker;
            params.workload = &s.workload;
            params.drawBuffers = &s.buffers;
            params.weights[0] = 1.0f;
            s.pass->updateDescriptorSets(params);
            worker.commandList->begin();
            s.pass->recordCommandList(&worker, s.buffers);
            worker.commandList->end();
            worker.execute();
            worker.wait();
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        // One untimed round each: the driver compiles the program.
        round(setups[0]);
        round(setups[1]);
        for (int r = 0; r < rounds; r++) {
            for (int k = 0; k < 2; k++) {
                times[k].push_back(round(setups[k]));
            }
        }
        std::printf("Vertex pass of %u lit vertices over %u worlds (%s), median of %d rounds:\n", kVertices,
                    kWorlds, device->getDescription().name.c_str(), rounds);
        std::printf("  two directional lights:               %8.3f ms\n", bench::median_of(times[0]) * 1e3);
        std::printf("  fog and two point lights:             %8.3f ms\n", bench::median_of(times[1]) * 1e3);
        std::printf("  with / without: %.2f (target <= 1.10)\n",
                    bench::median_of(times[1]) / bench::median_of(times[0]));
    }
    return 0;
}
