// Records 10,000 draws with state changes (pipeline, layout, push constants, vertex buffer, viewport,
// scissor) on the GL backend and compares, in one run on one machine:
//   - its recording against the Vulkan backend recording the same stream on lavapipe (target <= 1.0);
//   - its recording plus replay to the fence against a loop of the raw GL calls doing the same work on
//     the GL thread (target <= 1.25); both end with glFinish so that neither leaves work behind;
//   - heap allocations of its recording after warm-up (target 0), counted per thread by the replaced
//     global operator new.
//
// Run: build-release/bench/rhi/opengl/bench_rhi_gl_record
#include "../record_scene.h"

#include "../../best_of_rounds.h"
#include "rhi/opengl/gl_commands.h"
#include "rhi/opengl/gl_functions.h"
#include "rhi/opengl/gl_interface.h"
#include "rhi/opengl/gl_pipelines.h"
#include "rhi/opengl/gl_resources.h"
#include "rhi/vulkan/vulkan_interface.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace rhi;
using namespace rhi::recording;

namespace {

double millisecondsOf(auto&& body) {
    return bench::seconds_of(body) * 1e3;
}

void finishGL(Scene& s) {
    static_cast<GLDevice*>(s.device.get())->thread.call([] { gl.glFinish(); });
}

void recordAndReplay(Scene& s) {
    recordScene(s);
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

} // namespace

int main() {
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    Scene vulkan;
    Scene opengl;
    if (!buildScene(vulkan, createVulkanInterface())) {
        std::fprintf(stderr, "no Vulkan device\n");
        return 1;
    }
    if (!buildScene(opengl, createGLInterface(nullptr, false))) {
        std::fprintf(stderr, "no OpenGL device\n");
        return 1;
    }
    for (int i = 0; i < 3; i++) { // warm-up: arenas, driver pools and the GL thread's queue reach their sizes
        recordScene(vulkan);
        recordAndReplay(opengl);
        rawLoop(opengl);
    }
    constexpr int Rounds = 41;
    std::vector<double> vulkanRecord, glRecord, glRecordReplay, glRaw;
    uint64_t glAllocations = 0;
    for (auto* v : {&vulkanRecord, &glRecord, &glRecordReplay, &glRaw})
        v->reserve(Rounds);
    for (int r = 0; r < Rounds; r++) {
        vulkanRecord.push_back(millisecondsOf([&] { recordScene(vulkan); }));
        const uint64_t before = threadAllocations();
        glRecord.push_back(millisecondsOf([&] { recordScene(opengl); }));
        glAllocations += threadAllocations() - before;
        opengl.queue->executeCommandList(opengl.list.get(), opengl.fence.get());
        opengl.queue->waitForCommandFence(opengl.fence.get());
        finishGL(opengl);
        if (r % 2 == 0) {
            glRaw.push_back(millisecondsOf([&] { rawLoop(opengl); }));
            glRecordReplay.push_back(millisecondsOf([&] { recordAndReplay(opengl); }));
        } else {
            glRecordReplay.push_back(millisecondsOf([&] { recordAndReplay(opengl); }));
            glRaw.push_back(millisecondsOf([&] { rawLoop(opengl); }));
        }
    }
    const double recordRatio = bench::best_of(glRecord) / bench::best_of(vulkanRecord);
    const double replayRatio = bench::best_of(glRecordReplay) / bench::best_of(glRaw);
    std::printf("%u draws with state changes, %d rounds (best, median in ms)\n", DrawCount, Rounds);
    std::printf("  Vulkan recording           : %8.3f %8.3f\n", bench::best_of(vulkanRecord),
                bench::median_of(vulkanRecord));
    std::printf("  GL recording               : %8.3f %8.3f\n", bench::best_of(glRecord),
                bench::median_of(glRecord));
    std::printf("  GL record + replay to fence: %8.3f %8.3f\n", bench::best_of(glRecordReplay),
                bench::median_of(glRecordReplay));
    std::printf("  raw GL loop                : %8.3f %8.3f\n", bench::best_of(glRaw),
                bench::median_of(glRaw));
    std::printf("  GL / Vulkan recording      : %8.3f (target <= 1.00)\n", recordRatio);
    std::printf("  GL record+replay / raw GL  : %8.3f (target <= 1.25)\n", replayRatio);
    std::printf("  heap allocations in GL recording after warm-up: %llu (target 0)\n",
                (unsigned long long)glAllocations);
    return (recordRatio <= 1.0 && replayRatio <= 1.25 && glAllocations == 0) ? 0 : 2;
}
