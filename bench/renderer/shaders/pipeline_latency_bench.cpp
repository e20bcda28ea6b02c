// Time from the first draw of a new description to its specialised pipeline on the device the environment
// selects (lavapipe here): specialising the bases and creating the pipeline, for descriptions never seen
// before. The uber pipelines are left out (a stand-in creator makes none), so only this road is timed.
// Prints the median and the 90th percentile (the specialisation alone is measured by bench_raster_specializer).
#include "renderer/shaders/random_descriptions.h"
#include "renderer/shaders/raster/raster_shader_cache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

int main() {
    auto renderInterface = rhi::createVulkanInterface();
    auto device = renderInterface != nullptr ? renderInterface->createDevice("") : nullptr;
    if (device == nullptr) {
        std::puts("no Vulkan device");
        return 1;
    }
    RO64::RasterShaderCache cache(1, 1);
    cache.setup(device.get(), rhi::RenderMultisampling{}, {},
                [](const RO64::RasterPipelineCreation&) { return std::unique_ptr<rhi::RenderPipeline>(); });
    std::mt19937 rng(99);
    std::vector<double> build;
    for (int i = 0; i < 24; ++i) {
        const RO64::ShaderDescription description = raster_test::randomDescription(rng);
        const auto start = std::chrono::steady_clock::now();
        auto shader = cache.buildShader(description);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (shader == nullptr || shader->pipeline == nullptr) {
            std::puts("a specialised pipeline could not be built");
            return 1;
        }
        build.push_back(ms);
    }
    std::sort(build.begin(), build.end());
    std::printf(
        "first draw to specialised pipeline: median %.2f ms, p90 %.2f ms over %zu new descriptions (%s)\n",
        build[build.size() / 2], build[build.size() * 9 / 10], build.size(),
        device->getDescription().name.c_str());
    return 0;
}
