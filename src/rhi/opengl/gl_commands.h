// Command lists, replay and queue of the GL backend.
//
// Recording turns every command into a closure over a `GLReplayState` and stores it in the list's
// command stream; the queue hands the streams to the GL thread, which replays them in order against a
// fresh replay state. The caller never waits for GL except through a fence.
//
// Command streams are chunked arenas: closures are constructed in place and never move, and a stream is
// reused once no submitted replay holds it any more, so recording allocates nothing after warm-up.
// `begin` takes a new stream when the previous one is still in flight.
//
// Binding caches (`GLStateCache`) and the flags beside it are process-wide and touched only on the GL
// thread.
#pragma once

#include "rhi/opengl/gl_pipelines.h"
#include "rhi/opengl/gl_resources.h"
#include "rhi/render_interface.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace rhi {

struct GLDevice;
struct GLReplayState;

// Chunked arena of closures. Recorded by one thread; replayed on the GL thread.
class GLCommandStream final {
public:
    GLCommandStream() = default;
    ~GLCommandStream() { clear(); }
    GLCommandStream(const GLCommandStream&) = delete;
    GLCommandStream& operator=(const GLCommandStream&) = delete;

    template <typename F> void record(F&& f) {
        using T = std::decay_t<F>;
        static_assert(alignof(T) <= alignof(std::max_align_t));
        void* at = allocate(sizeof(Entry) + ((sizeof(T) + Align - 1) & ~(Align - 1)));
        auto* entry = new (at) Entry;
        entry->run = [](void* object, GLReplayState& state) { (*static_cast<T*>(object))(state); };
        entry->destroy = [](void* object) { static_cast<T*>(object)->~T(); };
        new (entry + 1) T(std::forward<F>(f));
        if (last_ != nullptr)
            last_->next = entry;
        else
            first_ = entry;
        last_ = entry;
        ++count_;
    }
    // Raw bytes that live as long as the recorded commands (push-constant data).
    void* allocateBytes(size_t size) { return allocate((size + Align - 1) & ~(Align - 1)); }
    void replay(GLReplayState& state) const;
    void clear();
    size_t size() const { return count_; }

private:
    static constexpr size_t Align = alignof(std::max_align_t);
    static constexpr size_t ChunkSize = 64 * 1024;
    struct alignas(std::max_align_t) Entry {
        void (*run)(void*, GLReplayState&);
        void (*destroy)(void*);
        Entry* next = nullptr;
    };
    struct Chunk {
        std::unique_ptr<std::byte[]> bytes;
        size_t capacity = 0;
        size_t used = 0;
    };
    void* allocate(size_t size);

    std::vector<Chunk> chunks_;
    size_t current_ = 0;
    size_t count_ = 0;
    Entry* first_ = nullptr;
    Entry* last_ = nullptr;
};

struct GLVertexBinding {
    uint32_t name = ~0u;
    uint64_t offset = 0;
    uint32_t stride = 0;
};

struct GLReplayState {
    const GLPipeline* pipeline = nullptr;
    const GLPipelineLayout* graphicsLayout = nullptr;
    const GLPipelineLayout* computeLayout = nullptr;
    const GLDescriptorSet* graphicsSets[8] = {};
    const GLDescriptorSet* computeSets[8] = {};
    alignas(16) uint8_t graphicsPushConstants[256] = {};
    alignas(16) uint8_t computePushConstants[256] = {};
    RenderIndexBufferView indexBuffer;
    RenderVertexBufferView vertexBuffers[8];
    const GLFramebuffer* framebuffer = nullptr;
    RenderRect scissor;
    bool scissorValid = false;
    bool flushedForUpload = false;
    // A clear overwrote the pipeline's masks and scissor; the next draw applies the pipeline again.
    bool pipelineDirty = false;
    uint32_t boundVertexArray = ~0u;
    uint32_t boundElementBuffer = ~0u;
    GLVertexBinding vertexBindingCache[8];
    GLDevice* device = nullptr;
};

struct GLStateCache {
    struct BufferBinding {
        uint32_t name = ~0u;
        uint64_t offset = 0;
        uint64_t size = 0;
    };
    struct ImageBinding {
        uint32_t name = ~0u;
        uint32_t format = 0;
    };
    struct TextureBinding {
        uint32_t target = ~0u;
        uint32_t name = ~0u;
    };
    BufferBinding storageBuffers[64];
    BufferBinding uniformBuffers[128];
    ImageBinding images[64];
    TextureBinding textures[192];
    uint32_t samplers[192];
    uint32_t activeUnit = ~0u;

    void reset();
};

// Process-wide; GL thread only.
extern GLStateCache glStateCache;
extern bool glMemoryBarrierPending;
extern bool glDepthWritePending;
extern uint32_t glDummyBufferTexture;
extern uint32_t glDummyBuffer;

struct GLCommandFence final : RenderCommandFence {
    std::mutex mutex;
    std::condition_variable signal;
    uint64_t submitted = 0;
    uint64_t completed = 0;
};

struct GLCommandSemaphore final : RenderCommandSemaphore {};

struct GLCommandList final : RenderCommandList {
    GLDevice* device = nullptr;
    std::shared_ptr<GLCommandStream> stream;
    const GLPipelineLayout* graphicsLayout = nullptr;
    const GLPipelineLayout* computeLayout = nullptr;
    bool viewportSet = false;
    bool scissorSet = false;
    // Upload-heap buffers the commands read: vertices, indices, copy sources (see GLBuffer::keptMapped).
    std::vector<GLBuffer*> uploadsRead;

    explicit GLCommandList(GLDevice* device);
    void begin() override;
    void end() override {}
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                  uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                  uint32_t textureBarriersCount) override;
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void traceRays(uint32_t, uint32_t, uint32_t, RenderBufferReference,
                   const RenderShaderBindingGroupsInfo&) override {}
    void drawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance) override;
    void drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                              int32_t baseVertex, uint32_t startInstance) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* layout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                 uint32_t size) override;
    void setComputeDescriptorSet(RenderDescriptorSet* set, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* layout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                  uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* set, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferReference, uint32_t) override {}
    void setRaytracingPipelineLayout(const RenderPipelineLayout*) override {}
    void setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setRaytracingDescriptorSet(RenderDescriptorSet*, uint32_t) override {}
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* rects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override;
    void clearColor(uint32_t attachment, RenderColor color, const RenderRect* rects, uint32_t count) override;
    void clearDepthStencil(bool clearDepth, bool clearStencil, float depth, uint32_t stencil,
                           const RenderRect* rects, uint32_t count) override;
    void copyBufferRegion(RenderBufferReference dst, RenderBufferReference src, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dst, const RenderTextureCopyLocation& src,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dst, const RenderBuffer* src) override;
    void copyTexture(const RenderTexture* dst, const RenderTexture* src) override;
    void resolveTexture(const RenderTexture* dst, const RenderTexture* src) override;
    void resolveTextureRegion(const RenderTexture* dst, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* src, const RenderRect* srcRect,
                              RenderResolveMode mode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure*, RenderBufferReference,
                            const RenderBottomLevelASBuildInfo&) override {}
    void buildTopLevelAS(const RenderAccelerationStructure*, RenderBufferReference, RenderBufferReference,
                         const RenderTopLevelASBuildInfo&) override {}
    void discardTexture(const RenderTexture*) override {}
    void resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) override {}
    void writeTimestamp(const RenderQueryPool*, uint32_t) override {}
    // A bundle is a list of its own: replaying it replays its stream within the list's.
    std::unique_ptr<RenderCommandList> createBundle(const RenderFramebuffer*) override;
    void executeBundle(const RenderCommandList* bundle) override;

private:
    void noteRead(const RenderBuffer* buffer);
    void recordPushConstants(bool compute, uint32_t rangeIndex, const void* data, uint32_t offset,
                             uint32_t size);
};

struct GLCommandQueue final : RenderCommandQueue {
    GLDevice* device = nullptr;

    explicit GLCommandQueue(GLDevice* device) : device(device) {}
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    void executeCommandLists(const RenderCommandList** lists, uint32_t listCount, RenderCommandSemaphore**,
                             uint32_t, RenderCommandSemaphore**, uint32_t,
                             RenderCommandFence* fence) override;
    void waitForCommandFence(RenderCommandFence* fence) override;
};

// Applies a pipeline's fixed-function state (GL thread).
void applyPipelineState(GLReplayState& state, const GLPipeline* pipeline);
// Binds the descriptors a pipeline uses (GL thread).
void bindDescriptorSets(const GLPipeline& pipeline, const GLPipelineLayout* layout,
                        const GLDescriptorSet* const* sets);
// Uploads changed push-constant members as uniforms (GL thread).
void uploadPushConstants(std::vector<GLUniform>& uniforms, const uint8_t* block);

} // namespace rhi
