/*
 * Implements the rendering interface in plain host memory, with no graphics API calls behind it.
 * The interface creates a device, and the device creates the remaining objects, most of them empty
 * shells whose methods do nothing. Command lists count draws, dispatches, barriers, copies and
 * clears as they are recorded, and keep buffer copies for later. A queue runs those copies
 * synchronously when the lists are submitted, so their results are in place as soon as submission
 * returns. Objects passed back in are cast without a check, so they must come from this same
 * backend.
 */
#include "rhi/null/null_interface.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rhi {

namespace {

// These types carry no state: they exist so that the create methods can return a non-null object
// of the right interface type.
struct NullBufferFormattedView final : RenderBufferFormattedView {};
struct NullTextureView final : RenderTextureView {};
struct NullSampler final : RenderSampler {};
struct NullPipelineLayout final : RenderPipelineLayout {};
struct NullFence final : RenderCommandFence {};
struct NullSemaphore final : RenderCommandSemaphore {};
struct NullAccelerationStructure final : RenderAccelerationStructure {};

// The contents live in a zero-initialised vector sized once from the description. Mapping, the
// device address and executed copies all refer to these same bytes, so a write through the mapped
// pointer needs no unmap to become visible.
struct NullBuffer final : RenderBuffer {
    std::vector<uint8_t> bytes;
    explicit NullBuffer(const RenderBufferDesc& desc) : bytes(size_t(desc.size)) {}
    void* map(uint32_t, const RenderRange*) override { return bytes.data(); }
    void unmap(uint32_t, const RenderRange*) override {}
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat) override {
        return std::make_unique<NullBufferFormattedView>();
    }
    void setName(const std::string&) override {}
    // The address is the host pointer that map returns, as an integer. The vector is never resized
    // here, so it holds for the buffer's whole lifetime.
    uint64_t getDeviceAddress() const override { return uint64_t(reinterpret_cast<uintptr_t>(bytes.data())); }
    bool isValid() const override { return true; }
};

// Holds no pixels. The description is kept because createFramebuffer reads the width and height
// from it.
struct NullTexture final : RenderTexture {
    RenderTextureDesc desc;
    explicit NullTexture(const RenderTextureDesc& desc) : desc(desc) {}
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc&) override {
        return std::make_unique<NullTextureView>();
    }
    void setName(const std::string&) override {}
    bool isValid() const override { return true; }
};

struct NullShader final : RenderShader {
    void setName(const std::string&) override {}
};

struct NullPipeline final : RenderPipeline {
    void setName(const std::string&) override {}
    // Every name resolves to the same zero handle, so programs cannot be told apart by it.
    RenderPipelineProgram getProgram(const std::string&) const override { return {0}; }
};

struct NullDescriptorSet final : RenderDescriptorSet {
    void setBuffer(uint32_t, const RenderBuffer*, uint64_t, const RenderBufferStructuredView*,
                   const RenderBufferFormattedView*) override {}
    void setTexture(uint32_t, const RenderTexture*, RenderTextureLayout, const RenderTextureView*) override {}
    void setSampler(uint32_t, const RenderSampler*) override {}
    void setAccelerationStructure(uint32_t, const RenderAccelerationStructure*) override {}
};

struct NullFramebuffer final : RenderFramebuffer {
    uint32_t width = 0, height = 0;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
};

// The result count is fixed at creation and the values start at zero. As writeTimestamp and
// queryResults do nothing, they stay zero.
struct NullQueryPool final : RenderQueryPool {
    std::vector<uint64_t> results;
    explicit NullQueryPool(uint32_t count) : results(count) {}
    void queryResults() override {}
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return uint32_t(results.size()); }
};

// The objects keep no link to the pool: it makes the same buffers and textures as the device does
// directly.
struct NullPool final : RenderPool {
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override {
        return std::make_unique<NullBuffer>(desc);
    }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override {
        return std::make_unique<NullTexture>(desc);
    }
};

// Buffer copies are the only commands with an effect: they run when the list is executed.
struct NullCommandList final : RenderCommandList {
    // One deferred buffer copy. The pointers are not owning, so both buffers must stay alive until
    // the list has been executed for the last time.
    struct Copy {
        NullBuffer* dst;
        uint64_t dstOffset;
        const NullBuffer* src;
        uint64_t srcOffset;
        uint64_t size;
    };
    // Filled by copyBufferRegion, run by execute and emptied by begin.
    std::vector<Copy> copies;
    // Counts what was recorded, not what was executed: submitting a list twice leaves it
    // unchanged.
    NullCommandCounts counts;

    // Runs the copies in recording order, so a later one sees the bytes an earlier one wrote. The
    // list is left as it was, and executing it again repeats the copies. The source is read now,
    // not at recording, so host writes made in between are included.
    void execute() const {
        for (const Copy& c : copies) {
            // The size is clamped to what remains in each buffer past its offset; the inner min
            // keeps the unsigned subtraction from wrapping. For example, 64 bytes asked from
            // offset 48 of a 64-byte source become 16, and an offset at the end gives 0.
            const uint64_t size =
                std::min({c.size, c.src->bytes.size() - std::min<uint64_t>(c.srcOffset, c.src->bytes.size()),
                          c.dst->bytes.size() - std::min<uint64_t>(c.dstOffset, c.dst->bytes.size())});
            // Source and destination may be overlapping ranges of one buffer, which memmove allows
            // and memcpy does not.
            std::memmove(c.dst->bytes.data() + c.dstOffset, c.src->bytes.data() + c.srcOffset, size_t(size));
        }
    }
    // Recording starts over: without this, the copies of the previous recording would run again at
    // the next submission.
    void begin() override {
        copies.clear();
        counts = {};
    }
    void end() override {}
    void barriers(RenderBarrierStages, const RenderBufferBarrier*, uint32_t b, const RenderTextureBarrier*,
                  uint32_t t) override {
        // Counts calls, not barriers: three buffer and two texture barriers in one call add 1, and
        // a call with none adds nothing.
        counts.barriers += (b + t) > 0 ? 1 : 0;
    }
    void dispatch(uint32_t, uint32_t, uint32_t) override { counts.dispatches++; }
    void traceRays(uint32_t, uint32_t, uint32_t, RenderBufferReference,
                   const RenderShaderBindingGroupsInfo&) override {}
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) override { counts.draws++; }
    void drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override { counts.draws++; }
    void setPipeline(const RenderPipeline*) override {}
    void setComputePipelineLayout(const RenderPipelineLayout*) override {}
    void setComputePushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setComputeDescriptorSet(RenderDescriptorSet*, uint32_t) override {}
    void setGraphicsPipelineLayout(const RenderPipelineLayout*) override {}
    void setGraphicsPushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setGraphicsDescriptorSet(RenderDescriptorSet*, uint32_t) override {}
    void setGraphicsRootDescriptor(RenderBufferReference, uint32_t) override {}
    void setRaytracingPipelineLayout(const RenderPipelineLayout*) override {}
    void setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setRaytracingDescriptorSet(RenderDescriptorSet*, uint32_t) override {}
    void setIndexBuffer(const RenderIndexBufferView*) override {}
    void setVertexBuffers(uint32_t, const RenderVertexBufferView*, uint32_t,
                          const RenderInputSlot*) override {}
    void setViewports(const RenderViewport*, uint32_t) override {}
    void setScissors(const RenderRect*, uint32_t) override {}
    void setFramebuffer(const RenderFramebuffer*) override {}
    void setDepthBias(float, float, float) override {}
    void clearColor(uint32_t, RenderColor, const RenderRect*, uint32_t) override { counts.clears++; }
    void clearDepthStencil(bool, bool, float, uint32_t, const RenderRect*, uint32_t) override {
        counts.clears++;
    }
    // Counted even when the size is later clamped to zero. The reference holds a const pointer, so
    // the destination's constness is cast away for execute to write to it.
    void copyBufferRegion(RenderBufferReference dst, RenderBufferReference src, uint64_t size) override {
        counts.copies++;
        copies.push_back({const_cast<NullBuffer*>(static_cast<const NullBuffer*>(dst.ref)), dst.offset,
                          static_cast<const NullBuffer*>(src.ref), src.offset, size});
    }
    void copyTextureRegion(const RenderTextureCopyLocation&, const RenderTextureCopyLocation&, uint32_t,
                           uint32_t, uint32_t, const RenderBox*) override {
        counts.copies++;
    }
    // Asks for the destination's full size; if the source is smaller, execute shortens the copy to
    // fit.
    void copyBuffer(const RenderBuffer* dst, const RenderBuffer* src) override {
        copyBufferRegion({dst, 0}, {src, 0}, static_cast<const NullBuffer*>(dst)->bytes.size());
    }
    void copyTexture(const RenderTexture*, const RenderTexture*) override { counts.copies++; }
    void resolveTexture(const RenderTexture*, const RenderTexture*) override { counts.copies++; }
    void resolveTextureRegion(const RenderTexture*, uint32_t, uint32_t, const RenderTexture*,
                              const RenderRect*, RenderResolveMode) override {
        counts.copies++;
    }
    void buildBottomLevelAS(const RenderAccelerationStructure*, RenderBufferReference,
                            const RenderBottomLevelASBuildInfo&) override {}
    void buildTopLevelAS(const RenderAccelerationStructure*, RenderBufferReference, RenderBufferReference,
                         const RenderTopLevelASBuildInfo&) override {}
    void discardTexture(const RenderTexture*) override {}
    void resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) override {}
    void writeTimestamp(const RenderQueryPool*, uint32_t) override {}
    std::unique_ptr<RenderCommandList> createBundle(const RenderFramebuffer*) override {
        return std::make_unique<NullCommandList>();
    }
    void executeBundle(const RenderCommandList*) override {}
};

// Starts without textures, so needsResize is true and the size reads as 0 x 0. Acquiring and
// presenting fail until resize has been called once.
struct NullSwapChain final : RenderSwapChain {
    RenderSwapChainDesc desc;
    std::vector<std::unique_ptr<NullTexture>> textures;
    // Index the next acquireTexture hands out. The texture count comes from a description that
    // does not change, so this stays in range across later resizes.
    uint32_t next = 0;
    bool vsync = true;
    explicit NullSwapChain(const RenderSwapChainDesc& desc) : desc(desc) {}
    bool present(uint32_t, RenderCommandSemaphore**, uint32_t) override { return !textures.empty(); }
    void wait() override {}
    // Replaces all textures, so pointers obtained from getTexture before the call dangle
    // afterwards. The size is a fixed 1280 x 720, which getWidth and getHeight repeat and must
    // keep matching.
    bool resize() override {
        textures.clear();
        // At least two textures are made: a requested count of 0 or 1 gives 2, and 3 stays 3.
        const uint32_t count = std::max(desc.textureCount, 2u);
        for (uint32_t i = 0; i < count; i++) {
            textures.push_back(std::make_unique<NullTexture>(
                RenderTextureDesc::Texture2D(1280, 720, 1, desc.format, RenderTextureFlags::RENDER_TARGET)));
        }
        return true;
    }
    bool needsResize() const override { return textures.empty(); }
    void setVsyncEnabled(bool enabled) override { vsync = enabled; }
    bool isVsyncEnabled() const override { return vsync; }
    uint32_t getWidth() const override { return textures.empty() ? 0 : 1280; }
    uint32_t getHeight() const override { return textures.empty() ? 0 : 720; }
    RenderTexture* getTexture(uint32_t index) override {
        return index < textures.size() ? textures[index].get() : nullptr;
    }
    uint32_t getTextureCount() const override { return uint32_t(textures.size()); }
    // Hands out the indices in rotation: with three textures, 0, 1, 2, then 0 again. The empty
    // check also keeps the modulo below from dividing by zero; in that case the index is left
    // unwritten.
    bool acquireTexture(RenderCommandSemaphore*, uint32_t* index) override {
        if (textures.empty()) {
            return false;
        }
        *index = next;
        next = (next + 1) % uint32_t(textures.size());
        return true;
    }
    RenderWindow getWindow() const override { return desc.window; }
    bool isEmpty() const override { return textures.empty(); }
    uint32_t getRefreshRate() const override { return 0; }
};

struct NullQueue final : RenderCommandQueue {
    std::unique_ptr<RenderCommandList> createCommandList() override {
        return std::make_unique<NullCommandList>();
    }
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override {
        return std::make_unique<NullSwapChain>(desc);
    }
    // Runs each list to completion, in array order, before returning. Semaphores and the fence are
    // ignored because no work is left outstanding to wait for.
    void executeCommandLists(const RenderCommandList** lists, uint32_t count, RenderCommandSemaphore**,
                             uint32_t, RenderCommandSemaphore**, uint32_t, RenderCommandFence*) override {
        for (uint32_t i = 0; i < count; i++) {
            static_cast<const NullCommandList*>(lists[i])->execute();
        }
    }
    // Returns at once: whatever was submitted had already finished inside executeCommandLists.
    void waitForCommandFence(RenderCommandFence*) override {}
};

// Creation ignores most descriptions. Only those of buffers, textures, swap chains and
// framebuffers, and the size of a query pool, shape the object returned.
struct NullDevice final : RenderDevice {
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    NullDevice() {
        description.name = "Null Device";
        capabilities.maxTextureSize = 16384;
        capabilities.resolveModes = true;
        capabilities.triangleFan = true;
    }
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc&) override {
        return std::make_unique<NullDescriptorSet>();
    }
    std::unique_ptr<RenderShader> createShader(const void*, uint64_t, const char*,
                                               RenderShaderFormat) override {
        return std::make_unique<NullShader>();
    }
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc&) override {
        return std::make_unique<NullSampler>();
    }
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc&) override {
        return std::make_unique<NullPipeline>();
    }
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc&) override {
        return std::make_unique<NullPipeline>();
    }
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc&,
                                                             const RenderPipeline*) override {
        return std::make_unique<NullPipeline>();
    }
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType) override {
        return std::make_unique<NullQueue>();
    }
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override {
        return std::make_unique<NullBuffer>(desc);
    }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override {
        return std::make_unique<NullTexture>(desc);
    }
    std::unique_ptr<RenderAccelerationStructure>
    createAccelerationStructure(const RenderAccelerationStructureDesc&) override {
        return std::make_unique<NullAccelerationStructure>();
    }
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc&) override {
        return std::make_unique<NullPool>();
    }
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc&) override {
        return std::make_unique<NullPipelineLayout>();
    }
    std::unique_ptr<RenderCommandFence> createCommandFence() override {
        return std::make_unique<NullFence>();
    }
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override {
        return std::make_unique<NullSemaphore>();
    }
    // Takes its size from the first colour attachment, or from the depth attachment when there are
    // no colour ones. With neither, the size stays 0 x 0.
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override {
        auto framebuffer = std::make_unique<NullFramebuffer>();
        const RenderTexture* first =
            desc.colorAttachmentsCount > 0 ? desc.colorAttachments[0] : desc.depthAttachment;
        if (first != nullptr) {
            framebuffer->width = static_cast<const NullTexture*>(first)->desc.width;
            framebuffer->height = static_cast<const NullTexture*>(first)->desc.height;
        }
        return framebuffer;
    }
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t count) override {
        return std::make_unique<NullQueryPool>(count);
    }
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo&, const RenderBottomLevelASMesh*, uint32_t,
                                   bool, bool) override {}
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo&, const RenderTopLevelASInstance*, uint32_t, bool,
                                bool) override {}
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo&, const RenderShaderBindingGroups&,
                                   const RenderPipeline*, RenderDescriptorSet**) override {}
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription& getDescription() const override { return description; }
    // Each supported sample count is its own bit, giving the mask 15 for every format.
    uint32_t getSampleCountsSupported(RenderFormat) const override { return 1 | 2 | 4 | 8; }
    uint32_t getExtendedFeatures() const override { return 0; }
    uint32_t getVendorFeatures() const override { return 0; }
};

struct NullInterface final : RenderInterface {
    RenderInterfaceCapabilities capabilities{RenderShaderFormat::SPIRV};
    std::vector<std::string> names{"Null Device"};
    // Any name is accepted, including one that getDeviceNames does not list.
    std::unique_ptr<RenderDevice> createDevice(const std::string&) override {
        return std::make_unique<NullDevice>();
    }
    const std::vector<std::string>& getDeviceNames() const override { return names; }
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }
};

} // namespace

std::unique_ptr<RenderInterface> createNullInterface() {
    return std::make_unique<NullInterface>();
}

// The cast is unchecked, so the list must come from this backend. The counts are returned by
// value, and a later begin does not alter a result already taken.
NullCommandCounts nullCommandCounts(const RenderCommandList* list) {
    return static_cast<const NullCommandList*>(list)->counts;
}

} // namespace rhi
