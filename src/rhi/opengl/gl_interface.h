// OpenGL 4.3 core and OpenGL ES 3.2 backend of the render-hardware interface: interface and device.
//
// One build serves both APIs, chosen by a flag at the factory. The device owns the GL thread (gl_thread.h)
// and the EGL context made on it; every other GL object of the backend is created through the device and
// reaches GL only through that thread. Creation blocks on the thread, deletion is posted to it.
//
// Entry points and binding caches are process-wide (gl_functions.h, gl_commands.h): one GL device at a
// time. Messages go to standard error and begin "rhi_gles: "; the device-name line goes to standard output.
#pragma once

#include "platform/gl_context.h"
#include "rhi/opengl/gl_thread.h"
#include "rhi/render_interface.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rhi {

struct GLInterfaceOptions {
    // Debug context and synchronous debug output (VX64_GL_DEBUG=1 turns it on as well).
    bool debug = false;
    // Receives each debug message that is written; `severe` marks errors and high-severity messages.
    // Null prints them on standard error.
    std::function<void(const char* message, bool severe)> onDebugMessage;
    // Take the paths of ARM drivers (program-binary cache, dummy texel buffers, framebuffer depth fetch
    // when the driver offers it) on any driver, so that they can be tested.
    bool forceArm = false;
};

std::unique_ptr<RenderInterface> createGLInterface(RenderWindow window, bool gles,
                                                   const GLInterfaceOptions& options = {});

// Count of successful swap-chain presents in this process.
extern std::atomic<uint64_t> glPresentCount;

struct GLInterface final : RenderInterface {
    RenderWindow window = nullptr;
    bool gles = false;
    GLInterfaceOptions options;
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;

    GLInterface(RenderWindow window, bool gles, const GLInterfaceOptions& options);
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override { return deviceNames; }
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }
};

struct GLDevice final : RenderDevice {
    RenderWindow window = nullptr;
    bool gles = false;
    GLInterfaceOptions options;
    GLThread thread;
    platform::GLContext context;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    uint32_t scratchFramebuffers[2] = {};
    std::vector<std::string> extensions;
    bool debug = false;
    int majorVersion = 0;
    int minorVersion = 0;
    bool clipControl = false;
    bool depthClamp = false;
    bool arm = false;
    bool armFetchDepthStencil = false;
    bool framebufferFetch = false;  // GL_EXT_shader_framebuffer_fetch
    bool blendFuncExtended = false; // dual-source blending (GL_ARB_ or GL_EXT_blend_func_extended)
    int maxTextureImageUnits = 0;
    int maxDrawBuffers = 0;
    std::string glVersion;

    GLDevice(RenderWindow window, bool gles, const GLInterfaceOptions& options);
    ~GLDevice() override;

    // Runs on the GL thread: context, entry points, extensions, capabilities. False on failure.
    bool initialize();
    bool hasExtension(const std::string& name) const;
    // Writes a "rhi_gles: " message, through the debug callback when one is set.
    void report(const char* message, bool severe) const;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc&,
                                                             const RenderPipeline*) override {
        return nullptr;
    }
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure>
    createAccelerationStructure(const RenderAccelerationStructureDesc&) override {
        return nullptr;
    }
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo&, const RenderBottomLevelASMesh*, uint32_t,
                                   bool, bool) override {}
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo&, const RenderTopLevelASInstance*, uint32_t, bool,
                                bool) override {}
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo&, const RenderShaderBindingGroups&,
                                   const RenderPipeline*, RenderDescriptorSet**) override {}
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription& getDescription() const override { return description; }
    uint32_t getSampleCountsSupported(RenderFormat format) const override;
    uint32_t getExtendedFeatures() const override { return 0; }
    uint32_t getVendorFeatures() const override { return 0; }
};

// Vendor id from a GL_VENDOR text: NVIDIA, ATI or AMD, Intel, else 0.
uint32_t glVendorId(const char* vendor);

} // namespace rhi
