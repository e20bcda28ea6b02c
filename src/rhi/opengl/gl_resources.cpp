/*
 * Creates, fills and deletes the GL objects behind the render interface, and keeps the CPU records
 * that bind them. Constructors hand their GL work to the GL thread with a blocking call, so those
 * lambdas may capture the caller's stack by reference; uploads and deletions are posted, so those
 * lambdas carry copies of names and data and never touch the object itself. Buffer data goes from
 * the mapped shadow through a snapshot to GL, or to a CPU store. Descriptor sets and pipeline
 * layouts flatten their ranges by the same sums, so an index found through a layout addresses the
 * matching set's descriptors.
 */
#include "rhi/opengl/gl_resources.h"

#include "rhi/opengl/gl_commands.h"
#include "rhi/opengl/gl_functions.h"
#include "rhi/opengl/gl_interface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace rhi {

// Buffers

GLBuffer::GLBuffer(GLDevice* device, const RenderBufferDesc& desc) : device(device), desc(desc) {
    const bool cpuVisible = desc.heapType == RenderHeapType::UPLOAD ||
                            desc.heapType == RenderHeapType::READBACK ||
                            desc.heapType == RenderHeapType::GPU_UPLOAD;
    // Only these heaps get a shadow; for the others it stays empty, which map and refreshShadow
    // take as "no CPU access".
    if (cpuVisible)
        shadow.assign(size_t(desc.size), 0);
    // Two CPU copies on purpose: the caller writes the shadow at any time, while the store changes
    // only in jobs on the GL thread, in step with the copies that read it. The name stays 0.
    if (desc.heapType == RenderHeapType::UPLOAD && desc.flags == RenderBufferFlags::NONE) {
        store = std::make_shared<std::vector<uint8_t>>(size_t(desc.size), 0);
        return;
    }
    // A buffer of size 0 still gets one byte of GL storage, though its shadow is empty and map
    // returns null.
    const GLsizeiptr size = desc.size == 0 ? 1 : GLsizeiptr(desc.size);
    const GLenum usage = desc.heapType == RenderHeapType::READBACK ? GL_STREAM_READ : GL_DYNAMIC_DRAW;
    device->thread.call([&] {
        gl.glGenBuffers(1, &name);
        // The copy target is used for creation and uploads because binding it leaves the vertex
        // array's index buffer and the other draw bindings alone.
        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, name);
        gl.glBufferData(GL_COPY_WRITE_BUFFER, size, nullptr, usage);
        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    });
}

GLBuffer::~GLBuffer() {
    // A CPU-only buffer has no name and posts nothing; its store is shared, so jobs still queued
    // keep it alive.
    if (name != 0) {
        const uint32_t n = name;
        device->thread.post([n] { gl.glDeleteBuffers(1, &n); });
    }
}

void* GLBuffer::map(uint32_t, const RenderRange*) {
    if (shadow.empty())
        return nullptr;
    // Read-back buffers are not marked, since the host has nothing in them to send before a
    // submission.
    if (desc.heapType == RenderHeapType::UPLOAD || desc.heapType == RenderHeapType::GPU_UPLOAD)
        keptMapped = true;
    return shadow.data();
}

void GLBuffer::unmap(uint32_t, const RenderRange* writtenRange) {
    if (desc.heapType != RenderHeapType::UPLOAD && desc.heapType != RenderHeapType::GPU_UPLOAD)
        return;
    // Cleared before sending: from here on the posted upload carries the data, and a submission
    // need not send it again.
    keptMapped = false;
    uint64_t begin = 0;
    uint64_t end = desc.size;
    // With 256 bytes, a range of 64 to 300 sends [64, 256). A null or empty range sends the whole
    // buffer.
    if (writtenRange != nullptr && writtenRange->begin < writtenRange->end) {
        begin = writtenRange->begin;
        end = std::min(writtenRange->end, desc.size);
    }
    send(begin, end);
}

void GLBuffer::send(uint64_t begin, uint64_t end) {
    // Also catches a range that starts past the end: 300 to 400 in a 256-byte buffer was clamped
    // to end 256, so nothing is sent.
    if (begin >= end)
        return;
    // Copied on the calling thread, so the caller may map and overwrite the shadow again before
    // the job runs. The end must not exceed the shadow's size.
    auto snapshot = std::make_shared<std::vector<uint8_t>>(shadow.begin() + ptrdiff_t(begin),
                                                           shadow.begin() + ptrdiff_t(end));
    if (cpuOnly()) {
        // The lambda holds the store itself, not the buffer, which may be destroyed before the job
        // runs.
        device->thread.post([s = store, snapshot, begin] {
            std::memcpy(s->data() + begin, snapshot->data(), snapshot->size());
        });
        return;
    }
    const uint32_t n = name;
    device->thread.post([n, snapshot, begin] {
        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, n);
        gl.glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(begin), GLsizeiptr(snapshot->size()),
                           snapshot->data());
        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    });
}

void GLBuffer::refreshShadow() {
    assertGLThread();
    if (shadow.empty() || name == 0)
        return;
    gl.glBindBuffer(GL_COPY_READ_BUFFER, name);
    // Mapping for read without the unsynchronized flag makes GL finish earlier writes to the
    // buffer first; this is where the wait happens.
    const void* p = gl.glMapBufferRange(GL_COPY_READ_BUFFER, 0, GLsizeiptr(shadow.size()), GL_MAP_READ_BIT);
    // When mapping fails the shadow keeps its former bytes.
    if (p != nullptr) {
        std::memcpy(shadow.data(), p, shadow.size());
        gl.glUnmapBuffer(GL_COPY_READ_BUFFER);
    }
    gl.glBindBuffer(GL_COPY_READ_BUFFER, 0);
}

std::unique_ptr<RenderBufferFormattedView> GLBuffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<GLBufferFormattedView>(device, this, format);
}

GLBufferFormattedView::GLBufferFormattedView(GLDevice* device, const GLBuffer* buffer, RenderFormat format)
    : device(device), format(format) {
    const uint32_t internalFormat = toGLFormat(format).internalFormat;
    const uint32_t bufferName = buffer->name;
    device->thread.call([&] {
        gl.glGenTextures(1, &texture);
        gl.glBindTexture(GL_TEXTURE_BUFFER, texture);
        // The texture reads the buffer's own storage, so later uploads show through it without a
        // new view. The buffer needs a GL object, as name 0 would attach no storage.
        gl.glTexBuffer(GL_TEXTURE_BUFFER, internalFormat, bufferName);
        gl.glBindTexture(GL_TEXTURE_BUFFER, 0);
        // The raw binds above bypass the state cache, which must forget what it believed bound.
        glStateCache.reset();
    });
}

GLBufferFormattedView::~GLBufferFormattedView() {
    const uint32_t n = texture;
    device->thread.post([n] { gl.glDeleteTextures(1, &n); });
}

// Textures

uint32_t glTextureTarget(const RenderTextureDesc& desc, bool gles) {
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_3D:
        return GL_TEXTURE_3D;
    case RenderTextureDimension::TEXTURE_1D:
        // ES has no 1D textures, so a 1D texture becomes a 2D one there and shaders must sample it
        // as such.
        return gles ? GL_TEXTURE_2D : GL_TEXTURE_1D;
    default:
        // Sample counts 0 and 1 both mean an ordinary 2D texture.
        return desc.multisampling.sampleCount < 2 ? GL_TEXTURE_2D : GL_TEXTURE_2D_MULTISAMPLE;
    }
}

GLTexture::GLTexture(GLDevice* device, const RenderTextureDesc& desc)
    : device(device), desc(desc), target(glTextureTarget(desc, device->gles)),
      formatInfo(toGLFormat(desc.format)) {
    // The name stays 0, so isValid reports false and the destructor deletes nothing.
    if (formatInfo.internalFormat == 0) {
        std::fprintf(stderr, "rhi_gles: texture format %u has no GL storage here.\n", unsigned(desc.format));
        return;
    }
    const GLsizei width = GLsizei(desc.width == 0 ? 1 : desc.width);
    const GLsizei height = GLsizei(desc.height == 0 ? 1 : desc.height);
    const GLsizei depth = GLsizei(desc.depth == 0 ? 1 : desc.depth);
    const GLsizei levels = GLsizei(desc.mipLevels == 0 ? 1 : desc.mipLevels);
    device->thread.call([&] {
        // Drains errors left by earlier calls; otherwise the check below would blame one of them
        // on this storage and throw away a good texture.
        while (gl.glGetError() != GL_NO_ERROR) {
        }
        gl.glGenTextures(1, &name);
        gl.glBindTexture(target, name);
        switch (target) {
        case GL_TEXTURE_2D_MULTISAMPLE:
            // GL_TRUE asks for fixed sample locations, on which all attachments of a framebuffer
            // must agree.
            gl.glTexStorage2DMultisample(target, GLsizei(desc.multisampling.sampleCount),
                                         formatInfo.internalFormat, width, height, GL_TRUE);
            break;
        case GL_TEXTURE_3D:
            gl.glTexStorage3D(target, levels, formatInfo.internalFormat, width, height, depth);
            break;
        case GL_TEXTURE_1D:
            gl.glTexStorage1D(target, levels, formatInfo.internalFormat, width);
            break;
        default:
            gl.glTexStorage2D(target, levels, formatInfo.internalFormat, width, height);
            break;
        }
        const GLenum error = gl.glGetError();
        if (error != GL_NO_ERROR) {
            std::fprintf(stderr, "rhi_gles: the driver refused the storage of a %d x %d texture (0x%X).\n",
                         int(width), int(height), unsigned(error));
            gl.glBindTexture(target, 0);
            gl.glDeleteTextures(1, &name);
            // Marks the texture invalid, as for a format without storage.
            name = 0;
        } else if (target != GL_TEXTURE_2D_MULTISAMPLE) {
            gl.glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
            // The last level, not the count: 5 levels give 4, and 0 levels count as one and give
            // 0.
            gl.glTexParameteri(target, GL_TEXTURE_MAX_LEVEL,
                               desc.mipLevels == 0 ? 0 : GLint(desc.mipLevels - 1));
            // Multisample textures are left out because they have no filter state and GL would
            // raise an error. GL's default minification filter blends mip levels, which would make
            // an integer texture incomplete.
            gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glStateCache.reset();
    });
}

GLTexture::~GLTexture() {
    // A texture that does not own its name leaves the deletion to the owner.
    if (name != 0 && owned) {
        const uint32_t n = name;
        device->thread.post([n] { gl.glDeleteTextures(1, &n); });
    }
}

std::unique_ptr<RenderTextureView> GLTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    auto view = std::make_unique<GLTextureView>();
    // The view holds a plain pointer, so the texture must outlive it.
    view->texture = this;
    view->desc = viewDesc;
    return view;
}

// Samplers

GLSampler::GLSampler(GLDevice* device, const RenderSamplerDesc& desc) : device(device) {
    float border[4];
    toGLBorderColor(desc.borderColor, border);
    const bool gles = device->gles;
    const uint32_t minFilter = toGLMinFilter(desc.minFilter, desc.mipmapMode);
    const uint32_t magFilter = toGLMagFilter(desc.magFilter);
    // Both filters must already be nearest, mip selection included, for one sampler to serve
    // integer textures too; a linear mip mode alone calls for the twin.
    const bool nearest = minFilter == GL_NEAREST_MIPMAP_NEAREST && magFilter == GL_NEAREST;
    // Issues GL calls, so it may only run inside the call below. Everything but the two filters
    // comes from the descriptor, which keeps the twins alike.
    auto make = [&](uint32_t min, uint32_t mag) {
        uint32_t sampler = 0;
        gl.glGenSamplers(1, &sampler);
        gl.glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(min));
        gl.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GLint(mag));
        gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(toGLWrap(desc.addressU)));
        gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(toGLWrap(desc.addressV)));
        gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(toGLWrap(desc.addressW)));
        gl.glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, desc.minLOD);
        // An "unlimited" maximum such as FLT_MAX becomes 1000, far beyond any real mip level.
        gl.glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, std::min(desc.maxLOD, 1000.0f));
        // ES has no LOD bias among its sampler parameters, so there the bias is dropped.
        if (!gles)
            gl.glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, desc.mipLODBias);
        if (desc.comparisonEnabled) {
            gl.glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            gl.glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC,
                                   GLint(toGLComparison(desc.comparisonFunc)));
        }
        gl.glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        return sampler;
    };
    device->thread.call([&] {
        name = make(minFilter, magFilter);
        integerName = nearest ? name : make(GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST);
    });
}

GLSampler::~GLSampler() {
    const uint32_t names[2] = {name, integerName};
    // A shared name is listed only once.
    const GLsizei count = integerName != name ? 2 : 1;
    device->thread.post([names, count] { gl.glDeleteSamplers(count, names); });
}

// Framebuffers

GLFramebuffer::GLFramebuffer(GLDevice* device, const RenderFramebufferDesc& desc) : device(device) {
    device->thread.call([&] {
        gl.glGenFramebuffers(1, &name);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, name);
        std::vector<GLenum> drawBuffers;
        for (uint32_t i = 0; i < desc.colorAttachmentsCount; ++i) {
            const auto* texture = static_cast<const GLTexture*>(desc.colorAttachments[i]);
            // Level 0 is the one attached, so the sizes below are those of the whole texture.
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, texture->target,
                                      texture->name, 0);
            // Fragment output i writes attachment i. Without this list GL would draw to the first
            // attachment only.
            drawBuffers.push_back(GL_COLOR_ATTACHMENT0 + i);
            attachments.push_back(texture->name);
            if (texture->desc.multisampling.sampleCount > 1)
                multisampled = true;
            width = texture->desc.width;
            height = texture->desc.height;
        }
        colorCount = desc.colorAttachmentsCount;
        if (desc.depthAttachment != nullptr) {
            const auto* texture = static_cast<const GLTexture*>(desc.depthAttachment);
            // A format with stencil is attached to both points at once; a depth-only texture is
            // not valid at the combined point.
            const GLenum point =
                texture->formatInfo.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, point, texture->target, texture->name, 0);
            attachments.push_back(texture->name);
            hasDepth = true;
            // The depth attachment is read last, so its size wins over the colour ones; all are
            // expected to match.
            width = texture->desc.width;
            height = texture->desc.height;
        }
        if (drawBuffers.empty()) {
            // A depth-only framebuffer has to turn colour output off, as the default draw buffer
            // names an attachment it lacks.
            const GLenum none = GL_NONE;
            gl.glDrawBuffers(1, &none);
        } else {
            gl.glDrawBuffers(GLsizei(drawBuffers.size()), drawBuffers.data());
        }
        const GLenum status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
        // Only reported: the object keeps its name and is returned as it is.
        if (status != GL_FRAMEBUFFER_COMPLETE)
            std::fprintf(stderr, "rhi_gles: incomplete framebuffer (0x%X).\n", unsigned(status));
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    });
}

GLFramebuffer::~GLFramebuffer() {
    const uint32_t n = name;
    device->thread.post([n] { gl.glDeleteFramebuffers(1, &n); });
}

// Descriptor sets and layouts

GLDescriptorSet::GLDescriptorSet(const RenderDescriptorSetDesc& desc) {
    size_t count = 0;
    for (uint32_t i = 0; i < desc.descriptorRangesCount; ++i) {
        // For a boundless last range the size comes from boundlessRangeSize, not the range's
        // count: counts 3 and 1 plus a boundless 100 make 104 descriptors.
        const bool boundless = desc.lastRangeIsBoundless && i + 1 == desc.descriptorRangesCount;
        count += boundless ? (desc.boundlessRangeSize == 0 ? 1 : desc.boundlessRangeSize)
                           : desc.descriptorRanges[i].count;
    }
    descriptors.resize(count);
}

void GLDescriptorSet::setBuffer(uint32_t index, const RenderBuffer* buffer, uint64_t size,
                                const RenderBufferStructuredView* structuredView,
                                const RenderBufferFormattedView* formattedView) {
    // An index past the end is ignored. The setters store plain pointers and each touches only its
    // own fields, leaving the rest of the descriptor as it was.
    if (index >= descriptors.size())
        return;
    GLDescriptor& d = descriptors[index];
    d.buffer = static_cast<const GLBuffer*>(buffer);
    d.size = size;
    // Without a structured view these go back to 0, so no stride or offset survives from an
    // earlier buffer.
    d.structureByteStride = structuredView != nullptr ? structuredView->structureByteStride : 0;
    d.firstElement = structuredView != nullptr ? structuredView->firstElement : 0;
    d.formattedView = static_cast<const GLBufferFormattedView*>(formattedView);
}

void GLDescriptorSet::setTexture(uint32_t index, const RenderTexture* texture, RenderTextureLayout,
                                 const RenderTextureView* view) {
    if (index >= descriptors.size())
        return;
    descriptors[index].texture = static_cast<const GLTexture*>(texture);
    descriptors[index].textureView = static_cast<const GLTextureView*>(view);
}

void GLDescriptorSet::setSampler(uint32_t index, const RenderSampler* sampler) {
    if (index >= descriptors.size())
        return;
    descriptors[index].sampler = static_cast<const GLSampler*>(sampler);
}

// A range covers count consecutive bindings. With binding 0, count 3 at start 0 and binding 5,
// count 1 at start 3, (2, 0) gives 2, (5, 0) gives 3 and (4, 0) gives -1. The first matching range
// wins.
int64_t GLSetLayout::find(uint32_t binding, uint32_t element) const {
    for (size_t i = 0; i < ranges.size(); ++i) {
        const RenderDescriptorRange& r = ranges[i];
        const uint32_t count = r.count == 0 ? 1 : r.count;
        if (binding >= r.binding && binding < r.binding + count) {
            return int64_t(rangeStarts[i]) + int64_t(binding - r.binding) + int64_t(element);
        }
    }
    return -1;
}

const GLSampler* GLSetLayout::immutableSampler(uint32_t binding) const {
    for (size_t i = 0; i < ranges.size(); ++i) {
        const RenderDescriptorRange& r = ranges[i];
        const uint32_t count = r.count == 0 ? 1 : r.count;
        if (binding >= r.binding && binding < r.binding + count) {
            const uint32_t k = binding - r.binding;
            // The inner list is empty for a range without immutable samplers, so such a binding
            // gives null.
            return k < immutableSamplers[i].size() ? immutableSamplers[i][k] : nullptr;
        }
    }
    return nullptr;
}

GLPipelineLayout::GLPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    pushConstantRanges.assign(desc.pushConstantRanges,
                              desc.pushConstantRanges + desc.pushConstantRangesCount);
    for (uint32_t s = 0; s < desc.descriptorSetDescsCount; ++s) {
        const RenderDescriptorSetDesc& setDesc = desc.descriptorSetDescs[s];
        GLSetLayout set;
        uint32_t start = 0;
        for (uint32_t r = 0; r < setDesc.descriptorRangesCount; ++r) {
            RenderDescriptorRange range = setDesc.descriptorRanges[r];
            set.rangeStarts.push_back(start);
            std::vector<const GLSampler*> samplers;
            if (range.immutableSampler != nullptr) {
                // Runs before a boundless count replaces range.count below, so it reads just the
                // declared number of entries.
                for (uint32_t k = 0; k < range.count; ++k)
                    samplers.push_back(static_cast<const GLSampler*>(range.immutableSampler[k]));
            }
            // The pointers are copied by now; the stored range must not keep pointing into the
            // caller's array, which may not outlive this constructor.
            range.immutableSampler = nullptr;
            const bool boundless = setDesc.lastRangeIsBoundless && r + 1 == setDesc.descriptorRangesCount;
            if (boundless)
                range.count = setDesc.boundlessRangeSize == 0 ? 1 : setDesc.boundlessRangeSize;
            // Must add up as in the GLDescriptorSet constructor, or find would return indexes of
            // other descriptors.
            start += range.count;
            set.ranges.push_back(range);
            set.immutableSamplers.push_back(std::move(samplers));
        }
        sets.push_back(std::move(set));
    }
}

// The pool holds no memory of its own: both methods forward to the device, and the results do not
// depend on the pool.
std::unique_ptr<RenderBuffer> GLPool::createBuffer(const RenderBufferDesc& desc) {
    return device->createBuffer(desc);
}

std::unique_ptr<RenderTexture> GLPool::createTexture(const RenderTextureDesc& desc) {
    return device->createTexture(desc);
}

} // namespace rhi
