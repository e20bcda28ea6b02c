/*
 * Shows rendered pictures in a window and brings depth back to the CPU, with the GL work done on
 * the device's GL thread. A frame acquires a texture index in rotation, draws into that texture
 * and presents it by a flipped blit; resize rebuilds the textures and restarts the rotation. A
 * depth request first retires finished conversions, then queues a new one with a fence behind it.
 * The ring belongs to the GL thread, while a mutex guards the published result that callers copy.
 * A published buffer stays mapped, so it must not be a conversion's target until a newer result
 * replaces it.
 */
#include "rhi/opengl/gl_swap_chain.h"

#include "rhi/opengl/gl_commands.h"
#include "rhi/opengl/gl_functions.h"
#include "rhi/opengl/gl_interface.h"
#include "rhi/opengl/gl_pipelines.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace rhi {

// The size must be known before buildTextures runs. `call` returns only after the work is done, so
// its lambda may capture by reference.
GLSwapChain::GLSwapChain(GLDevice* device, const RenderSwapChainDesc& desc) : device(device), desc(desc) {
    device->thread.call([&] {
        platform::GLContext::windowClientSize(desc.window, width, height);
        gl.glGenFramebuffers(1, &readFramebuffer);
    });
    buildTextures();
    setVsyncEnabled(true);
}

GLSwapChain::~GLSwapChain() {
    textures.clear();
    // The posted deletion may run after this object is gone, so the lambda carries the framebuffer
    // name by value.
    const uint32_t n = readFramebuffer;
    device->thread.post([n] { gl.glDeleteFramebuffers(1, &n); });
}

void GLSwapChain::querySize(uint32_t& w, uint32_t& h) const {
    device->thread.call([&] { platform::GLContext::windowClientSize(desc.window, w, h); });
}

void GLSwapChain::buildTextures() {
    textures.clear();
    if (width == 0 || height == 0)
        return;
    // A requested count of 0 or 1 becomes 2, so successive acquires hand out different textures.
    const uint32_t count = std::max(2u, desc.textureCount);
    for (uint32_t i = 0; i < count; ++i) {
        auto t =
            RenderTextureDesc::Texture2D(width, height, 1, desc.format, RenderTextureFlags::RENDER_TARGET);
        textures.push_back(std::make_unique<GLTexture>(device, t));
    }
}

bool GLSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore**, uint32_t) {
    if (textureIndex >= textures.size())
        return false;
    const GLTexture* texture = textures[textureIndex].get();
    const GLint w = GLint(width);
    const GLint h = GLint(height);
    bool swapped = false;
    device->thread.call([&] {
        if (!device->context.hasWindow())
            return; // a surfaceless context has nothing to show the picture on
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
        gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->name, 0);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Scissoring would clip the blit, so it is off for the copy; afterwards it is on, whatever
        // it was before. The destination runs from y = h down to 0, which turns the picture over.
        gl.glDisable(GL_SCISSOR_TEST);
        gl.glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl.glEnable(GL_SCISSOR_TEST);
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        swapped = device->context.swapBuffers();
        if (swapped)
            glPresentCount.fetch_add(1, std::memory_order_relaxed);
    });
    return swapped;
}

// Pointers obtained from getTexture die here, because the old textures are freed before new ones
// are made. Returns false when the window has no area.
bool GLSwapChain::resize() {
    querySize(width, height);
    buildTextures();
    currentIndex = 0;
    return !textures.empty();
}

bool GLSwapChain::needsResize() const {
    uint32_t w = 0;
    uint32_t h = 0;
    querySize(w, h);
    return w != width || h != height;
}

void GLSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    vsync = vsyncEnabled;
    device->thread.call([&] { device->context.setSwapInterval(vsyncEnabled ? 1 : 0); });
}

RenderTexture* GLSwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

bool GLSwapChain::acquireTexture(RenderCommandSemaphore*, uint32_t* textureIndex) {
    if (textures.empty())
        return false;
    *textureIndex = currentIndex;
    // The index advances at acquire, not at present, and nothing here waits for the GPU: with two
    // textures callers get 0, 1, 0, 1.
    currentIndex = (currentIndex + 1) % uint32_t(textures.size());
    return true;
}

// Depth read-back

namespace {

// One buffer of the ring. `fence` is held while a conversion is pending, and `size` remembers the
// bytes last asked for, so storage is reused while the output size stays the same.
struct DepthSlot {
    uint32_t buffer = 0;
    uint64_t size = 0;
    GLsync fence = nullptr;
    uint32_t tag = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The pending slots are the `pending` ones from `head`, the oldest, onward, wrapping at 3.
// `publishedSlot` is the slot left mapped for readers, or -1 for none.
struct DepthReadbackState {
    DepthSlot slots[3];
    uint32_t pending = 0;
    uint32_t head = 0;
    bool failed = false;
    uint32_t programs[2] = {}; // 2D, multisample
    std::mutex mutex;
    GLDepthReadback published;
    int publishedSlot = -1;
};

DepthReadbackState& depthState() {
    static DepthReadbackState state;
    return state;
}

// Both variants share everything but the sampler type and the size query. The last argument of
// texelFetch is the mip level for a plain texture and the sample index for a multisample one, so 0
// suits both.
std::string depthProgramSource(bool multisample) {
    std::string s = "#version 310 es\n"
                    "layout(local_size_x = 16, local_size_y = 16) in;\n";
    s += multisample ? "layout(binding = 40) uniform highp sampler2DMS depthTexture;\n"
                     : "layout(binding = 40) uniform highp sampler2D depthTexture;\n";
    s += "layout(std430, binding = 0) buffer Words { uint words[]; } outputWords;\n"
         "layout(location = 0) uniform uvec2 size;\n"
         "layout(location = 1) uniform vec2 scale;\n"
         "uint convert(uint c, uint y) {\n";
    s += multisample ? "    ivec2 limit = textureSize(depthTexture) - 1;\n"
                     : "    ivec2 limit = textureSize(depthTexture, 0) - 1;\n";
    // With scale 2, output column 10 reads texel (10 + 0.5) x 2 = 21; `limit` keeps the fetch
    // inside the texture. The arithmetic must stay in step with glesDepth16.
    s += "    ivec2 p = min(ivec2((vec2(float(c), float(y)) + 0.5) * scale), limit);\n"
         "    float z = clamp(texelFetch(depthTexture, p, 0).r, 0.0, 1.0);\n"
         "    uint zFixed = uint(round(z * 262143.0));\n"
         "    int e = clamp(31 - findMSB(~(zFixed << 14)), 0, 7);\n"
         "    uint mantissa = zFixed >> uint(6 - min(6, e));\n"
         "    return (uint(e) << 13) | ((mantissa << 2) & 0x1FFCu);\n"
         "}\n"
         "void main() {\n"
         "    uvec2 id = gl_GlobalInvocationID.xy;\n"
         "    uint rowWords = (size.x + 1u) / 2u;\n"
         "    if (id.x >= rowWords || id.y >= size.y) return;\n"
         "    uint first = convert(id.x * 2u, id.y);\n"
         "    uint second = convert(id.x * 2u + 1u, id.y);\n"
         "    outputWords.words[id.y * rowWords + id.x] = (first << 16) | second;\n"
         "}\n";
    return s;
}

uint32_t buildDepthProgram(bool multisample) {
    const uint32_t shader =
        compileGLShader(GL_COMPUTE_SHADER, depthProgramSource(multisample), "depth to RAM");
    if (shader == 0)
        return 0;
    const uint32_t program = gl.glCreateProgram();
    gl.glAttachShader(program, shader);
    const bool linked = linkGLProgram(program, "depth to RAM");
    gl.glDeleteShader(shader);
    if (!linked) {
        gl.glDeleteProgram(program);
        return 0;
    }
    return program;
}

} // namespace

// Widens z to 18 bits and counts the leading ones, up to 7, as a 3-bit exponent; the 11 mantissa
// bits follow and the low two bits stay 0. For z = 0.5, zFixed is 0x20000 with one leading one, so
// the exponent is 1, the masked mantissa 0 and the result 0x2000. For z = 1 it is 0xFFFC.
uint16_t glesDepth16(float z) {
    z = std::clamp(z, 0.0f, 1.0f);
    const uint32_t zFixed = uint32_t(std::lround(double(z) * 262143.0));
    const uint32_t inverted = ~(zFixed << 14);
    int msb = -1;
    for (int b = 31; b >= 0; --b) {
        if ((inverted >> b) & 1u) {
            msb = b;
            break;
        }
    }
    const int exponent = std::clamp(31 - msb, 0, 7);
    const uint32_t mantissa = zFixed >> (6 - std::min(6, exponent));
    return uint16_t((uint32_t(exponent) << 13) | ((mantissa << 2) & 0x1FFC));
}

void glesReleaseDepthReadback() {
    DepthReadbackState& st = depthState();
    std::lock_guard lock(st.mutex);
    // The published buffer is the only one left mapped, so it is unmapped before the loop deletes
    // the buffers.
    if (st.publishedSlot >= 0) {
        gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, st.slots[st.publishedSlot].buffer);
        gl.glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
        gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    }
    for (DepthSlot& slot : st.slots) {
        if (slot.fence != nullptr)
            gl.glDeleteSync(slot.fence);
        if (slot.buffer != 0)
            gl.glDeleteBuffers(1, &slot.buffer);
        slot = DepthSlot{};
    }
    for (uint32_t& program : st.programs) {
        if (program != 0)
            gl.glDeleteProgram(program);
        program = 0;
    }
    st.pending = 0;
    st.head = 0;
    st.failed = false;
    st.published = GLDepthReadback{};
    st.publishedSlot = -1;
}

GLDepthReadback glesPublishedDepth() {
    DepthReadbackState& st = depthState();
    std::lock_guard lock(st.mutex);
    return st.published;
}

void glesReadDepth16(GLDevice* device, const RenderTexture* texture, uint32_t width, uint32_t height,
                     uint32_t tag, float scaleX, float scaleY) {
    const auto* depth = static_cast<const GLTexture*>(texture);
    device->thread.call([&] {
        DepthReadbackState& st = depthState();
        // Retire finished conversions, oldest first, without waiting.
        int finished = -1;
        while (st.pending > 0) {
            DepthSlot& slot = st.slots[st.head];
            // A timeout of 0 only polls. The first unfinished fence ends the loop, since later
            // slots were submitted after it; when several have finished, the newest wins.
            const GLenum r = gl.glClientWaitSync(slot.fence, 0, 0);
            if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED)
                break;
            gl.glDeleteSync(slot.fence);
            slot.fence = nullptr;
            finished = int(st.head);
            st.head = (st.head + 1) % 3;
            --st.pending;
        }
        // If a reader holds the mutex, this result is dropped and the older one stays published,
        // rather than stalling the GL thread.
        if (finished >= 0 && st.mutex.try_lock()) {
            if (st.publishedSlot >= 0) {
                gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, st.slots[st.publishedSlot].buffer);
                gl.glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
            }
            const DepthSlot& slot = st.slots[finished];
            gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, slot.buffer);
            const void* p =
                gl.glMapBufferRange(GL_SHADER_STORAGE_BUFFER, 0, GLsizeiptr(slot.size), GL_MAP_READ_BIT);
            st.published = {static_cast<const uint32_t*>(p), slot.tag,    slot.width, slot.height,
                            ((slot.width + 1) / 2) * 4,      p != nullptr};
            st.publishedSlot = p != nullptr ? finished : -1;
            gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
            glStateCache.storageBuffers[0] = {};
            st.mutex.unlock();
        }
        // The mapped slot must not be overwritten. With nothing pending, `head` can simply step
        // past it; otherwise moving `head` would lose track of the pending slots.
        const uint32_t next = (st.head + st.pending) % 3;
        if (st.pending == 0 && int(next) == st.publishedSlot)
            st.head = (st.head + 1) % 3;
        const uint32_t target = (st.head + st.pending) % 3;
        // The request is dropped when no slot is free: with slot 0 published and slots 1 and 2
        // pending, the target is (1 + 2) % 3 = 0. Retiring came first, so even a call with a null
        // texture can publish.
        if (st.pending == 3 || int(target) == st.publishedSlot || st.failed || depth == nullptr ||
            depth->name == 0)
            return;
        const bool multisample = depth->target == GL_TEXTURE_2D_MULTISAMPLE;
        uint32_t& program = st.programs[multisample ? 1 : 0];
        if (program == 0) {
            program = buildDepthProgram(multisample);
            // A failed build is remembered, so it is not tried again on every call;
            // glesReleaseDepthReadback clears the mark.
            if (program == 0) {
                st.failed = true;
                return;
            }
        }
        DepthSlot& slot = st.slots[target];
        // An odd width rounds up to a whole word: width 5 takes 3 words, or 12 bytes, a row. The
        // first factor is widened so that the product is computed in 64 bits.
        const uint64_t bytes = uint64_t((width + 1) / 2) * height * 4;
        if (slot.buffer == 0)
            gl.glGenBuffers(1, &slot.buffer);
        gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, slot.buffer);
        if (slot.size != bytes) {
            gl.glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(std::max<uint64_t>(bytes, 4)), nullptr,
                            GL_STREAM_READ);
            slot.size = bytes;
        }
        // A depth attachment just written must reach the texture before it is sampled.
        GLint drawFramebuffer = 0;
        gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
        glDepthWritePending = false;
        if (!device->arm)
            gl.glFlush();
        gl.glActiveTexture(GL_TEXTURE0 + 40);
        glStateCache.activeUnit = 40;
        gl.glBindTexture(depth->target, depth->name);
        glStateCache.textures[40] = {depth->target, depth->name};
        gl.glBindSampler(40, 0);
        glStateCache.samplers[40] = 0;
        // Multisample textures have no filter state, and setting it would be a GL error.
        if (!multisample)
            gl.glTexParameteri(depth->target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, slot.buffer);
        glStateCache.storageBuffers[0] = {};
        gl.glUseProgram(program);
        const GLuint size[2] = {width, height};
        const GLfloat scale[2] = {scaleX, scaleY};
        gl.glUniform2uiv(0, 1, size);
        gl.glUniform2fv(1, 1, scale);
        // Each invocation writes one word and groups are 16 x 16, both rounded up: 1280 x 720
        // gives 640 words a row, hence 40 x 45 groups. The shader skips invocations beyond the
        // edge.
        gl.glDispatchCompute(((width + 1) / 2 + 15) / 16, (height + 15) / 16, 1);
        // The barrier makes the shader's writes visible to the later mapping, and the fence comes
        // after it to cover both. The flush is needed because the poll does not flush, so the
        // fence might otherwise never signal.
        gl.glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        slot.fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        gl.glFlush();
        slot.tag = tag;
        slot.width = width;
        slot.height = height;
        ++st.pending;
    });
}

} // namespace rhi
