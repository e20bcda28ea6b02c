/*
 * Brings up the OpenGL backend: the interface makes a device, and the device makes a context,
 * loads the entry points and records what the driver can do. The flags set during initialization
 * are then read when pipelines are built, so they must be final before the first create call. Most
 * create methods only wrap a new object around the device pointer and leave the GL work to that
 * object's constructor. Driver messages arrive through a callback that filters them and passes
 * them to the device's report method. Teardown runs the other way: GL objects, then the context,
 * then the thread.
 */
#include "rhi/opengl/gl_interface.h"

#include "rhi/opengl/gl_commands.h"
#include "rhi/opengl/gl_functions.h"
#include "rhi/opengl/gl_pipelines.h"
#include "rhi/opengl/gl_resources.h"
#include "rhi/opengl/gl_swap_chain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace rhi {

std::atomic<uint64_t> glPresentCount{0};

std::unique_ptr<RenderInterface> createGLInterface(RenderWindow window, bool gles,
                                                   const GLInterfaceOptions& options) {
    return std::make_unique<GLInterface>(window, gles, options);
}

GLInterface::GLInterface(RenderWindow window, bool gles, const GLInterfaceOptions& options)
    : window(window), gles(gles), options(options) {
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;
    deviceNames.emplace_back(gles ? "OpenGL ES" : "OpenGL");
}

// The preferred name is ignored, since the driver decides which device answers. initialize runs
// through the device's thread because a context belongs to the thread it is current on. When it
// fails, the unique_ptr destroys the half-built device, so the destructor has to cope with any
// stage initialize stopped at.
std::unique_ptr<RenderDevice> GLInterface::createDevice(const std::string&) {
    auto device = std::make_unique<GLDevice>(window, gles, options);
    bool ok = false;
    device->thread.call([&] { ok = device->initialize(); });
    if (!ok)
        return nullptr;
    return device;
}

// The order of the tests matters: matching is by case-sensitive substring, and a text such as
// "NVIDIA CORPORATION" also contains "ATI". Testing NVIDIA first keeps it from being taken for
// AMD. A null or unknown text gives 0.
uint32_t glVendorId(const char* vendor) {
    if (vendor == nullptr)
        return 0;
    if (std::strstr(vendor, "NVIDIA") != nullptr)
        return 0x10DE;
    if (std::strstr(vendor, "ATI") != nullptr || std::strstr(vendor, "AMD") != nullptr)
        return 0x1002;
    if (std::strstr(vendor, "Intel") != nullptr)
        return 0x8086;
    return 0;
}

namespace {

// Called by the driver with the device as the user pointer. Performance messages are dropped
// whatever their severity; of the rest, errors pass at any severity and other types only at medium
// or high. A medium non-error message is passed on with severe false.
void APIENTRY debugMessageCallback(GLenum, GLenum type, GLuint, GLenum severity, GLsizei,
                                   const GLchar* message, const void* user) {
    if (type == GL_DEBUG_TYPE_PERFORMANCE)
        return;
    if (severity != GL_DEBUG_SEVERITY_HIGH && severity != GL_DEBUG_SEVERITY_MEDIUM &&
        type != GL_DEBUG_TYPE_ERROR)
        return;
    const bool severe = type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH;
    static_cast<const GLDevice*>(user)->report(message, severe);
}

} // namespace

GLDevice::GLDevice(RenderWindow window, bool gles, const GLInterfaceOptions& options)
    : window(window), gles(gles), options(options) {
    const char* env = std::getenv("VX64_GL_DEBUG");
    // The variable can only turn debugging on: it must be exactly "1", and any other value leaves
    // the option as given.
    debug = options.debug || (env != nullptr && std::strcmp(env, "1") == 0);
}

// Also runs after a failed initialize, hence the checks: the scratch framebuffer names stay 0
// until initialize generates them. The thread is stopped last because the clean-up itself is a
// call on it, and the context is destroyed after the objects that live in it.
GLDevice::~GLDevice() {
    thread.call([&] {
        if (gl.glDeleteSync != nullptr && context.makeCurrent())
            glesReleaseDepthReadback();
        if (scratchFramebuffers[0] != 0 && gl.glDeleteFramebuffers != nullptr)
            gl.glDeleteFramebuffers(2, scratchFramebuffers);
        if (glDummyBufferTexture != 0) {
            gl.glDeleteTextures(1, &glDummyBufferTexture);
            gl.glDeleteBuffers(1, &glDummyBuffer);
            glDummyBufferTexture = 0;
            glDummyBuffer = 0;
        }
        context.destroy();
    });
    thread.stop();
}

void GLDevice::report(const char* message, bool severe) const {
    if (options.onDebugMessage) {
        options.onDebugMessage(message, severe);
        return;
    }
    std::fprintf(stderr, "rhi_gles: %s\n", message);
}

// Compares whole names, so a prefix of an extension name does not match. The list is filled by
// initialize; before that the answer is false for every name.
bool GLDevice::hasExtension(const std::string& name) const {
    for (const std::string& e : extensions) {
        if (e == name)
            return true;
    }
    return false;
}

bool GLDevice::initialize() {
    platform::GLContextRequest request;
    request.window = window;
    request.gles = gles;
    request.debug = debug;
    if (!context.create(request))
        return false;

    // The version and extension list decide which optional entry points the driver really has: EGL
    // returns a dispatch stub for any name.
    auto getString = reinterpret_cast<PFNGLGETSTRINGPROC>(context.procAddress("glGetString"));
    // These three are fetched by hand because loadGLFunctions needs the version and extension list
    // to judge which names are available, and the gl table is not filled until it has run.
    auto getStringi = reinterpret_cast<PFNGLGETSTRINGIPROC>(context.procAddress("glGetStringi"));
    auto getIntegerv = reinterpret_cast<PFNGLGETINTEGERVPROC>(context.procAddress("glGetIntegerv"));
    if (getString == nullptr || getStringi == nullptr || getIntegerv == nullptr) {
        std::fprintf(stderr, "rhi_gles: missing entry point glGetString.\n");
        return false;
    }
    getIntegerv(GL_MAJOR_VERSION, &majorVersion);
    getIntegerv(GL_MINOR_VERSION, &minorVersion);
    GLint extensionCount = 0;
    getIntegerv(GL_NUM_EXTENSIONS, &extensionCount);
    for (GLint i = 0; i < extensionCount; ++i) {
        const GLubyte* e = getStringi(GL_EXTENSIONS, GLuint(i));
        if (e != nullptr)
            extensions.emplace_back(reinterpret_cast<const char*>(e));
    }
    // Folds the version into one number for comparison: 4.3 becomes 43 and 3.2 becomes 32. A 4.2
    // desktop context gives 42 and is refused.
    const int version = majorVersion * 10 + minorVersion;
    if (version < (gles ? 32 : 43)) {
        std::fprintf(stderr, "rhi_gles: could not create an %s context.\n",
                     gles ? "OpenGL ES 3.2" : "OpenGL 4.3 core");
        return false;
    }
    // Tells the loader which names to trust a non-null pointer for. Names with no rule here count
    // as available; the clip-control pair depends on the API, and on desktop GL 4.5 or the ARB
    // extension is enough.
    auto available = [&](const char* name) {
        const std::string n = name;
        if (n == "glTexStorage1D" || n == "glTexSubImage1D")
            return !gles;
        if (n == "glDebugMessageCallback")
            return true; // core in 4.3 and ES 3.2
        if (n == "glClipControl")
            return !gles && (version >= 45 || hasExtension("GL_ARB_clip_control"));
        if (n == "glClipControlEXT")
            return gles && hasExtension("GL_EXT_clip_control");
        return true;
    };
    if (!loadGLFunctions([&](const char* name) { return context.procAddress(name); }, available))
        return false;

    // Has to follow loadGLFunctions, which fills the table used here. Synchronous output makes the
    // driver call back inside the GL call at fault, so a breakpoint in the callback shows the
    // culprit on the stack.
    if (debug && gl.glDebugMessageCallback != nullptr) {
        gl.glEnable(GL_DEBUG_OUTPUT);
        gl.glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        gl.glDebugMessageCallback(debugMessageCallback, this);
    }

    // Desktop GL has depth clamping and dual-source blending in core, but a driver can be told to hide
    // them (Mesa's extension override does): judge by what it lists.
    depthClamp = gles ? hasExtension("GL_EXT_depth_clamp")
                      : hasExtension("GL_ARB_depth_clamp") || hasExtension("GL_NV_depth_clamp");
    // Sets the depth range of clip space to 0..1 instead of GL's default -1..1. If neither entry
    // point was loaded, clipControl stays false and GLPipeline has the vertex shader corrected
    // during translation instead.
    if (!gles && gl.glClipControl != nullptr) {
        gl.glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        clipControl = true;
    } else if (gles && gl.glClipControlEXT != nullptr) {
        gl.glClipControlEXT(GLLowerLeftExt, GLZeroToOneExt);
        clipControl = true;
    }
    blendFuncExtended =
        gles ? hasExtension("GL_EXT_blend_func_extended") : hasExtension("GL_ARB_blend_func_extended");
    framebufferFetch = hasExtension("GL_EXT_shader_framebuffer_fetch");

    GLint maxTextureSize = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    capabilities = RenderDeviceCapabilities{};
    capabilities.maxTextureSize = uint64_t(maxTextureSize);
    capabilities.triangleFan = true;
    capabilities.colorTargetRead = framebufferFetch;

    const char* vendor = reinterpret_cast<const char*>(gl.glGetString(GL_VENDOR));
    // The vendor text must equal "ARM" exactly. Forcing the flag does not force the depth fetch
    // below, which still needs the driver to list the extension.
    arm = options.forceArm || (vendor != nullptr && std::strcmp(vendor, "ARM") == 0);
    armFetchDepthStencil = arm && hasExtension("GL_ARM_shader_framebuffer_fetch_depth_stencil");
    gl.glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &maxTextureImageUnits);
    gl.glGetIntegerv(GL_MAX_DRAW_BUFFERS, &maxDrawBuffers);

    const char* renderer = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER));
    const char* versionText = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
    // Kept as a member because the program cache hashes it into its file names: another driver
    // version then looks for other files.
    glVersion = versionText != nullptr ? versionText : "";
    description.name = std::string(renderer != nullptr ? renderer : "OpenGL") + " (" + glVersion + ")";
    description.vendor = glVendorId(vendor);

    gl.glGenFramebuffers(2, scratchFramebuffers);
    gl.glEnable(GL_SCISSOR_TEST);
    // Desktop GL ignores the point size written by a shader unless this is enabled; ES has no such
    // switch and uses the written size.
    if (!gles)
        gl.glEnable(GL_PROGRAM_POINT_SIZE);
    // The cache outlives a device, so it must forget what an earlier context had bound before this
    // one is used.
    glStateCache.reset();

    std::fprintf(stdout, "rhi_gles: %s\n", description.name.c_str());
    if (debug) {
        uint32_t w = 0;
        uint32_t h = 0;
        context.clientSize(w, h);
        std::fprintf(stderr, "rhi_gles: context created for a %ld x %ld window\n", long(w), long(h));
    }
    return true;
}

// Returns a mask in which each sample count is its own bit. A driver listing 4 and 2 gives 1 | 4 |
// 2 = 7. Desktop GL reports only single sampling, and so does ES for a format with no GL
// equivalent or no listed counts.
uint32_t GLDevice::getSampleCountsSupported(RenderFormat format) const {
    if (!gles)
        return 1;
    const GLFormatInfo info = toGLFormat(format);
    uint32_t bits = 1;
    // The query needs the GL thread, whose call is not const; the cast lets this const getter use
    // it. The call blocks, so capturing locals by reference is fine.
    const_cast<GLThread&>(thread).call([&] {
        if (gl.glGetInternalformativ == nullptr || info.internalFormat == 0)
            return;
        GLint count = 0;
        gl.glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, info.internalFormat, GL_NUM_SAMPLE_COUNTS, 1,
                                 &count);
        if (count <= 0)
            return;
        std::vector<GLint> samples(size_t(count), 0);
        gl.glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, info.internalFormat, GL_SAMPLES, count,
                                 samples.data());
        for (GLint s : samples) {
            // Only powers of two fit the mask: for 6, 6 & 5 is 4, so it is skipped, as setting its
            // bits would claim 2 and 4.
            if (s >= 1 && s <= 64 && (s & (s - 1)) == 0)
                bits |= uint32_t(s);
        }
    });
    return bits;
}

std::unique_ptr<RenderDescriptorSet> GLDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<GLDescriptorSet>(desc);
}

// Needs no GL work: the SPIR-V is only copied here, and it is translated when a pipeline uses it.
std::unique_ptr<RenderShader> GLDevice::createShader(const void* data, uint64_t size,
                                                     const char* entryPointName, RenderShaderFormat) {
    return std::make_unique<GLShader>(data, size, entryPointName);
}

std::unique_ptr<RenderSampler> GLDevice::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<GLSampler>(this, desc);
}

// Both pipeline kinds share one class, with the constructor picked by the description type. A
// shader that fails to translate, compile or link still yields a non-null object; the failure
// shows in its program and linked fields and on standard error.
std::unique_ptr<RenderPipeline> GLDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<GLPipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> GLDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<GLPipeline>(this, desc);
}

// The list type is ignored: every queue is the same kind of object on the one device.
std::unique_ptr<RenderCommandQueue> GLDevice::createCommandQueue(RenderCommandListType) {
    return std::make_unique<GLCommandQueue>(this);
}

std::unique_ptr<RenderBuffer> GLDevice::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<GLBuffer>(this, desc);
}

std::unique_ptr<RenderTexture> GLDevice::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<GLTexture>(this, desc);
}

std::unique_ptr<RenderPool> GLDevice::createPool(const RenderPoolDesc&) {
    return std::make_unique<GLPool>(this);
}

std::unique_ptr<RenderPipelineLayout> GLDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<GLPipelineLayout>(desc);
}

std::unique_ptr<RenderCommandFence> GLDevice::createCommandFence() {
    return std::make_unique<GLCommandFence>();
}

std::unique_ptr<RenderCommandSemaphore> GLDevice::createCommandSemaphore() {
    return std::make_unique<GLCommandSemaphore>();
}

std::unique_ptr<RenderFramebuffer> GLDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<GLFramebuffer>(this, desc);
}

std::unique_ptr<RenderQueryPool> GLDevice::createQueryPool(uint32_t queryCount) {
    return std::make_unique<GLQueryPool>(queryCount);
}

} // namespace rhi
