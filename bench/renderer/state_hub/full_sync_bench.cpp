// CPU cost of full sync for a recorded workload of 2,000 draw calls without render-to-RAM: tile
// validation, draw-call finalisation (shader descriptions and render flags) and the texture-memory load
// replay, on the calling thread; measured bare and with the inputs for drawing the workload again captured,
// as full sync does while the workload thread draws for presentation. The workload is recorded by the
// display-list interpreter from a display list of 1,000 fill rectangles and 1,000 copy-mode texture
// rectangles each after a texture load, so every draw call has its own state and the replay has 1,000 loads.
//
// Reference measured in the same run: hashing the same workload's draw-call array (XXH3 over its bytes),
// the least any pass over the calls costs.
//
// Target: a full sync of 2,000 draws at most 2 ms of CPU, either way.
// Run: build-release/bench/renderer/state_hub/bench_state_hub
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include <xxhash.h>

#include "renderer/display_list/display_list_interpreter.h"
#include "renderer/display_list/rdp.h"
#include "renderer/display_list/rsp.h"
#include "renderer/display_list/state_hub.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "renderer/state_hub/state_hub_device.h"
#include "renderer/state_hub/workload_inputs.h"
#include "rhi/null/null_interface.h"
#include "testgame/gfx.h"

using namespace RO64;

namespace {

constexpr uint32_t kMemory = 4u << 20;
constexpr uint32_t kList = 0x1000;
constexpr uint32_t kTexture = 0x100000;
constexpr uint32_t kDraws = 2000;

double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename F> double medianThreadSeconds(int repeats, F&& work) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const double start = threadSeconds();
        work();
        times.push_back(threadSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Memory {
    std::vector<uint32_t> words = std::vector<uint32_t>(kMemory / 4, 0);
    uint32_t cursor = kList;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    void put(TgGfx g) {
        words[cursor / 4] = g.w0;
        words[cursor / 4 + 1] = g.w1;
        cursor += 8;
    }
};

void buildList(Memory& m) {
    for (uint32_t i = 0; i < 0x8000 / 4; i++) {
        m.words[kTexture / 4 + i] = i * 2654435761u;
    }
    m.put(tg_set_color_image(0, 2, 320, 0x200000));
    m.put(tg_set_scissor(0, 0, 0, 320 * 4, 240 * 4));
    for (uint32_t i = 0; i < kDraws / 2; i++) {
        const uint32_t x = i % 300, y = (i / 300) * 8;
        m.put(tg_set_other_mode(3u << 20, 0));
        m.put(tg_set_fill_color(i * 0x00010001u));
        m.put(tg_fill_rect(x * 4, y * 4, (x + 7) * 4, (y + 7) * 4));
        m.put(tg_pipe_sync());
        m.put(tg_set_other_mode(2u << 20, 0));
        m.put(tg_set_texture_image(0, 2, 16, kTexture + (i % 64) * 512));
        m.put(tg_set_tile(0, 2, 4, 0, 7, 0, 0, 0, 0, 0, 0, 0));
        m.put(tg_tile_command(0xF4, 7, 0, 0, 15 << 2, 7 << 2));
        m.put(tg_pipe_sync());
        m.put(tg_set_tile(0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        m.put(tg_tile_command(0xF2, 0, 0, 0, 15 << 2, 7 << 2));
        m.put(tg_tex_rect(x * 4, y * 4, (x + 15) * 4, (y + 7) * 4, 0, 0));
        m.put(tg_f3dex2_rdp_half_1(0));
        m.put(tg_gfx(0xF1000000u, 0x1000u << 16 | 0x400u));
    }
    m.put(tg_full_sync());
    m.put(tg_f3dex2_end());
}

} // namespace

int main() {
    Memory memory;
    buildList(memory);
    auto renderInterface = rhi::createNullInterface();
    auto device = renderInterface->createDevice();
    BuiltinShaderSet shaders(false);
    shaders.setup(device.get(), rhi::RenderFormat::R8G8B8A8_UNORM);

    StateHub hub(StateHubDescription{memory.bytes(), kMemory, false});
    DisplayListInterpreter interpreter;
    interpreter.setStateHub(&hub);
    // The family comes from a row of our own over the first bytes of memory, as the runner selects it.
    const uint64_t digest = XXH3_64bits(memory.bytes(), 8);
    interpreter.microcodeDatabase().addMicrocode({"bench", GBIF3DEX2, {}, 0}, {8, digest}, {8, digest});
    StateHubDeviceDescription description;
    description.device = device.get();
    description.shaders = &shaders;
    description.memory = ConsoleMemory{memory.bytes(), kMemory};
    description.renderToRAM = false;
    StateHubDevice hubDevice(description);

    // Record once and keep the finished workload; each measured sync works on a fresh copy of it.
    Workload recorded;
    hub.setWorkloadSink([&](Workload& w) { recorded = w; });
    hub.rsp().reset();
    interpreter.setupMicrocode(0, 0, true);
    interpreter.processDisplayList(kList,
                                   reinterpret_cast<const DisplayListCommand*>(memory.bytes() + kList));
    std::printf("recorded: %zu draw calls, %zu loads, %zu tiles in %zu pairs\n", recorded.drawCalls.size(),
                recorded.loadOperations.size(), recorded.drawCallTiles.size(),
                recorded.framebufferPairs.size());

    std::vector<Workload> copies(31, recorded);
    size_t next = 0;
    const double sync = medianThreadSeconds(31, [&] { hubDevice.sync(copies[next++], hub.rdp()); });
    copies.assign(31, recorded);
    next = 0;
    WorkloadInputs inputs;
    const double captured =
        medianThreadSeconds(31, [&] { hubDevice.sync(copies[next++], hub.rdp(), &inputs); });
    volatile uint64_t sink = 0;
    const double reference = medianThreadSeconds(31, [&] {
        sink = sink + XXH3_64bits(recorded.drawCalls.data(), recorded.drawCalls.size() * sizeof(DrawCall));
    });
    std::printf("full sync without render-to-RAM, %u draws: %.3f ms CPU (target <= 2 ms): %s\n", kDraws,
                sync * 1e3, sync <= 2e-3 ? "met" : "MISSED");
    std::printf("the same, inputs captured for drawing it again (%u texture-memory images): %.3f ms CPU "
                "(target <= 2 ms): %s\n",
                inputs.tmemCount, captured * 1e3, captured <= 2e-3 ? "met" : "MISSED");
    std::printf("reference, hashing the draw-call array once: %.3f ms (ratio %.1f)\n", reference * 1e3,
                sync / reference);
    return 0;
}
