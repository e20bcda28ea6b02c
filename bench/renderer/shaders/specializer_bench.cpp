// Specialising the largest raster base against spirv-opt doing the same work on the same module
// (spec-constant defaults, freeze, constant propagation, dead branches, dead code), and parsing that base.
// The spirv-opt reference is timed once per run in the same process; compare the two figures.
#include "renderer/shaders/raster/raster_blobs.h"
#include "renderer/shaders/raster/shader_description.h"
#include "renderer/spirv/spirv_specializer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const RO64::ShaderDescription description{0xFC121824, 0xFF33FFFF, 0x00552048, 0x00102CF0, 0x2000010C};

RO64::ShaderBlob largestBase() {
    return RO64::rasterBlob(RO64::RasterBlob::BasePixelFlat);
}

std::vector<spirv_specializer::SpecConstant> constants() {
    return {{0, {description.omL}},
            {1, {description.omH}},
            {2, {description.ccL}},
            {3, {description.ccH}},
            {4, {description.flags}}};
}

void Parse(benchmark::State& state) {
    RO64::ShaderBlob blob = largestBase();
    spirv_specializer::Shader shader;
    for (auto _ : state) {
        benchmark::DoNotOptimize(spirv_specializer::parse(shader, blob.words, blob.byteSize));
    }
    state.counters["bytes"] = double(blob.byteSize);
}
BENCHMARK(Parse)->Unit(benchmark::kMillisecond);

void Specialize(benchmark::State& state) {
    RO64::ShaderBlob blob = largestBase();
    spirv_specializer::Shader shader;
    spirv_specializer::parse(shader, blob.words, blob.byteSize);
    auto values = constants();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(spirv_specializer::specialize(shader, values.data(), 5, out, true));
    }
    state.counters["outputBytes"] = double(out.size());
}
BENCHMARK(Specialize)->Unit(benchmark::kMicrosecond);

// spirv-opt over the same module with the same values, the file round trip included.
void SpirvOpt(benchmark::State& state) {
    RO64::ShaderBlob blob = largestBase();
    const std::string in = "/tmp/specializer_bench_" + std::to_string(getpid()) + ".spv";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(blob.words), std::streamsize(blob.byteSize));
    std::string command =
        "spirv-opt --set-spec-const-default-value \"0:" + std::to_string(description.omL) +
        " 1:" + std::to_string(description.omH) + " 2:" + std::to_string(description.ccL) +
        " 3:" + std::to_string(description.ccH) + " 4:" + std::to_string(description.flags) +
        "\" --freeze-spec-const --ccp --eliminate-dead-branches --eliminate-dead-code-aggressive "
        "--merge-blocks -o " +
        in + ".out " + in;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::system(command.c_str()));
    }
    std::remove(in.c_str());
    std::remove((in + ".out").c_str());
}
BENCHMARK(SpirvOpt)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
