// Records 10,000 draws with state changes (pipeline, layout, push constants, vertex buffer, viewport,
// scissor) on the GL backend and compares, in one run on one machine:
//   - its recording against the Vulkan backend recording the same stream on lavapipe (target <= 1.0);
//   - its recording plus replay to the fence against a loop of the raw GL calls doing the same work on
//     the GL thread (target <= 1.25); both end with glFinish so that neither leaves work behind;
//   - heap allocations of its recording after warm-up (target 0), counted per thread by the replaced
//     global operator new.
//
// Run: build-release/bench/rhi/opengl/bench_rhi_gl_record
#include "rhi/opengl/gl_commands.h"
#include "rhi/opengl/gl_functions.h"
#include "rhi/opengl/gl_interface.h"
#include "rhi/opengl/gl_pipelines.h"
#include "rhi/opengl/gl_resources.h"
#include "rhi/vulkan/vulkan_interface.h"

#include "shaders/solid_frag.h"
#include "shaders/triangle_vert.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
thread_local uint64_t heapAllocations = 0;
} // namespace

void* operator new(std::size_t size) {
    heapAllocations++;
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace rhi;

namespace {

constexpr uint32_t DrawCount = 10000;
constexpr uint32_t Size = 64;
const float Colors[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}};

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

bool build(Scene& s, std::unique_ptr<RenderInterface> renderInterface) {
    s.renderInterface = std::move(renderInterface);
    if (!s.renderInterface)
        return false;
    s.device = s.renderInterface->createDevice("");
    if (!s.device)
        return false;
    s.queue = s.device->createCommandQueue(RenderCommandListType::DIRECT);
    s.list = s.queue->createCommandList();
    s.fence = s.device->createCommandFence();
    s.target = s.device->createTexture(RenderTextureDesc::Texture2D(
        Size, Size, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET));
    const RenderTexture* target = s.target.get();
    RenderFramebufferDesc fb;
    fb.colorAttachments = &target;
    fb.colorAttachmentsCount = 1;
    s.framebuffer = s.device->createFramebuffer(fb);
    s.vs = s.device->createShader(spv_triangle_vert, sizeof(spv_triangle_vert), "main",
                                  RenderShaderFormat::SPIRV);
    s.fs = s.device->createShader(spv_solid_frag, sizeof(spv_solid_frag), "main", RenderShaderFormat::SPIRV);
    const RenderPushConstantRange range{0, 0, 0, 16, RenderShaderStageFlags::PIXEL};
    s.layout = s.device->createPipelineLayout({&range, 1});
    const RenderInputSlot slot{0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
    RenderInputElement element;
    element.format = RenderFormat::R32G32_FLOAT;
    for (int k = 0; k < 2; k++) {
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = s.layout.get();
        desc.vertexShader = s.vs.get();
        desc.pixelShader = s.fs.get();
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetCount = 1;
        desc.inputSlots = &slot;
        desc.inputSlotsCount = 1;
        desc.inputElements = &element;
        desc.inputElementsCount = 1;
        desc.cullMode = k == 0 ? RenderCullMode::NONE : RenderCullMode::BACK;
        s.pipelines[k] = s.device->createGraphicsPipeline(desc);
        s.vertices[k] = s.device->createBuffer(
            RenderBufferDesc::Make(24, RenderHeapType::UPLOAD, RenderBufferFlags::VERTEX));
    }
    return true;
}

void record(Scene& s) {
    RenderCommandList& l = *s.list;
    l.begin();
    RenderTextureBarrier barrier{s.target.get(), RenderTextureLayout::COLOR_WRITE};
    l.barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &barrier, 1);
    l.setFramebuffer(s.framebuffer.get());
    const RenderViewport viewport{0, 0, float(Size), float(Size), 0, 1};
    const RenderRect scissor{0, 0, int32_t(Size), int32_t(Size)};
    const RenderInputSlot slot{0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
    for (uint32_t i = 0; i < DrawCount; i++) {
        const uint32_t k = i & 1;
        l.setPipeline(s.pipelines[k].get());
        l.setGraphicsPipelineLayout(s.layout.get());
        l.setGraphicsPushConstants(0, Colors[k]);
        const RenderVertexBufferView view{s.vertices[k]->at(0), 24};
        l.setVertexBuffers(0, &view, 1, &slot);
        l.setViewports(&viewport, 1);
        l.setScissors(&scissor, 1);
        l.drawInstanced(3, 1, 0, 0);
    }
    l.end();
}

void finishGL(Scene& s) {
    static_cast<GLDevice*>(s.device.get())->thread.call([] { gl.glFinish(); });
}

void recordAndReplay(Scene& s) {
    record(s);
    s.queue->executeCommandList(s.list.get(), s.fence.get());
    s.queue->waitForCommandFence(s.fence.get());
    finishGL(s);
}

// The same work as direct GL calls on the GL thread: what a hand-written GL renderer would issue.
void rawLoop(Scene& s) {
    auto* device = static_cast<GLDevice*>(s.device.get());
    const auto* p0 = static_cast<const GLPipeline*>(s.pipelines[0].get());
    const auto* p1 = static_cast<const GLPipeline*>(s.pipelines[1].get());
    const GLuint programs[2] = {p0->program, p1->program};
    const GLuint arrays[2] = {p0->vertexArray, p1->vertexArray};
    const GLint locations[2] = {p0->uniforms.empty() ? -1 : p0->uniforms[0].location,
                                p1->uniforms.empty() ? -1 : p1->uniforms[0].location};
    const GLuint buffers[2] = {static_cast<const GLBuffer*>(s.vertices[0].get())->name,
                               static_cast<const GLBuffer*>(s.vertices[1].get())->name};
    const GLuint framebuffer = static_cast<const GLFramebuffer*>(s.framebuffer.get())->name;
    device->thread.call([&] {
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        for (uint32_t i = 0; i < DrawCount; i++) {
            const uint32_t k = i & 1;
            gl.glUseProgram(programs[k]);
            if (k == 0)
                gl.glDisable(GL_CULL_FACE);
            else
                gl.glEnable(GL_CULL_FACE);
            gl.glUniform4fv(locations[k], 1, Colors[k]);
            gl.glBindVertexArray(arrays[k]);
            gl.glBindVertexBuffer(0, buffers[k], 0, 8);
            gl.glViewport(0, 0, Size, Size);
            gl.glDepthRangef(0.0f, 1.0f);
            gl.glScissor(0, 0, Size, Size);
            gl.glDrawArraysInstanced(GL_TRIANGLES, 0, 3, 1);
        }
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl.glFinish();
    });
}

template <typename F> double timeOnce(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double best(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    Scene vulkan;
    Scene opengl;
    if (!build(vulkan, createVulkanInterface())) {
        std::fprintf(stderr, "no Vulkan device\n");
        return 1;
    }
    if (!build(opengl, createGLInterface(nullptr, false))) {
        std::fprintf(stderr, "no OpenGL device\n");
        return 1;
    }
    for (int i = 0; i < 3; i++) { // warm-up: arenas, driver pools and the GL thread's queue reach their sizes
        record(vulkan);
        recordAndReplay(opengl);
        rawLoop(opengl);
    }
    constexpr int Rounds = 41;
    std::vector<double> vulkanRecord, glRecord, glRecordReplay, glRaw;
    uint64_t glAllocations = 0;
    for (auto* v : {&vulkanRecord, &glRecord, &glRecordReplay, &glRaw})
        v->reserve(Rounds);
    for (int r = 0; r < Rounds; r++) {
        vulkanRecord.push_back(timeOnce([&] { record(vulkan); }));
        const uint64_t before = heapAllocations;
        glRecord.push_back(timeOnce([&] { record(opengl); }));
        glAllocations += heapAllocations - before;
        opengl.queue->executeCommandList(opengl.list.get(), opengl.fence.get());
        opengl.queue->waitForCommandFence(opengl.fence.get());
        finishGL(opengl);
        if (r % 2 == 0) {
            glRaw.push_back(timeOnce([&] { rawLoop(opengl); }));
            glRecordReplay.push_back(timeOnce([&] { recordAndReplay(opengl); }));
        } else {
            glRecordReplay.push_back(timeOnce([&] { recordAndReplay(opengl); }));
            glRaw.push_back(timeOnce([&] { rawLoop(opengl); }));
        }
    }
    const double recordRatio = best(glRecord) / best(vulkanRecord);
    const double replayRatio = best(glRecordReplay) / best(glRaw);
    std::printf("%u draws with state changes, %d rounds (best, median in ms)\n", DrawCount, Rounds);
    std::printf("  Vulkan recording           : %8.3f %8.3f\n", best(vulkanRecord), median(vulkanRecord));
    std::printf("  GL recording               : %8.3f %8.3f\n", best(glRecord), median(glRecord));
    std::printf("  GL record + replay to fence: %8.3f %8.3f\n", best(glRecordReplay), median(glRecordReplay));
    std::printf("  raw GL loop                : %8.3f %8.3f\n", best(glRaw), median(glRaw));
    std::printf("  GL / Vulkan recording      : %8.3f (target <= 1.00)\n", recordRatio);
    std::printf("  GL record+replay / raw GL  : %8.3f (target <= 1.25)\n", replayRatio);
    std::printf("  heap allocations in GL recording after warm-up: %llu (target 0)\n",
                (unsigned long long)glAllocations);
    return (recordRatio <= 1.0 && replayRatio <= 1.25 && glAllocations == 0) ? 0 : 2;
}
