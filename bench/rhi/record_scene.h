// The scene the recording benchmarks draw on every backend: 10,000 draws of two triangles whose
// pipeline (cull mode), push constants and vertex buffer alternate, each with its viewport and scissor,
// into a 64x64 RGBA8 target. Also counts each thread's heap allocations through the replaced global
// operator new, so a benchmark can check that recording allocates nothing after warm-up.
#pragma once

#include "rhi/render_interface.h"

#include <cstdint>
#include <memory>

namespace rhi::recording {

constexpr uint32_t DrawCount = 10000;
constexpr uint32_t Size = 64;
extern const float Colors[2][4];

struct Scene {
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderShader> vs, fs;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderPipeline> pipelines[2];
    std::unique_ptr<RenderBuffer> vertices[2];
};

// Makes the device and every object of the scene; false when the interface or its device is missing.
bool buildScene(Scene& s, std::unique_ptr<RenderInterface> renderInterface);
// Records the scene through the interface's command list, from begin to end.
void recordScene(Scene& s);
// Heap allocations made so far by the calling thread (the drivers have threads of their own).
uint64_t threadAllocations();

} // namespace rhi::recording
