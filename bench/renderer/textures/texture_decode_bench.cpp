// Texture-memory decode on the GPU against the CPU decode of the same texture memory, in the same run.
// A batch is 64 loads of 64 x 64 texels in four formats (16-bit colour, 8-bit intensity, 4-bit palette
// indices, 32-bit colour), each with its own 4 KiB of random TMEM. Three figures, in alternating rounds:
//   - the texture cache with the built-in TextureDecode program: from queueing the batch until
//     `waitForUploads` returns (copy of the bytes, one dispatch per load, the GPU wait, publishing);
//   - the same cache path without a program, which decodes on the CPU into upload buffers and copies
//     those to the images;
//   - the CPU decoder alone over the same loads (the reference: no GPU work, no cache).
// Each prints its median time per batch and decoded texels per second; the ratios follow. On lavapipe the
// "GPU" is the machine's own cores running the compiled program, so the first figure says what the
// program costs where no GPU exists; on a real GPU the dispatches leave the CPU free.
// Run: build-release/bench/renderer/textures/bench_texture_decode [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "renderer/app/render_worker.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "renderer/textures/texture_cache.h"
#include "renderer/textures/texture_decode.h"
#include "rhi/vulkan/vulkan_interface.h"

namespace {

constexpr uint32_t kLoads = 64;
constexpr uint32_t kSide = 64;

struct Load {
    std::vector<uint8_t> tmem;
    RO64::TileDescriptor tile;
    uint32_t tlut = 0;
};

std::vector<Load> makeLoads() {
    struct Format {
        uint8_t fmt, siz;
        uint32_t tlut;
    };
    const Format formats[] = {{0, 2, 0}, {4, 1, 0}, {2, 0, 0x8000}, {0, 3, 0}};
    std::mt19937 random(11);
    std::vector<Load> loads(kLoads);
    for (uint32_t i = 0; i < kLoads; i++) {
        const Format& f = formats[i % 4];
        Load& load = loads[i];
        load.tmem.resize(RO64::kTmemSize);
        for (uint8_t& b : load.tmem) {
            b = uint8_t(random());
        }
        load.tile.fmt = f.fmt;
        load.tile.siz = f.siz;
        // Row stride in 64-bit words; 32-bit colour keeps two bytes a texel in each half.
        load.tile.line = uint16_t(f.siz == 3 ? kSide * 2 / 8 : (kSide << f.siz) / 2 / 8);
        load.tlut = f.tlut;
    }
    return loads;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One batch through `cache`, with hashes no earlier batch used (every load makes new textures).
double cacheBatch(RO64::TextureCache& cache, const std::vector<Load>& loads, uint64_t& nextHash) {
    const auto start = std::chrono::steady_clock::now();
    for (const Load& load : loads) {
        cache.queueTmemUpload(nextHash++, 0, load.tmem.data(), int32_t(load.tmem.size()), kSide, kSide,
                              load.tlut, load.tile, true);
    }
    cache.waitForUploads();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpuBatch(const std::vector<Load>& loads, std::vector<uint8_t>& pixels) {
    const auto start = std::chrono::steady_clock::now();
    for (const Load& load : loads) {
        RO64::decodeTextureMemory(load.tmem.data(), RO64::kTmemSize,
                                  RO64::TextureDecodeConstants::of(kSide, kSide, load.tlut, load.tile),
                                  pixels.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    auto interface = rhi::createVulkanInterface({});
    std::unique_ptr<rhi::RenderDevice> device = interface != nullptr ? interface->createDevice() : nullptr;
    if (device == nullptr) {
        std::fprintf(stderr, "No Vulkan device.\n");
        return 1;
    }
    RO64::BuiltinShaderSet shaders(false);
    if (!shaders.setup(device.get(), rhi::RenderFormat::B8G8R8A8_UNORM)) {
        return 1;
    }
    const std::vector<Load> loads = makeLoads();
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    double texels = double(kLoads) * kSide * kSide;
    std::vector<double> gpu, cached, cpu;
    {
        RO64::RenderWorker direct(device.get(), "Texture Direct", rhi::RenderCommandListType::DIRECT);
        RO64::RenderWorker copy(device.get(), "Texture Copy", rhi::RenderCommandListType::COPY);
        RO64::TextureCache onGpu(&direct, &copy, 1, RO64::TextureDecodeProgram::of(shaders));
        RO64::TextureCache onCpu(&direct, &copy, 1);
        uint64_t hash = 1;
        // One untimed round each: pipelines compiled by the driver, upload buffers and descriptor sets made.
        cacheBatch(onGpu, loads, hash);
        cacheBatch(onCpu, loads, hash);
        cpuBatch(loads, pixels);
        for (int r = 0; r < rounds; r++) {
            gpu.push_back(cacheBatch(onGpu, loads, hash));
            cached.push_back(cacheBatch(onCpu, loads, hash));
            cpu.push_back(cpuBatch(loads, pixels));
        }
    }
    const double g = median(gpu), c = median(cached), d = median(cpu);
    std::printf("Decode of %u loads of %ux%u texels (%s), median of %d rounds:\n", kLoads, kSide, kSide,
                device->getDescription().name.c_str(), rounds);
    std::printf("  cache, GPU decode program: %8.3f ms  %7.1f Mtexels/s\n", g * 1e3, texels / g / 1e6);
    std::printf("  cache, CPU decode:         %8.3f ms  %7.1f Mtexels/s\n", c * 1e3, texels / c / 1e6);
    std::printf("  CPU decoder alone:         %8.3f ms  %7.1f Mtexels/s\n", d * 1e3, texels / d / 1e6);
    std::printf("  GPU path / CPU path: %.2f   GPU path / CPU decoder alone: %.2f\n", g / c, g / d);
    return 0;
}
