/*
 * Makes the rendering objects of each backend on first use and lends them to the test fixture as
 * raw pointers. They live in one process-wide map, and the fixture's SetUp looks up its backend
 * there and discards messages left by set-up. A test then records through run, which submits and
 * waits, so the read helpers can map results straight afterwards. GL debug messages collect in a
 * list behind a mutex, and TearDown turns the severe ones, and every validation message, into
 * failures. Releasing the backends empties the map, and the next lookup builds new objects.
 */
#include "backend_test_support.h"

#include "rhi/opengl/gl_interface.h"
#include "rhi/solid_triangle.h"
#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan_test_support.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>

namespace rhi::test {

namespace {

// The debug callback may run on a different thread from the test that collects the messages, so
// both sides take this mutex before touching the list.
std::mutex glMessageMutex;
std::vector<GLMessage> glMessages;

// Members are declared in order of creation, so plain destruction also runs from the fence back to
// the interface.
struct BackendObjects {
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
};

std::map<Backend, BackendObjects>& backends() {
    static std::map<Backend, BackendObjects> all;
    return all;
}

GLInterfaceOptions debugOptions() {
    keepMesaLoaded();
    GLInterfaceOptions options;
    options.debug = true;
    options.onDebugMessage = [](const char* message, bool severe) {
        std::lock_guard lock(glMessageMutex);
        glMessages.push_back({message, severe});
    };
    return options;
}

// A non-null device marks a finished entry. When creation fails the entry is returned with a null
// device, and a later call tries again, so callers must check the device before using the queue,
// list or fence.
BackendObjects& objectsOf(Backend backend) {
    BackendObjects& o = backends()[backend];
    if (o.device != nullptr)
        return o;
    if (backend == Backend::Vulkan)
        o.renderInterface = createVulkanInterface(validatingOptions());
    else
        o.renderInterface = createGLInterface(nullptr, backend == Backend::OpenGLES, debugOptions());
    if (o.renderInterface == nullptr)
        return o;
    o.device = o.renderInterface->createDevice("");
    if (o.device == nullptr)
        return o;
    o.queue = o.device->createCommandQueue(RenderCommandListType::DIRECT);
    o.list = o.queue->createCommandList();
    o.fence = o.device->createCommandFence();
    return o;
}

} // namespace

void keepMesaLoaded() {
    // RTLD_NODELETE keeps a library mapped even after its last close. The results are ignored: a
    // library that is absent under this name is simply not pinned.
    dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("libglapi.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
}

const BackendTraits& traitsOf(Backend backend) {
    static const BackendTraits table[] = {
        {Backend::Vulkan, "Vulkan", true, true, true},
        {Backend::OpenGL, "OpenGL", false, false, false},
        {Backend::OpenGLES, "OpenGLES", false, true, false},
    };
    // The enum value is the row index, so the rows must stay in the order of the enum: Vulkan 0,
    // OpenGL 1, OpenGLES 2.
    return table[int(backend)];
}

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return traitsOf(info.param).name;
}

std::vector<GLMessage> takeGLMessages() {
    std::lock_guard lock(glMessageMutex);
    return std::exchange(glMessages, {});
}

RenderDevice* backendDevice(Backend backend) {
    return objectsOf(backend).device.get();
}

// Objects go before the device that made them, and the device before its interface. Pointers a
// fixture borrowed earlier dangle after this call.
void releaseBackends() {
    for (auto& [backend, o] : backends()) {
        o.fence.reset();
        o.list.reset();
        o.queue.reset();
        o.device.reset();
        o.renderInterface.reset();
    }
    backends().clear();
}

void BackendTest::SetUp() {
    BackendObjects& o = objectsOf(GetParam());
    ASSERT_NE(o.device, nullptr) << traits().name << " device";
    renderInterface = o.renderInterface.get();
    device = o.device.get();
    queue = o.queue.get();
    list = o.list.get();
    fence = o.fence.get();
    takeValidationMessages();
    takeGLMessages();
}

void BackendTest::TearDown() {
    for (const std::string& m : takeValidationMessages())
        ADD_FAILURE() << "validation: " << m;
    for (const GLMessage& m : takeGLMessages()) {
        if (m.severe)
            ADD_FAILURE() << "GL: " << m.text;
    }
}

void BackendTest::run(const std::function<void(RenderCommandList&)>& record) {
    list->begin();
    record(*list);
    list->end();
    queue->executeCommandList(list, fence);
    queue->waitForCommandFence(fence);
}

std::unique_ptr<RenderBuffer> BackendTest::uploadBuffer(const void* data, uint64_t size,
                                                        RenderBufferFlags flags) {
    return uploadTo(*device, data, size, flags);
}

std::vector<uint8_t> BackendTest::readBuffer(RenderBuffer* buffer, uint64_t size) {
    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), buffer->map(), size);
    buffer->unmap();
    return bytes;
}

std::vector<uint8_t> BackendTest::readTexture(RenderTexture* texture, uint32_t width, uint32_t height,
                                              RenderFormat format) {
    // Rows are tightly packed: a 5 by 2 image of a 4-byte format gives 40 bytes, with a row length
    // of 5 texels. The texture is left in the COPY_SOURCE layout.
    const uint64_t bytes = uint64_t(width) * height * RenderFormatSize(format);
    auto readback = device->createBuffer(RenderBufferDesc::Make(bytes, RenderHeapType::READBACK));
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier barrier{texture, RenderTextureLayout::COPY_SOURCE};
        l.barriers(RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
        l.copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1, width),
            RenderTextureCopyLocation::Subresource(texture));
        const RenderBufferBarrier bufferBarrier{readback.get(), RenderBufferAccess::READ};
        l.barriers(RenderBarrierStages::COPY, &bufferBarrier, 1, nullptr, 0);
    });
    return readBuffer(readback.get(), bytes);
}

std::unique_ptr<RenderShader> BackendTest::shader(const uint32_t* code, size_t bytes) {
    return device->createShader(code, bytes, "main", RenderShaderFormat::SPIRV);
}

std::unique_ptr<RenderFramebuffer> BackendTest::framebufferOf(const RenderTexture* target,
                                                              const RenderTexture* depth) {
    RenderFramebufferDesc desc;
    // This is the address of the parameter itself, so the description may not outlive this call.
    desc.colorAttachments = &target;
    desc.colorAttachmentsCount = 1;
    desc.depthAttachment = depth;
    return device->createFramebuffer(desc);
}

std::unique_ptr<RenderPipeline> BackendTest::pipelineOf(const RenderPipelineLayout* layout,
                                                        const RenderShader* vertex,
                                                        const RenderShader* pixel) {
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vertex;
    desc.pixelShader = pixel;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetCount = 1;
    return device->createGraphicsPipeline(desc);
}

} // namespace rhi::test
