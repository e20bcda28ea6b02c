// The world pass on the machine's Vulkan device (lavapipe here) against its formula in a plain loop on one
// CPU thread, in alternating rounds of the same run. 500k vertices spread over 10k world matrices, each
// with a position, a delta and a normal; the frame at weight 0.75, the one shown before at 0.25.
//   - world pass: `prepare` (counters and the ten bindings), recording the dispatch into the worker's
//     list, submitting it and waiting for its fence; the inputs are uploaded once before the rounds;
//   - reference: for each vertex the position less its delta, through its world matrix and the previous
//     one, and its normal through the inverse-transpose, normalised; written to three arrays of four
//     floats a vertex.
// Target: the pass takes at most as long as the loop. On lavapipe the "GPU" is the machine's own cores
// running the compiled program.
// Run: build-release/bench/renderer/render/bench_world_pass [ROUNDS]   (default 15)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "best_of_rounds.h"
#include "renderer/app/render_worker.h"
#include "renderer/display_list/matrix_math.h"
#include "renderer/draw/transform_compute_pass.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "vulkan_device.h"

using namespace RO64;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kVertices = 500000;
constexpr uint32_t kWorlds = 10000;
constexpr float kCurrent = 0.75f, kPrevious = 0.25f;

struct Scene {
    std::vector<float> positions, deltas;
    std::vector<uint32_t> normals, indices; // signed bytes x, y, z; 16-bit world indices in pairs
    std::vector<Matrix4> worlds, inverseTransposes, previous;
};

Scene makeScene() {
    Scene s;
    for (uint32_t w = 0; w < kWorlds; w++) {
        Matrix4 m = multiply(rotationYMatrix(0.001f * float(w)),
                             translationMatrix({float(w % 100), float(w / 100), -300.0f, 1.0f}));
        m.m[0][0] *= 1.0f + float(w % 3) * 0.25f;
        s.worlds.push_back(m);
        const Matrix4 inv = inverse(m);
        Matrix4 t;
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                t.m[i][j] = inv.m[j][i];
            }
        }
        s.inverseTransposes.push_back(t);
        Matrix4 before = m;
        before.m[3][0] -= 2.0f;
        s.previous.push_back(before);
    }
    s.indices.assign((kVertices + 1) / 2, 0);
    for (uint32_t v = 0; v < kVertices; v++) {
        s.positions.insert(s.positions.end(), {float(v % 13), float(v % 5) - 2.0f, float(v % 3)});
        s.deltas.insert(s.deltas.end(), {0.25f * float(v % 3), -1.0f, 0.0f});
        const int nx = int(v % 200) - 100, ny = 50, nz = -int(v % 90);
        s.normals.push_back(uint32_t(uint8_t(int8_t(nx))) | uint32_t(uint8_t(int8_t(ny))) << 8 |
                            uint32_t(uint8_t(int8_t(nz))) << 16);
        const uint32_t world = uint32_t(uint64_t(v) * kWorlds / kVertices);
        s.indices[v / 2] |= world << (16 * (v % 2));
    }
    return s;
}

// (x, y, z, 1) times m, the console's row-vector convention.
inline void place(const float p[3], const Matrix4& m, float out[4]) {
    for (int j = 0; j < 4; j++) {
        out[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j];
    }
}

double referenceRound(const Scene& s, std::vector<float>& pos, std::vector<float>& norm,
                      std::vector<float>& vel) {
    const auto start = Clock::now();
    for (uint32_t v = 0; v < kVertices; v++) {
        const uint32_t m = (s.indices[v / 2] >> (16 * (v % 2))) & 0xFFFF;
        const float* p = &s.positions[3 * v];
        const float* d = &s.deltas[3 * v];
        const float now[3] = {p[0] - d[0] * (1 - kCurrent), p[1] - d[1] * (1 - kCurrent),
                              p[2] - d[2] * (1 - kCurrent)};
        const float was[3] = {p[0] - d[0] * (1 - kPrevious), p[1] - d[1] * (1 - kPrevious),
                              p[2] - d[2] * (1 - kPrevious)};
        float* out = &pos[4 * v];
        place(now, s.worlds[m], out);
        float before[4];
        place(was, s.previous[m], before);
        for (int c = 0; c < 4; c++) {
            vel[4 * v + c] = out[c] - before[c];
        }
        const uint32_t raw = s.normals[v];
        const float n[3] = {float(int8_t(raw)), float(int8_t(raw >> 8)), float(int8_t(raw >> 16))};
        float* nv = &norm[4 * v];
        if (n[0] == 0 && n[1] == 0 && n[2] == 0) {
            nv[0] = nv[1] = nv[2] = 0;
        } else {
            const Matrix4& t = s.inverseTransposes[m];
            float r[3];
            for (int j = 0; j < 3; j++) {
                r[j] = n[0] * t.m[0][j] + n[1] * t.m[1][j] + n[2] * t.m[2][j];
            }
            const float inv = 1.0f / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            nv[0] = r[0] * inv;
            nv[1] = r[1] * inv;
            nv[2] = r[2] * inv;
        }
        nv[3] = 1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::unique_ptr<rhi::RenderBuffer> upload(rhi::RenderDevice* device, const void* data, uint64_t size) {
    auto buffer = device->createBuffer(
        rhi::RenderBufferDesc::Make(size, rhi::RenderHeapType::UPLOAD, rhi::RenderBufferFlags::STORAGE));
    std::memcpy(buffer->map(), data, size);
    buffer->unmap();
    return buffer;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    const bench::VulkanDevice vulkan;
    rhi::RenderDevice* device = vulkan.device.get();
    if (device == nullptr) {
        return 1;
    }
    BuiltinShaderSet shaders(false);
    if (!shaders.setup(device, rhi::RenderFormat::B8G8R8A8_UNORM)) {
        return 1;
    }
    const Scene s = makeScene();
    std::vector<double> gpu, cpu;
    {
        RenderWorker worker(device, "World Pass Bench", rhi::RenderCommandListType::DIRECT);
        auto bytes = [](const auto& v) { return uint64_t(v.size() * sizeof(v[0])); };
        auto positions = upload(device, s.positions.data(), bytes(s.positions));
        auto deltas = upload(device, s.deltas.data(), bytes(s.deltas));
        auto normals = upload(device, s.normals.data(), bytes(s.normals));
        auto indices = upload(device, s.indices.data(), bytes(s.indices));
        auto worlds = upload(device, s.worlds.data(), bytes(s.worlds));
        auto inverses = upload(device, s.inverseTransposes.data(), bytes(s.inverseTransposes));
        auto previous = upload(device, s.previous.data(), bytes(s.previous));
        const TransformComputePass::Inputs inputs{
            {positions.get(), bytes(s.positions)}, {deltas.get(), bytes(s.deltas)},
            {normals.get(), bytes(s.normals)},     {indices.get(), bytes(s.indices)},
            {worlds.get(), bytes(s.worlds)},       {inverses.get(), bytes(s.inverseTransposes)},
            {previous.get(), bytes(s.previous)}};
        OutputBuffer out[3];
        for (OutputBuffer& o : out) {
            o.capacity = 16ull * kVertices;
            o.buffer = device->createBuffer(rhi::RenderBufferDesc::Make(
                o.capacity, rhi::RenderHeapType::DEFAULT,
                rhi::RenderBufferFlags::STORAGE | rhi::RenderBufferFlags::UNORDERED_ACCESS));
        }
        const TransformComputePass::Outputs outputs{&out[0], &out[1], &out[2]};
        TransformComputePass pass;
        if (!pass.setup(device)) {
            return 1;
        }
        auto gpuRound = [&] {
            const auto start = Clock::now();
            for (OutputBuffer& o : out) {
                o.used = 0;
            }
            pass.prepare(inputs, outputs, kVertices, kCurrent, kPrevious);
            worker.commandList->begin();
            pass.record(worker.commandList.get(), shaders.rspWorld, outputs);
            worker.commandList->end();
            worker.execute();
            worker.wait();
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        std::vector<float> pos(4ull * kVertices), norm(4ull * kVertices), vel(4ull * kVertices);
        // One untimed round each: the driver compiles the program, the arrays are touched.
        gpuRound();
        referenceRound(s, pos, norm, vel);
        for (int r = 0; r < rounds; r++) {
            gpu.push_back(gpuRound());
            cpu.push_back(referenceRound(s, pos, norm, vel));
        }
        // The pass computed what the loop did (a spot check that the figure is of real work).
        std::vector<float> got(4ull * kVertices);
        auto readback = device->createBuffer(
            rhi::RenderBufferDesc::Make(16ull * kVertices, rhi::RenderHeapType::READBACK));
        worker.commandList->begin();
        const rhi::RenderBufferBarrier barrier{out[0].buffer.get(), rhi::RenderBufferAccess::READ};
        worker.commandList->barriers(rhi::RenderBarrierStages::COPY, &barrier, 1, nullptr, 0);
        worker.commandList->copyBuffer(readback.get(), out[0].buffer.get());
        worker.commandList->end();
        worker.execute();
        worker.wait();
        std::memcpy(got.data(), readback->map(), 16ull * kVertices);
        readback->unmap();
        double worst = 0;
        for (size_t i = 0; i < got.size(); i++) {
            worst = std::max(worst,
                             double(std::fabs(got[i] - pos[i])) / std::max(1.0, double(std::fabs(pos[i]))));
        }
        std::printf("World pass of %u vertices over %u worlds (%s), median of %d rounds:\n", kVertices,
                    kWorlds, device->getDescription().name.c_str(), rounds);
        std::printf("  world pass (prepare, record, submit, wait): %8.3f ms\n", bench::median_of(gpu) * 1e3);
        std::printf("  formula on one thread:                      %8.3f ms\n", bench::median_of(cpu) * 1e3);
        std::printf(
            "  pass / loop: %.2f (target <= 1.00)   largest relative difference of the positions: %.2g\n",
            bench::median_of(gpu) / bench::median_of(cpu), worst);
    }
    return 0;
}
