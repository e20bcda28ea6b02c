// Test fixture parameterised by backend: Vulkan on lavapipe (validation on), OpenGL 4.3 core and OpenGL
// ES 3.2 on llvmpipe through surfaceless EGL (synchronous debug output on). A validation message, or a GL
// debug message of type error or high severity, fails the test that caused it.
//
// Each backend's device is made on first use and kept for the process; ctest runs every test in its own
// process, so only one GL device exists at a time.
#pragma once

#include "rhi/render_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rhi::test {

enum class Backend { Vulkan, OpenGL, OpenGLES };

// Where the backends answer differently, the suite asks this table instead of skipping.
struct BackendTraits {
    Backend backend;
    const char* name;
    bool copyTextureCopiesEveryLevel; // GL copies level 0 only
    bool askDriverForSampleCounts;    // desktop GL reports single sampling only
    bool timestampsMeasure;           // GL timestamps read 0
};

const BackendTraits& traitsOf(Backend backend);
std::string backendName(const ::testing::TestParamInfo<Backend>& info);

// Messages the GL backend wrote during the current test, severe ones marked.
struct GLMessage {
    std::string text;
    bool severe = false;
};
std::vector<GLMessage> takeGLMessages();
// Keeps Mesa's GL modules loaded after EGL closes them, so that LeakSanitizer can name them.
void keepMesaLoaded();

void releaseBackends();

class BackendTest : public ::testing::TestWithParam<Backend> {
protected:
    static void TearDownTestSuite() { releaseBackends(); }
    void SetUp() override;
    void TearDown() override;

    const BackendTraits& traits() const { return traitsOf(GetParam()); }
    bool isGL() const { return GetParam() != Backend::Vulkan; }
    // Records with `record` between begin and end, submits with a fence and waits.
    void run(const std::function<void(RenderCommandList&)>& record);
    std::unique_ptr<RenderBuffer> uploadBuffer(const void* data, uint64_t size,
                                               RenderBufferFlags flags = RenderBufferFlags::NONE);
    std::vector<uint8_t> readTexture(RenderTexture* texture, uint32_t width, uint32_t height,
                                     RenderFormat format);
    std::vector<uint8_t> readBuffer(RenderBuffer* buffer, uint64_t size);
    std::unique_ptr<RenderShader> shader(const uint32_t* code, size_t bytes);
    // Of one colour target and, when given, a depth target.
    std::unique_ptr<RenderFramebuffer> framebufferOf(const RenderTexture* target,
                                                     const RenderTexture* depth = nullptr);
    // A pipeline of the two shaders drawing into one R8G8B8A8_UNORM target, with nothing else set.
    std::unique_ptr<RenderPipeline> pipelineOf(const RenderPipelineLayout* layout, const RenderShader* vertex,
                                               const RenderShader* pixel);

    RenderInterface* renderInterface = nullptr;
    RenderDevice* device = nullptr;
    RenderCommandQueue* queue = nullptr;
    RenderCommandList* list = nullptr;
    RenderCommandFence* fence = nullptr;
};

// Device of a backend for tests that manage their own fixture (made once per process).
RenderDevice* backendDevice(Backend backend);
// Drops every device made by the helpers (for tests that need a fresh GL device).
void releaseBackends();

} // namespace rhi::test
