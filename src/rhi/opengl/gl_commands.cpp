/*
 * Records rendering commands as closures in a stream and replays them later on the GL thread.
 * Recording methods resolve pointers, check ranges and copy caller data, while the closures make
 * the GL calls against a replay state that starts fresh with each submission. Draws and dispatches
 * bring the bindings up to date just before they run, using a cache of what is bound to skip
 * redundant calls. The queue shares ownership of the streams with the GL thread and signals a
 * fence after replay. Objects captured by pointer must outlive that replay.
 */
#include "rhi/opengl/gl_commands.h"

#include "rhi/opengl/gl_functions.h"
#include "rhi/opengl/gl_interface.h"
#include "rhi/opengl/gl_swap_chain.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

namespace rhi {

// Mirror of the context's indexed buffer, image, texture and sampler bindings. It is valid only
// while each change to them goes through it; code that binds directly must reset or update it.
GLStateCache glStateCache;
// Set by each replayed dispatch and cleared by the next replayed barrier, so barriers with no
// dispatch before them cost no glMemoryBarrier.
bool glMemoryBarrierPending = false;
// Set by draws whose pipeline writes depth and by depth-stencil clears. A dispatch clears it when
// it rebinds the framebuffer; it carries over from one submission to the next.
bool glDepthWritePending = false;
// Placeholder texture and its buffer for unbound texel-buffer slots, created on first need in
// bindDescriptorSets and then shared by all pipelines.
uint32_t glDummyBufferTexture = 0;
uint32_t glDummyBuffer = 0;

// Forgets the mirrored bindings without touching GL, so that the next bind of each slot is issued.
// Needed at the start of a submission and after code that binds textures directly.
void GLStateCache::reset() {
    for (auto& b : storageBuffers)
        b = BufferBinding{};
    for (auto& b : uniformBuffers)
        b = BufferBinding{};
    for (auto& i : images)
        i = ImageBinding{};
    for (auto& t : textures)
        t = TextureBinding{};
    // Zero would not do as the unknown value, since 0 is a real state here: no sampler object
    // bound. With ~0u the first bind of sampler 0 is still issued.
    for (auto& s : samplers)
        s = ~0u;
    activeUnit = ~0u;
}

// Command stream

void* GLCommandStream::allocate(size_t size) {
    // Only moves forward: when a request does not fit, the tail of the current chunk stays unused
    // until clear. With 100 bytes left, a 120-byte request goes to the next chunk, and a later
    // 50-byte one follows it there rather than going back.
    while (current_ < chunks_.size() && chunks_[current_].capacity - chunks_[current_].used < size)
        ++current_;
    if (current_ == chunks_.size()) {
        Chunk chunk;
        // A request above ChunkSize gets a chunk of exactly its own size. Growing the chunk vector
        // moves only the owning pointers, so addresses handed out earlier stay valid.
        chunk.capacity = std::max(ChunkSize, size);
        chunk.bytes.reset(new std::byte[chunk.capacity]);
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_[current_];
    void* at = chunk.bytes.get() + chunk.used;
    chunk.used += size;
    return at;
}

// Runs the entries in recording order and leaves them intact, so one stream can be replayed many
// times, as a bundle used by several lists is. Each closure lies directly behind its entry header,
// at e + 1.
void GLCommandStream::replay(GLReplayState& state) const {
    for (Entry* e = first_; e != nullptr; e = e->next)
        e->run(e + 1, state);
}

// Destroys the closures, which also releases any nested bundle streams they hold, then rewinds the
// chunks without freeing them so that the next recording reuses the memory. No replay may still be
// using the stream; begin checks this through the use count.
void GLCommandStream::clear() {
    for (Entry* e = first_; e != nullptr;) {
        // The link is read before the entry's closure is destroyed.
        Entry* next = e->next;
        e->destroy(e + 1);
        e = next;
    }
    first_ = nullptr;
    last_ = nullptr;
    count_ = 0;
    for (Chunk& c : chunks_)
        c.used = 0;
    current_ = 0;
}

// Replay helpers (GL thread)

namespace {

// Records the rectangle as the list's current scissor so that restoreScissor can bring it back
// after a clear or resolve. An inverted rectangle, such as left 10 and right 4, becomes width 0,
// as glScissor rejects negative sizes.
void setScissor(GLReplayState& s, const RenderRect& r) {
    s.scissor = r;
    s.scissorValid = true;
    gl.glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
}

void restoreScissor(GLReplayState& s) {
    if (s.scissorValid) {
        const RenderRect& r = s.scissor;
        gl.glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    }
}

// Without a bound framebuffer the rectangle is empty, so a clear limited to it touches nothing.
RenderRect wholeFramebuffer(const GLReplayState& s) {
    if (s.framebuffer == nullptr)
        return {};
    return {0, 0, int32_t(s.framebuffer->width), int32_t(s.framebuffer->height)};
}

void activeUnit(uint32_t unit) {
    if (glStateCache.activeUnit != unit) {
        gl.glActiveTexture(GL_TEXTURE0 + unit);
        glStateCache.activeUnit = unit;
    }
}

// Brings the context in line with the replay state before a draw. Returns false when no linked
// graphics pipeline is bound, and the caller must then skip the draw.
bool prepareDraw(GLReplayState& s) {
    const GLPipeline* p = s.pipeline;
    if (p == nullptr || !p->linked || p->isCompute)
        return false;
    // Clears overwrite the colour or depth masks and mark the pipeline dirty; its state is applied
    // again here, once, however many clears came before the draw.
    if (s.pipelineDirty)
        applyPipelineState(s, p);
    if (p->desc.depthEnabled && p->desc.depthWriteEnabled)
        glDepthWritePending = true;
    // Without a layout set on the list, the one the pipeline was created with is used.
    bindDescriptorSets(*p, s.graphicsLayout != nullptr ? s.graphicsLayout : p->layout, s.graphicsSets);
    uploadPushConstants(p->uniforms, s.graphicsPushConstants);
    // The element buffer and vertex buffer bindings belong to the vertex array object, so
    // switching it makes both caches meaningless. Resetting them forces fresh binds; keeping them
    // would leave the new array with whatever it last held.
    if (p->vertexArray != s.boundVertexArray) {
        gl.glBindVertexArray(p->vertexArray);
        s.boundVertexArray = p->vertexArray;
        s.boundElementBuffer = ~0u;
        for (auto& v : s.vertexBindingCache)
            v = GLVertexBinding{};
    }
    for (const RenderInputSlot& slot : p->inputSlots) {
        const uint32_t i = slot.index % 8;
        const RenderVertexBufferView& view = s.vertexBuffers[i];
        const auto* buffer = static_cast<const GLBuffer*>(view.buffer.ref);
        const uint32_t name = buffer != nullptr ? buffer->name : 0;
        GLVertexBinding& cached = s.vertexBindingCache[i];
        // Offset and stride count as well as the name: the same buffer at another offset must be
        // bound again.
        if (cached.name == name && cached.offset == view.buffer.offset && cached.stride == slot.stride)
            continue;
        gl.glBindVertexBuffer(i, name, GLintptr(view.buffer.offset), GLsizei(slot.stride));
        cached = {name, view.buffer.offset, slot.stride};
    }
    return true;
}

} // namespace

// Applies the whole fixed-function state of a pipeline without comparing it to the previous one.
// For a compute pipeline, making the program current is all that is done, and depth, cull and
// blend state stay as they were.
void applyPipelineState(GLReplayState& s, const GLPipeline* p) {
    assertGLThread();
    s.pipelineDirty = false;
    gl.glUseProgram(p->program);
    if (p->isCompute)
        return;
    const RenderGraphicsPipelineDesc& d = p->desc;
    if (d.depthEnabled) {
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(toGLComparison(d.depthFunction));
    } else {
        gl.glDisable(GL_DEPTH_TEST);
    }
    gl.glDepthMask(d.depthWriteEnabled ? GL_TRUE : GL_FALSE);
    // GL expresses this the other way round: clipping on means clamping off. The state is left
    // alone on devices without depth clamp, where the enum would raise an error.
    if (p->device->depthClamp) {
        if (d.depthClipEnabled)
            gl.glDisable(GL_DEPTH_CLAMP);
        else
            gl.glEnable(GL_DEPTH_CLAMP);
    }
    if (d.cullMode == RenderCullMode::NONE) {
        gl.glDisable(GL_CULL_FACE);
    } else {
        gl.glEnable(GL_CULL_FACE);
        gl.glCullFace(d.cullMode == RenderCullMode::FRONT ? GL_FRONT : GL_BACK);
    }
    // The winding names are crossed on purpose of the mapping used here: a clockwise front face
    // becomes GL_CCW, and anything else GL_CW. Culling depends on this pairing.
    gl.glFrontFace(d.frontFace == RenderFrontFace::CLOCKWISE ? GL_CCW : GL_CW);
    if (d.depthBias != 0 || d.slopeScaledDepthBias != 0.0f) {
        gl.glEnable(GL_POLYGON_OFFSET_FILL);
        // glPolygonOffset takes the slope factor first and the constant units second.
        gl.glPolygonOffset(d.slopeScaledDepthBias, float(d.depthBias));
    } else {
        gl.glDisable(GL_POLYGON_OFFSET_FILL);
    }
    const int drawBuffers = p->device->maxDrawBuffers;
    if (drawBuffers <= 0)
        return;
    // Targets past the pipeline's own get blending switched off, so none is inherited from an
    // earlier pipeline. With 8 draw buffers and 2 targets, indices 2 to 7 are disabled.
    const uint32_t targets = uint32_t(std::min(drawBuffers, 8));
    for (uint32_t i = 0; i < targets; ++i) {
        if (i >= d.renderTargetCount) {
            if (i > 0 || d.renderTargetCount == 0)
                gl.glDisablei(GL_BLEND, i);
            continue;
        }
        const RenderBlendDesc& b = d.renderTargetBlend[i];
        // Target 0 of a pipeline with dualSourceEmulated set never uses GL blending, whatever its
        // description asks for; its write mask still applies.
        if (b.blendEnabled && !(i == 0 && p->dualSourceEmulated)) {
            gl.glEnablei(GL_BLEND, i);
            gl.glBlendFuncSeparatei(i, toGLBlendFactor(b.srcBlend), toGLBlendFactor(b.dstBlend),
                                    toGLBlendFactor(b.srcBlendAlpha), toGLBlendFactor(b.dstBlendAlpha));
            gl.glBlendEquationSeparatei(i, toGLBlendOperation(b.blendOp), toGLBlendOperation(b.blendOpAlpha));
        } else {
            gl.glDisablei(GL_BLEND, i);
        }
        // Bits 0 to 3 enable red, green, blue and alpha. A mask of 0x7, for instance, leaves the
        // target's alpha untouched.
        const uint8_t m = b.renderTargetWriteMask;
        gl.glColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    }
}

// Binds what the pipeline's shaders use, looking each resource up by set, binding and array
// element. Descriptors are read here, at replay, so a change made after recording is seen. A
// missing buffer or image descriptor leaves its unit as it was. Binds matching the cache are
// skipped, while units beyond the cached range are bound every time.
void bindDescriptorSets(const GLPipeline& pipeline, const GLPipelineLayout* layout,
                        const GLDescriptorSet* const* sets) {
    assertGLThread();
    if (layout == nullptr)
        return;
    // Gives null for a set that is out of range or unbound, a binding the layout does not have, or
    // an index past the set's descriptors, so callers need a single check.
    auto find = [&](uint32_t set, uint32_t binding, uint32_t element) -> const GLDescriptor* {
        if (set >= 8 || sets[set] == nullptr || set >= layout->sets.size())
            return nullptr;
        const int64_t index = layout->sets[set].find(binding, element);
        if (index < 0 || size_t(index) >= sets[set]->descriptors.size())
            return nullptr;
        return &sets[set]->descriptors[size_t(index)];
    };
    for (const ResourceBinding& b : pipeline.resourceBindings) {
        for (uint32_t e = 0; e < b.count; ++e) {
            const GLDescriptor* d = find(b.set, b.binding, e);
            if (d == nullptr)
                continue;
            // Elements of an array take consecutive units: slot 3 with a count of 2 uses units 3
            // and 4.
            const uint32_t unit = b.slot + e;
            if (b.kind == vx64::ResourceKind::STORAGE_IMAGE) {
                uint32_t texture = 0;
                uint32_t bound = 0;
                if (b.isTexelBuffer && d->formattedView != nullptr) {
                    texture = d->formattedView->texture;
                    bound = toGLFormat(d->formattedView->format).internalFormat;
                } else if (!b.isTexelBuffer && d->texture != nullptr) {
                    texture = d->texture->name;
                    bound = d->texture->formatInfo.internalFormat;
                }
                if (texture == 0)
                    continue;
                // A write-only image is bound with the texture's own format. An image the shader
                // reads keeps the format declared in the shader, if there is one, because GL
                // interprets loads through the format given at bind time.
                const uint32_t format =
                    (bound == 0 || (!b.writeOnly && b.glFormat != 0)) ? b.glFormat : bound;
                if (unit < 64) {
                    auto& c = glStateCache.images[unit];
                    if (c.name == texture && c.format == format)
                        continue;
                    c = {texture, format};
                }
                gl.glBindImageTexture(unit, texture, 0, GL_FALSE, 0, GL_READ_WRITE, format);
                continue;
            }
            if (d->buffer == nullptr || d->buffer->name == 0)
                continue;
            const uint64_t whole = d->buffer->desc.size;
            const uint64_t offset = uint64_t(d->firstElement) * d->structureByteStride;
            // An offset past the end would wrap the unsigned subtraction, hence the test. For a
            // 256-byte buffer, element 2 with stride 16 gives offset 32 and 224 bytes; a
            // descriptor size of 64 then cuts that to 64, while a size of 0 means the rest of the
            // buffer.
            uint64_t size = offset > whole ? 0 : whole - offset;
            if (d->size != 0)
                size = std::min(size, d->size);
            const bool uniform = b.kind == vx64::ResourceKind::UNIFORM_BUFFER;
            GLStateCache::BufferBinding* cached = nullptr;
            if (uniform && unit < 128)
                cached = &glStateCache.uniformBuffers[unit];
            else if (!uniform && unit < 64)
                cached = &glStateCache.storageBuffers[unit];
            if (cached != nullptr) {
                if (cached->name == d->buffer->name && cached->offset == offset && cached->size == size)
                    continue;
                *cached = {d->buffer->name, offset, size};
            }
            const GLenum target = uniform ? GL_UNIFORM_BUFFER : GL_SHADER_STORAGE_BUFFER;
            // A binding that covers the whole buffer goes through glBindBufferBase; any other
            // needs an explicit range.
            if (offset != 0 || size != whole)
                gl.glBindBufferRange(target, unit, d->buffer->name, GLintptr(offset), GLsizeiptr(size));
            else
                gl.glBindBufferBase(target, unit, d->buffer->name);
        }
    }
    const bool arm = pipeline.device->arm;
    for (const CombinedSamplerBinding& t : pipeline.textureBindings) {
        for (uint32_t e = 0; e < t.arraySize; ++e) {
            const uint32_t unit = t.textureUnit + e;
            const GLDescriptor* d = find(t.imageSet, t.imageBinding, e);
            uint32_t target = 0;
            uint32_t name = 0;
            bool haveTexture = true;
            bool integer = false;
            if (t.isTexelBuffer) {
                target = GL_TEXTURE_BUFFER;
                // An unbound texel buffer binds texture 0, except with the arm flag, where a
                // texture of one zero RGBA32F texel takes its place.
                if (d != nullptr && d->formattedView != nullptr) {
                    name = d->formattedView->texture;
                } else if (arm) {
                    if (glDummyBufferTexture == 0) {
                        const float zeros[4] = {};
                        gl.glGenBuffers(1, &glDummyBuffer);
                        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, glDummyBuffer);
                        gl.glBufferData(GL_COPY_WRITE_BUFFER, sizeof(zeros), zeros, GL_STATIC_DRAW);
                        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
                        gl.glGenTextures(1, &glDummyBufferTexture);
                        // The creation below binds the texture on this unit directly, so the cache
                        // entry is updated as well. The general path further down then finds the
                        // binding already in place.
                        activeUnit(unit);
                        gl.glBindTexture(GL_TEXTURE_BUFFER, glDummyBufferTexture);
                        gl.glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, glDummyBuffer);
                        if (unit < 192)
                            glStateCache.textures[unit] = {GL_TEXTURE_BUFFER, glDummyBufferTexture};
                    }
                    name = glDummyBufferTexture;
                }
            } else if (d != nullptr && d->texture != nullptr) {
                target = d->texture->target;
                name = d->texture->name;
                integer = d->texture->formatInfo.integer;
            } else {
                // With no texture to bind, the unit keeps its previous one, but its sampler is
                // still updated below.
                haveTexture = false;
            }
            if (haveTexture) {
                const bool cachedSame = unit < 192 && glStateCache.textures[unit].target == target &&
                                        glStateCache.textures[unit].name == name;
                if (!cachedSame) {
                    activeUnit(unit);
                    // With the arm flag, a texel buffer is unbound before the new one is bound, so
                    // the unit never goes straight from one buffer texture to another.
                    if (arm && target == GL_TEXTURE_BUFFER)
                        gl.glBindTexture(GL_TEXTURE_BUFFER, 0);
                    gl.glBindTexture(target, name);
                    if (unit < 192)
                        glStateCache.textures[unit] = {target, name};
                }
            }
            if (t.isTexelBuffer && arm)
                continue;
            uint32_t sampler = 0;
            if (!t.usesDummySampler) {
                const GLSampler* s = nullptr;
                // An immutable sampler in the layout wins over one written to the descriptor set.
                // If neither exists, sampler 0 is bound and the texture's own parameters apply.
                if (t.samplerSet < layout->sets.size())
                    s = layout->sets[t.samplerSet].immutableSampler(t.samplerBinding);
                if (s == nullptr) {
                    const GLDescriptor* sd = find(t.samplerSet, t.samplerBinding, 0);
                    s = sd != nullptr ? sd->sampler : nullptr;
                }
                // Integer textures use the sampler's separate integer object. GL treats an integer
                // texture as incomplete under linear filtering, so the ordinary object may not
                // suit it.
                sampler = s == nullptr ? 0 : integer ? s->integerName : s->name;
            }
            if (unit < 192 && glStateCache.samplers[unit] == sampler)
                continue;
            gl.glBindSampler(unit, sampler);
            if (unit < 192)
                glStateCache.samplers[unit] = sampler;
        }
    }
}

// Sends the members of the 256-byte block to the matching uniforms. The glUniform calls write to
// the current program, so the program that owns these uniforms must be in use. Each list remembers
// its own last values, which is why a compute variant passes its own list.
void uploadPushConstants(std::vector<GLUniform>& uniforms, const uint8_t* block) {
    assertGLThread();
    for (GLUniform& u : uniforms) {
        const PushConstantMember& m = u.member;
        const uint32_t count = m.arraySize != 0 ? m.arraySize : 1;
        const bool matrix = m.vecSize == 4 && m.columns == 4;
        // A 4 x 4 matrix takes 64 bytes, other members 4 bytes per component. An array size of 0
        // means a single element.
        const uint32_t elementSize = matrix ? 64 : m.vecSize * 4;
        const uint32_t total = elementSize * count;
        if (m.offset + total > 256)
            continue; // reaches past the push-constant block
        const uint8_t* data = block + m.offset;
        // Only values of up to 64 bytes are remembered and skipped when unchanged. A vec4 array of
        // 4 elements fits exactly; one of 5 takes 80 bytes and is uploaded on every call.
        if (total <= 64) {
            if (u.lastValid && std::memcmp(u.lastValue, data, total) == 0)
                continue;
            std::memcpy(u.lastValue, data, total);
            u.lastValid = true;
        }
        const GLsizei n = GLsizei(count);
        if (matrix) {
            gl.glUniformMatrix4fv(u.location, n, m.rowMajor ? GL_TRUE : GL_FALSE,
                                  reinterpret_cast<const float*>(data));
        } else if (m.scalarKind == 1) {
            const auto* v = reinterpret_cast<const GLint*>(data);
            switch (m.vecSize) {
            case 1:
                gl.glUniform1iv(u.location, n, v);
                break;
            case 2:
                gl.glUniform2iv(u.location, n, v);
                break;
            case 3:
                gl.glUniform3iv(u.location, n, v);
                break;
            default:
                gl.glUniform4iv(u.location, n, v);
                break;
            }
        } else if (m.scalarKind == 2) {
            const auto* v = reinterpret_cast<const GLuint*>(data);
            switch (m.vecSize) {
            case 1:
                gl.glUniform1uiv(u.location, n, v);
                break;
            case 2:
                gl.glUniform2uiv(u.location, n, v);
                break;
            case 3:
                gl.glUniform3uiv(u.location, n, v);
                break;
            default:
                gl.glUniform4uiv(u.location, n, v);
                break;
            }
        } else {
            const auto* v = reinterpret_cast<const GLfloat*>(data);
            switch (m.vecSize) {
            case 1:
                gl.glUniform1fv(u.location, n, v);
                break;
            case 2:
                gl.glUniform2fv(u.location, n, v);
                break;
            case 3:
                gl.glUniform3fv(u.location, n, v);
                break;
            default:
                gl.glUniform4fv(u.location, n, v);
                break;
            }
        }
    }
}

// Recording

GLCommandList::GLCommandList(GLDevice* device)
    : device(device), stream(std::make_shared<GLCommandStream>()) {}

// Reuses the stream when this list is its sole owner. If a submission or another list's recording
// still holds it, a new stream is started and the holder keeps the old one unchanged.
void GLCommandList::begin() {
    if (stream.use_count() == 1)
        stream->clear();
    else
        stream = std::make_shared<GLCommandStream>();
    graphicsLayout = nullptr;
    computeLayout = nullptr;
    // These flags decide whether setFramebuffer supplies a default viewport and scissor, so each
    // recording starts with neither set.
    viewportSet = false;
    scissorSet = false;
    uploadsRead.clear();
}

std::unique_ptr<RenderCommandList> GLCommandList::createBundle(const RenderFramebuffer*) {
    return std::make_unique<GLCommandList>(device);
}

// Embeds the bundle's current stream instead of copying its commands. The bundle must be recorded
// by now: its upload reads are merged here, and reads it notes later would be missed by this list.
void GLCommandList::executeBundle(const RenderCommandList* bundle) {
    const auto* b = static_cast<const GLCommandList*>(bundle);
    if (b == nullptr)
        return;
    for (GLBuffer* buffer : b->uploadsRead)
        noteRead(buffer);
    // Held by this recording: beginning the bundle again while it is held starts a new stream.
    std::shared_ptr<const GLCommandStream> nested = b->stream;
    stream->record([nested](GLReplayState& s) { nested->replay(s); });
    // The bundle may have changed the layout during replay. Forgetting it here means graphics push
    // constants are dropped until setGraphicsPipelineLayout is called again.
    graphicsLayout = nullptr;
}

// Collects the upload-heap buffers this recording reads, each once, for executeCommandLists to
// send if they are still mapped. Null and buffers in other heaps are ignored.
void GLCommandList::noteRead(const RenderBuffer* buffer) {
    auto* b = const_cast<GLBuffer*>(static_cast<const GLBuffer*>(buffer));
    if (b == nullptr ||
        (b->desc.heapType != RenderHeapType::UPLOAD && b->desc.heapType != RenderHeapType::GPU_UPLOAD))
        return;
    if (std::find(uploadsRead.begin(), uploadsRead.end(), b) == uploadsRead.end())
        uploadsRead.push_back(b);
}

// Barriers are not translated one by one. Any call issues one full memory barrier if a dispatch
// has run since the last.
void GLCommandList::barriers(RenderBarrierStages, const RenderBufferBarrier*, uint32_t,
                             const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) {
    bool flush = false;
    // The flush decision needs the caller's array, so it is made while recording and only the
    // result is captured. It applies to GLES devices without the arm flag, when some texture moves
    // to DEPTH_READ.
    if (device->gles && !device->arm) {
        for (uint32_t i = 0; i < textureBarriersCount; ++i)
            flush = flush || textureBarriers[i].layout == RenderTextureLayout::DEPTH_READ;
    }
    stream->record([flush](GLReplayState&) {
        if (glMemoryBarrierPending) {
            gl.glMemoryBarrier(GL_ALL_BARRIER_BITS);
            glMemoryBarrierPending = false;
        }
        if (flush)
            gl.glFlush();
    });
}

void GLCommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    const bool armFetch = device->armFetchDepthStencil;
    stream->record([x, y, z, armFetch](GLReplayState& s) {
        const GLPipeline* p = s.pipeline;
        // A pipeline with no linked program of its own is still accepted when it works through
        // variants alone.
        if (p == nullptr || !p->isCompute || (!p->linked && !p->variantsOnly))
            return;
        // Binding framebuffer 0 and then the current one again makes a real switch after depth
        // writes. If no framebuffer is bound, the flag stays set for a later dispatch.
        if (glDepthWritePending && armFetch && s.framebuffer != nullptr) {
            gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.framebuffer->name);
            glDepthWritePending = false;
        }
        const GLPipelineLayout* layout = s.computeLayout != nullptr ? s.computeLayout : p->layout;
        GLPipeline::ProgramVariant* variant = selectComputeVariant(*p, layout, s.computeSets);
        if (variant == nullptr && !p->linked)
            return;
        // The variant must be current before push constants are uploaded, as its uniforms live in
        // its own program.
        if (variant != nullptr)
            gl.glUseProgram(variant->program);
        bindDescriptorSets(*p, layout, s.computeSets);
        uploadPushConstants(variant != nullptr ? variant->uniforms : p->uniforms, s.computePushConstants);
        gl.glDispatchCompute(x, y, z);
        glMemoryBarrierPending = true;
        // Restores the pipeline's program: a later dispatch that needs no variant relies on it
        // still being current and does not set it again.
        if (variant != nullptr && p->linked)
            gl.glUseProgram(p->program);
    });
}

void GLCommandList::drawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                                  uint32_t) {
    stream->record([vertexCount, instanceCount, startVertex](GLReplayState& s) {
        if (!prepareDraw(s))
            return;
        gl.glDrawArraysInstanced(toGLPrimitiveMode(s.pipeline->desc.primitiveTopology), GLint(startVertex),
                                 GLsizei(vertexCount), GLsizei(instanceCount));
    });
}

void GLCommandList::drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                         int32_t baseVertex, uint32_t) {
    stream->record([indexCount, instanceCount, startIndex, baseVertex](GLReplayState& s) {
        if (!prepareDraw(s))
            return;
        const auto* buffer = static_cast<const GLBuffer*>(s.indexBuffer.buffer.ref);
        if (buffer == nullptr)
            return;
        // prepareDraw resets this cache when the vertex array changes, so the element buffer is
        // bound to the array in use.
        if (s.boundElementBuffer != buffer->name) {
            gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer->name);
            s.boundElementBuffer = buffer->name;
        }
        const bool shortIndices = s.indexBuffer.format == RenderFormat::R16_UINT;
        const uint32_t indexSize = shortIndices ? 2 : 4;
        const GLenum type = shortIndices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
        // With a bound element buffer, GL takes a byte offset in place of a pointer. Starting at
        // index 6 with 16-bit indices in a view at offset 100 gives 6 * 2 + 100 = 112.
        const uint64_t offset = uint64_t(startIndex) * indexSize + s.indexBuffer.buffer.offset;
        const GLenum mode = toGLPrimitiveMode(s.pipeline->desc.primitiveTopology);
        const std::vector<uint8_t>& mirror = buffer->indexMirror;
        // If a host copy of the indices covers the whole range, a plain draw can tell the driver
        // which vertices it touches. The size test keeps the scan inside the mirror; an empty
        // mirror sends the draw down the general path below.
        if (baseVertex == 0 && instanceCount == 1 && indexCount > 0 &&
            offset + uint64_t(indexCount) * indexSize <= mirror.size()) {
            // Starting from the extremes lets the first index set both bounds. Indices 4, 7 and 5
            // give the range 4 to 7.
            uint32_t lo = ~0u;
            uint32_t hi = 0;
            for (uint32_t i = 0; i < indexCount; ++i) {
                uint32_t v = 0;
                if (shortIndices) {
                    uint16_t h;
                    std::memcpy(&h, mirror.data() + offset + i * 2, 2);
                    v = h;
                } else {
                    std::memcpy(&v, mirror.data() + offset + i * 4, 4);
                }
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            gl.glDrawRangeElements(mode, lo, hi, GLsizei(indexCount), type,
                                   reinterpret_cast<const void*>(offset));
            return;
        }
        gl.glDrawElementsInstancedBaseVertex(mode, GLsizei(indexCount), type,
                                             reinterpret_cast<const void*>(offset), GLsizei(instanceCount),
                                             baseVertex);
    });
}

// The pipeline is applied at replay as soon as it is set, so the dirty flag is cleared first and
// only a later clear raises it again. An unlinked pipeline is still stored, and draws then refuse
// it.
void GLCommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* p = static_cast<const GLPipeline*>(pipeline);
    stream->record([p](GLReplayState& s) {
        s.pipeline = p;
        s.pipelineDirty = false;
        if (p == nullptr || !p->linked)
            return;
        applyPipelineState(s, p);
    });
    // A fixed viewport is recorded like one set by the caller, so it also stops later
    // setFramebuffer calls from choosing a default.
    if (p != nullptr && p->desc.fixedViewportEnabled) {
        setViewports(&p->desc.fixedViewport, 1);
        setScissors(&p->desc.fixedScissor, 1);
    }
}

// Kept twice: on the list, where recordPushConstants needs it while recording, and in the replay
// state for dispatch.
void GLCommandList::setComputePipelineLayout(const RenderPipelineLayout* layout) {
    computeLayout = static_cast<const GLPipelineLayout*>(layout);
    const GLPipelineLayout* l = computeLayout;
    stream->record([l](GLReplayState& s) { s.computeLayout = l; });
}

void GLCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* layout) {
    graphicsLayout = static_cast<const GLPipelineLayout*>(layout);
    const GLPipelineLayout* l = graphicsLayout;
    stream->record([l](GLReplayState& s) { s.graphicsLayout = l; });
}

// Stores a copy of the data in the stream, so the caller's memory can go as soon as this returns.
// The matching layout must have been set on this list first; without it, or with an unknown range
// index, the call does nothing.
void GLCommandList::recordPushConstants(bool compute, uint32_t rangeIndex, const void* data, uint32_t offset,
                                        uint32_t size) {
    const GLPipelineLayout* layout = compute ? computeLayout : graphicsLayout;
    if (layout == nullptr || rangeIndex >= layout->pushConstantRanges.size())
        return;
    const RenderPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    // Offsets count from the start of the range: a range at 64 with offset 16 and size 32 writes
    // bytes 80 to 111 of the block. The sum is 64-bit so that large offsets cannot wrap past the
    // limit check, and a size of 0 means the range's full size.
    const uint64_t at = uint64_t(range.offset) + offset;
    const uint32_t bytes = size == 0 ? range.size : size;
    if (at + bytes > 256)
        return;
    auto* copy = static_cast<uint8_t*>(stream->allocateBytes(bytes));
    std::memcpy(copy, data, bytes);
    const uint32_t dst = uint32_t(at);
    stream->record([compute, copy, dst, bytes](GLReplayState& s) {
        std::memcpy((compute ? s.computePushConstants : s.graphicsPushConstants) + dst, copy, bytes);
    });
}

void GLCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                            uint32_t size) {
    recordPushConstants(true, rangeIndex, data, offset, size);
}

void GLCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                             uint32_t size) {
    recordPushConstants(false, rangeIndex, data, offset, size);
}

// Only the pointer is recorded. The set must stay alive until replay, and its descriptors are read
// then. An index of 8 or more is ignored.
void GLCommandList::setComputeDescriptorSet(RenderDescriptorSet* set, uint32_t setIndex) {
    const auto* d = static_cast<const GLDescriptorSet*>(set);
    stream->record([d, setIndex](GLReplayState& s) {
        if (setIndex < 8)
            s.computeSets[setIndex] = d;
    });
}

void GLCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* set, uint32_t setIndex) {
    const auto* d = static_cast<const GLDescriptorSet*>(set);
    stream->record([d, setIndex](GLReplayState& s) {
        if (setIndex < 8)
            s.graphicsSets[setIndex] = d;
    });
}

// A null view records an empty one, and indexed draws are then skipped until another is set.
void GLCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    const RenderIndexBufferView v = view != nullptr ? *view : RenderIndexBufferView{};
    noteRead(v.buffer.ref);
    stream->record([v](GLReplayState& s) { s.indexBuffer = v; });
}

void GLCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views,
                                     uint32_t viewCount, const RenderInputSlot*) {
    struct Views {
        RenderVertexBufferView v[8];
    } copy;
    uint32_t n = 0;
    for (uint32_t i = 0; i < viewCount && startSlot + i < 8; ++i, ++n) {
        copy.v[startSlot + i] = views[i];
        noteRead(views[i].buffer.ref);
    }
    (void)n;
    // All eight slots are written at replay, not just the range given, so each call replaces the
    // previous set of views. Binding to GL waits until prepareDraw, which knows the strides.
    stream->record([copy](GLReplayState& s) {
        for (uint32_t i = 0; i < 8; ++i)
            s.vertexBuffers[i] = copy.v[i];
    });
}

// Only the first viewport is used. An empty call changes nothing, and the framebuffer default
// stays in force.
void GLCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    if (viewports == nullptr || count == 0)
        return;
    viewportSet = true;
    const RenderViewport v = viewports[0];
    stream->record([v](GLReplayState&) {
        gl.glViewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
        gl.glDepthRangef(v.minDepth, v.maxDepth);
    });
}

void GLCommandList::setScissors(const RenderRect* rects, uint32_t count) {
    if (rects == nullptr || count == 0)
        return;
    scissorSet = true;
    const RenderRect r = rects[0];
    stream->record([r](GLReplayState& s) { setScissor(s, r); });
}

void GLCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    const auto* f = static_cast<const GLFramebuffer*>(framebuffer);
    // Read while recording, so only viewports and scissors set earlier in this list count. Once
    // either is set, it survives every later framebuffer change until the next begin.
    const bool viewportUnset = !viewportSet;
    const bool scissorUnset = !scissorSet;
    const bool armFetch = device->armFetchDepthStencil;
    stream->record([f, viewportUnset, scissorUnset, armFetch](GLReplayState& s) {
        const GLFramebuffer* bound = s.framebuffer;
        // With armFetch, a framebuffer with the same attachments as the bound one is not bound
        // again; only the replay state moves on. Multisampled framebuffers are always bound.
        if (armFetch && f != nullptr && bound != nullptr && !f->multisampled &&
            f->attachments == bound->attachments) {
            s.framebuffer = f;
        } else {
            s.framebuffer = f;
            gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, f != nullptr ? f->name : 0);
        }
        if (f == nullptr)
            return;
        if (viewportUnset)
            gl.glViewport(0, 0, GLsizei(f->width), GLsizei(f->height));
        if (scissorUnset)
            setScissor(s, {0, 0, int32_t(f->width), int32_t(f->height)});
    });
}

void GLCommandList::setDepthBias(float depthBias, float, float slopeScaledDepthBias) {
    stream->record([depthBias, slopeScaledDepthBias](GLReplayState&) {
        gl.glEnable(GL_POLYGON_OFFSET_FILL);
        gl.glPolygonOffset(slopeScaledDepthBias, depthBias);
    });
}

namespace {

// Scissor for one clear: the given rectangle, or the whole bound framebuffer.
void clearScissor(const GLReplayState& s, const RenderRect* rect) {
    const RenderRect r = rect != nullptr ? *rect : wholeFramebuffer(s);
    gl.glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
}

} // namespace

void GLCommandList::clearColor(uint32_t attachment, RenderColor color, const RenderRect* rects,
                               uint32_t count) {
    const uint32_t n = rects != nullptr ? count : 0;
    // The rectangles are copied into the stream, which lives as long as the closure that reads
    // them.
    auto* r = static_cast<RenderRect*>(stream->allocateBytes(sizeof(RenderRect) * n));
    std::copy(rects, rects + n, r);
    stream->record([attachment, color, r, n](GLReplayState& s) {
        const float c[4] = {color.r, color.g, color.b, color.a};
        // GL clears obey the colour mask and the scissor, so a mask left by the last pipeline
        // would hide channels from the clear.
        gl.glColorMaski(attachment, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Without rectangles the loop still runs once, with the whole framebuffer as its area.
        for (uint32_t i = 0; i < std::max(n, 1u); ++i) {
            clearScissor(s, n == 0 ? nullptr : &r[i]);
            gl.glClearBufferfv(GL_COLOR, GLint(attachment), c);
        }
        restoreScissor(s);
        // The masks of the bound pipeline were overwritten: the next draw applies them again.
        s.pipelineDirty = s.pipeline != nullptr;
    });
}

void GLCommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depth, uint32_t stencil,
                                      const RenderRect* rects, uint32_t count) {
    const uint32_t n = rects != nullptr ? count : 0;
    auto* r = static_cast<RenderRect*>(stream->allocateBytes(sizeof(RenderRect) * n));
    std::copy(rects, rects + n, r);
    stream->record([clearDepth, clearStencil, depth, stencil, r, n](GLReplayState& s) {
        glDepthWritePending = true;
        // A pipeline that does not write depth leaves the depth mask off, and the clear would then
        // have no effect on depth. Marking the pipeline dirty below brings its own mask back at
        // the next draw.
        gl.glDepthMask(GL_TRUE);
        const GLint st = GLint(stencil);
        for (uint32_t i = 0; i < std::max(n, 1u); ++i) {
            clearScissor(s, n == 0 ? nullptr : &r[i]);
            // Clearing both goes through the one call that takes depth and stencil together; with
            // neither requested, nothing is cleared.
            if (clearDepth && clearStencil)
                gl.glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, st);
            else if (clearDepth)
                gl.glClearBufferfv(GL_DEPTH, 0, &depth);
            else if (clearStencil)
                gl.glClearBufferiv(GL_STENCIL, 0, &st);
        }
        restoreScissor(s);
        s.pipelineDirty = s.pipeline != nullptr;
    });
}

// The range is checked now, but the bytes are read at replay, either from the source's host store
// or by a copy between GL buffers. The source's store must therefore stay alive and hold the
// intended data until then.
void GLCommandList::copyBufferRegion(RenderBufferReference dstRef, RenderBufferReference srcRef,
                                     uint64_t size) {
    const auto* dst = static_cast<const GLBuffer*>(dstRef.ref);
    const auto* src = static_cast<const GLBuffer*>(srcRef.ref);
    if (dst == nullptr || src == nullptr)
        return;
    noteRead(src);
    // The last two tests catch 64-bit wrap-around: an offset of 2^64 - 8 with size 16 sums to 8,
    // which is below 16, though it would pass the plain limit check.
    if (srcRef.offset + size > src->desc.size || dstRef.offset + size > dst->desc.size ||
        srcRef.offset + size < size || dstRef.offset + size < size) {
        std::fprintf(
            stderr,
            "rhi_gles: buffer copy of %llu bytes refused: it reaches past a buffer (source %llu of %llu, "
            "destination %llu of %llu).\n",
            (unsigned long long)size, (unsigned long long)srcRef.offset, (unsigned long long)src->desc.size,
            (unsigned long long)dstRef.offset, (unsigned long long)dst->desc.size);
        return;
    }
    auto* d = const_cast<GLBuffer*>(dst);
    const std::vector<uint8_t>* store = src->store.get();
    const uint64_t srcOffset = srcRef.offset;
    const uint64_t dstOffset = dstRef.offset;
    const bool gles = device->gles;
    const uint32_t srcName = src->name;
    const uint64_t srcSize = src->desc.size;
    stream->record([d, store, srcName, srcSize, srcOffset, dstOffset, size, gles](GLReplayState& s) {
        // On GLES, index buffers keep a host copy for the range scan in drawIndexedInstanced. A
        // source without a host store makes the contents unknown, so the mirror is emptied rather
        // than left stale.
        if (gles && hasAny(d->desc.flags, RenderBufferFlags::INDEX)) {
            if (store != nullptr) {
                d->indexMirror.resize(size_t(d->desc.size));
                std::memcpy(d->indexMirror.data() + dstOffset, store->data() + srcOffset, size_t(size));
            } else {
                d->indexMirror.clear();
            }
        }
        if (store != nullptr) {
            const uint64_t presents = glPresentCount.load(std::memory_order_relaxed);
            // True when the buffer was last uploaded at most two presents ago and source and
            // destination line up from byte 0 with equal sizes. An upload at present 10 followed
            // by one at 12 qualifies, one at 13 does not. Buffers shaders can write are excluded,
            // as a fresh store would lose what they wrote.
            const bool whole = d->lastWholeUpload != ~uint64_t(0) && presents - d->lastWholeUpload <= 2 &&
                               srcOffset == 0 && dstOffset == 0 && srcSize == d->desc.size &&
                               !hasAny(d->desc.flags, RenderBufferFlags::UNORDERED_ACCESS);
            d->lastWholeUpload = presents;
            d->uploadedExtent = std::max(d->uploadedExtent, dstOffset + size);
            gl.glBindBuffer(GL_COPY_WRITE_BUFFER, d->name);
            if (whole) {
                // Rewritten again within two presents: give the driver a fresh store instead of waiting.
                gl.glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(d->desc.size), nullptr, GL_DYNAMIC_DRAW);
                // The new store starts undefined, so everything up to the furthest byte uploaded
                // so far is sent again, not only this copy's range.
                gl.glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(std::min(d->uploadedExtent, srcSize)),
                                   store->data());
            } else {
                // The flag lives in the replay state, so a submission flushes at most once however
                // many uploads it contains.
                if (gles && !s.flushedForUpload) {
                    gl.glFlush();
                    s.flushedForUpload = true;
                }
                gl.glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(dstOffset), GLsizeiptr(size),
                                   store->data() + srcOffset);
            }
            gl.glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        } else {
            gl.glBindBuffer(GL_COPY_READ_BUFFER, srcName);
            gl.glBindBuffer(GL_COPY_WRITE_BUFFER, d->name);
            gl.glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, GLintptr(srcOffset),
                                   GLintptr(dstOffset), GLsizeiptr(size));
            gl.glBindBuffer(GL_COPY_READ_BUFFER, 0);
            gl.glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        }
        // Refreshed after the copy so that the shadow reflects the new contents.
        if (d->desc.heapType == RenderHeapType::READBACK)
            d->refreshShadow();
    });
}

namespace {

// Bytes a footprint reads or writes for a region of width x height x depth texels at (x, y, z).
uint64_t footprintEnd(uint64_t offset, uint32_t texel, uint32_t rowWidth, uint32_t footprintHeight,
                      uint32_t x, uint32_t y, uint32_t z, uint32_t width, uint32_t height, uint32_t depth) {
    // An empty region touches nothing, and the early return keeps the "- 1" terms below from
    // wrapping.
    if (width == 0 || height == 0 || depth == 0)
        return offset;
    // The last row counts only up to the region's right edge. With 4-byte texels, rows of 64 and a
    // 10 x 4 x 1 region at (2, 1, 0), the end is 4 * 256 + 12 * 4 = 1072 bytes.
    const uint64_t row = uint64_t(rowWidth) * texel;
    const uint64_t slice = row * footprintHeight;
    return offset + uint64_t(z + depth - 1) * slice + uint64_t(y + height - 1) * row +
           uint64_t(x + width) * texel;
}

} // namespace

// Handles three pairings: buffer to texture, texture to texture and texture to buffer; any other
// records nothing. Buffer ranges are checked while recording, and a copy that would overrun is
// reported and dropped.
void GLCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                      const RenderTextureCopyLocation& srcLocation, uint32_t dstX,
                                      uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) {
    using T = RenderTextureCopyType;
    const bool haveBox = srcBox != nullptr;
    const RenderBox box = haveBox ? *srcBox : RenderBox{};
    if (dstLocation.type == T::SUBRESOURCE && srcLocation.type == T::PLACED_FOOTPRINT) {
        const auto* texture = static_cast<const GLTexture*>(dstLocation.texture);
        const auto* buffer = static_cast<const GLBuffer*>(srcLocation.buffer);
        if (texture == nullptr || buffer == nullptr || texture->name == 0)
            return;
        noteRead(buffer);
        const auto& fp = srcLocation.placedFootprint;
        const uint32_t width = haveBox ? uint32_t(box.right - box.left) : fp.width;
        const uint32_t height = haveBox ? uint32_t(box.bottom - box.top) : fp.height;
        const uint32_t depth = haveBox ? uint32_t(box.back - box.front) : std::max(fp.depth, 1u);
        const uint32_t texel = RenderFormatSize(fp.format);
        const uint64_t end = footprintEnd(fp.offset, texel, fp.rowWidth, fp.height,
                                          haveBox ? uint32_t(box.left) : 0, haveBox ? uint32_t(box.top) : 0,
                                          haveBox ? uint32_t(box.front) : 0, width, height, depth);
        if (end > buffer->desc.size) {
            std::fprintf(stderr,
                         "rhi_gles: texture upload refused: it reads %llu bytes of a %llu-byte buffer.\n",
                         (unsigned long long)end, (unsigned long long)buffer->desc.size);
            return;
        }
        // The box selects a part of the footprint: left 8, top 2, front 0 with rows of 64 texels
        // of 4 bytes starts at (2 * 64 + 8) * 4 = 544 bytes past the footprint's offset.
        const uint64_t sourceOffset =
            fp.offset + (haveBox ? (uint64_t(box.top) * fp.rowWidth + uint64_t(box.left)) * texel +
                                       uint64_t(box.front) * fp.rowWidth * fp.height * texel
                                 : 0);
        const std::vector<uint8_t>* store = buffer->store.get();
        const uint32_t bufferName = buffer->name;
        const uint32_t level = dstLocation.subresource.mipLevel;
        const uint32_t rowWidth = fp.rowWidth;
        const uint32_t imageHeight = fp.height;
        stream->record([=](GLReplayState&) {
            // With an unpack buffer bound, GL reads the pixel argument as an offset into it; with
            // none, as a host pointer. The binding therefore has to agree with how pixels is
            // formed below.
            gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, store != nullptr ? 0 : bufferName);
            gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            // The row length lets a narrow region be read out of wider rows, and alignment 1 stops
            // GL from padding them.
            gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowWidth));
            gl.glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, GLint(imageHeight));
            // The texture is bound on whichever unit happens to be active, bypassing the cache, so
            // the cache is dropped.
            glStateCache.reset();
            gl.glBindTexture(texture->target, texture->name);
            const void* pixels = store != nullptr ? static_cast<const void*>(store->data() + sourceOffset)
                                                  : reinterpret_cast<const void*>(sourceOffset);
            const GLFormatInfo& f = texture->formatInfo;
            if (texture->target == GL_TEXTURE_3D) {
                gl.glTexSubImage3D(texture->target, GLint(level), GLint(dstX), GLint(dstY), GLint(dstZ),
                                   GLsizei(width), GLsizei(height), GLsizei(depth), f.format, f.type, pixels);
            } else if (texture->target == GL_TEXTURE_1D) {
                gl.glTexSubImage1D(texture->target, GLint(level), GLint(dstX), GLsizei(width), f.format,
                                   f.type, pixels);
            } else {
                gl.glTexSubImage2D(texture->target, GLint(level), GLint(dstX), GLint(dstY), GLsizei(width),
                                   GLsizei(height), f.format, f.type, pixels);
            }
            // Pixel-store values are context state: left set, they would skew the next upload that
            // expects tightly packed rows.
            gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            gl.glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
            gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        });
        return;
    }
    if (dstLocation.type == T::SUBRESOURCE && srcLocation.type == T::SUBRESOURCE) {
        const auto* dst = static_cast<const GLTexture*>(dstLocation.texture);
        const auto* src = static_cast<const GLTexture*>(srcLocation.texture);
        if (dst == nullptr || src == nullptr || dst->name == 0 || src->name == 0)
            return;
        const uint32_t srcLevel = srcLocation.subresource.mipLevel;
        const uint32_t dstLevel = dstLocation.subresource.mipLevel;
        stream->record([=](GLReplayState&) {
            const GLint sx = haveBox ? box.left : 0;
            const GLint sy = haveBox ? box.top : 0;
            const GLint sz = haveBox ? box.front : 0;
            const GLsizei w = haveBox ? box.right - box.left : GLsizei(std::max(src->desc.width, 1u));
            const GLsizei h = haveBox ? box.bottom - box.top : GLsizei(std::max(src->desc.height, 1u));
            const GLsizei d = haveBox ? box.back - box.front : 1;
            gl.glCopyImageSubData(src->name, src->target, GLint(srcLevel), sx, sy, sz, dst->name, dst->target,
                                  GLint(dstLevel), GLint(dstX), GLint(dstY), GLint(dstZ), w, h, d);
        });
        return;
    }
    if (dstLocation.type == T::PLACED_FOOTPRINT && srcLocation.type == T::SUBRESOURCE) {
        const auto* src = static_cast<const GLTexture*>(srcLocation.texture);
        auto* dst = const_cast<GLBuffer*>(static_cast<const GLBuffer*>(dstLocation.buffer));
        if (src == nullptr || dst == nullptr || src->name == 0 || dst->name == 0)
            return;
        const auto& fp = dstLocation.placedFootprint;
        const GLint x = haveBox ? box.left : 0;
        const GLint y = haveBox ? box.top : 0;
        const GLsizei w = haveBox ? box.right - box.left : GLsizei(fp.width);
        const GLsizei h = haveBox ? box.bottom - box.top : GLsizei(fp.height);
        // The texel size comes from the texture here, not from the footprint, as it is the
        // texture's format that glReadPixels is asked to write.
        const uint32_t texel = RenderFormatSize(src->desc.format);
        const uint64_t end =
            footprintEnd(fp.offset, texel, fp.rowWidth, fp.height, 0, 0, 0, uint32_t(w), uint32_t(h), 1);
        if (end > dst->desc.size) {
            std::fprintf(stderr,
                         "rhi_gles: texture read-back refused: it writes %llu bytes of a %llu-byte buffer.\n",
                         (unsigned long long)end, (unsigned long long)dst->desc.size);
            return;
        }
        const uint32_t level = srcLocation.subresource.mipLevel;
        const uint32_t rowWidth = fp.rowWidth;
        const uint64_t offset = fp.offset;
        const uint32_t scratch = device->scratchFramebuffers[0];
        stream->record([=](GLReplayState& s) {
            gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, scratch);
            // GL reads a texture back through a framebuffer, so it is attached to a scratch one at
            // the point that suits its format. Depth formats have no colour buffer to select,
            // hence the test before glReadBuffer.
            const GLenum attachment =
                src->formatInfo.depth
                    ? (src->formatInfo.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT)
                    : GL_COLOR_ATTACHMENT0;
            gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, src->target, src->name, GLint(level));
            if (!src->formatInfo.depth)
                gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
            gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, dst->name);
            gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
            gl.glPixelStorei(GL_PACK_ROW_LENGTH, GLint(rowWidth));
            // The box picks the area in the texture; the data lands at the footprint's own offset
            // in the bound pack buffer.
            gl.glReadPixels(x, y, w, h, src->formatInfo.format, src->formatInfo.type,
                            reinterpret_cast<void*>(offset));
            gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            // Detached so that the shared scratch framebuffer does not carry this attachment into
            // its next use, which may need a different one.
            gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, src->target, 0, 0);
            gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            (void)s;
            // Runs after the pack buffer has been written, so the shadow picks up the new pixels.
            dst->refreshShadow();
        });
    }
}

// Copies the smaller of the two sizes, so buffers of different size never trip the range check.
void GLCommandList::copyBuffer(const RenderBuffer* dst, const RenderBuffer* src) {
    const auto* d = static_cast<const GLBuffer*>(dst);
    const auto* s = static_cast<const GLBuffer*>(src);
    if (d == nullptr || s == nullptr)
        return;
    copyBufferRegion(dst->at(0), src->at(0), std::min(d->desc.size, s->desc.size));
}

void GLCommandList::copyTexture(const RenderTexture* dst, const RenderTexture* src) {
    copyTextureRegion(RenderTextureCopyLocation::Subresource(dst),
                      RenderTextureCopyLocation::Subresource(src), 0, 0, 0, nullptr);
}

void GLCommandList::resolveTexture(const RenderTexture* dst, const RenderTexture* src) {
    resolveTextureRegion(dst, 0, 0, src, nullptr, RenderResolveMode::AVERAGE);
}

// Blits through two scratch framebuffers; GL averages or picks samples as it does for any
// multisample blit. The rectangle keeps its size, as such a blit cannot scale, and a null one
// takes the full source.
void GLCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                         const RenderTexture* srcTexture, const RenderRect* srcRect,
                                         RenderResolveMode) {
    const auto* dst = static_cast<const GLTexture*>(dstTexture);
    const auto* src = static_cast<const GLTexture*>(srcTexture);
    if (dst == nullptr || src == nullptr)
        return;
    const RenderRect r =
        srcRect != nullptr ? *srcRect : RenderRect{0, 0, int32_t(src->desc.width), int32_t(src->desc.height)};
    const uint32_t readFb = device->scratchFramebuffers[0];
    const uint32_t drawFb = device->scratchFramebuffers[1];
    stream->record([=](GLReplayState& s) {
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, readFb);
        gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src->target, src->name, 0);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFb);
        gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, dst->target, dst->name, 0);
        // Blits are clipped by the scissor, so it is opened to the whole destination first. The
        // list's own scissor and draw framebuffer are put back at the end, since later draws rely
        // on them.
        gl.glScissor(0, 0, GLsizei(dst->desc.width), GLsizei(dst->desc.height));
        const GLint w = r.right - r.left;
        const GLint h = r.bottom - r.top;
        gl.glBlitFramebuffer(r.left, r.top, r.right, r.bottom, GLint(dstX), GLint(dstY), GLint(dstX) + w,
                             GLint(dstY) + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.framebuffer != nullptr ? s.framebuffer->name : 0);
        restoreScissor(s);
    });
}

// Queue

std::unique_ptr<RenderCommandList> GLCommandQueue::createCommandList() {
    return std::make_unique<GLCommandList>(device);
}

std::unique_ptr<RenderSwapChain> GLCommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<GLSwapChain>(device, desc);
}

// Takes the streams, sends mapped upload data, then posts the replay to the GL thread and returns
// without waiting. The lists may be begun again at once, because the posted work shares ownership
// of the streams. The fence is held by plain pointer and must outlive the replay.
void GLCommandQueue::executeCommandLists(const RenderCommandList** lists, uint32_t listCount,
                                         RenderCommandSemaphore**, uint32_t, RenderCommandSemaphore**,
                                         uint32_t, RenderCommandFence* signalFence) {
    std::vector<std::shared_ptr<GLCommandStream>> streams;
    streams.reserve(listCount);
    for (uint32_t i = 0; i < listCount; ++i)
        streams.push_back(static_cast<const GLCommandList*>(lists[i])->stream);
    auto* fence = static_cast<GLCommandFence*>(signalFence);
    uint64_t value = 0;
    if (fence != nullptr) {
        std::lock_guard lock(fence->mutex);
        // Each submission takes the next number, and the GL thread later reports that number as
        // completed.
        value = ++fence->submitted;
    }
    // Upload buffers the lists' draws read and that are still mapped: what the host wrote goes first.
    for (uint32_t i = 0; i < listCount; ++i)
        for (GLBuffer* buffer : static_cast<const GLCommandList*>(lists[i])->uploadsRead)
            if (buffer->keptMapped)
                buffer->send(0, buffer->desc.size);
    GLDevice* d = device;
    device->thread.post([d, streams = std::move(streams), fence, value]() mutable {
        assertGLThread();
        // One state serves all lists of the submission, so a list inherits what the previous one
        // set, while nothing in it carries over to the next submission.
        GLReplayState state;
        state.device = d;
        glStateCache.reset();
        for (const auto& stream : streams)
            stream->replay(state);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Hand the streams back before anyone can see the fence, so that the next begin reuses them.
        streams.clear();
        if (fence != nullptr) {
            std::lock_guard lock(fence->mutex);
            // The maximum keeps the completed value from ever moving backwards.
            fence->completed = std::max(fence->completed, value);
            fence->signal.notify_all();
        }
    });
}

// Waits for the submissions made with this fence up to now; the target is read once, so later ones
// do not extend the wait. The predicate covers both a fence that is already complete and spurious
// wake-ups.
void GLCommandQueue::waitForCommandFence(RenderCommandFence* signalFence) {
    auto* fence = static_cast<GLCommandFence*>(signalFence);
    if (fence == nullptr)
        return;
    std::unique_lock lock(fence->mutex);
    const uint64_t target = fence->submitted;
    fence->signal.wait(lock, [&] { return fence->completed >= target; });
}

} // namespace rhi
