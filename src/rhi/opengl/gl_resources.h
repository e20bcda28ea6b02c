// Resources of the GL backend: buffers and their typed views, textures and views, samplers, framebuffers,
// descriptor sets, pipeline layouts, pools and query pools.
//
// GL objects are made on the GL thread (the creating call returns once the name exists) and their
// deletion is posted to it. Buffers keep CPU copies and are never left mapped: map hands out the CPU copy
// (heaps upload, read-back and GPU-visible upload) and unmap posts the written range to GL; read-back
// buffers are refreshed from GL after every copy into them. An upload buffer with no flags is CPU-only:
// it has no GL object and copies read its store on the GL thread.
//
// Descriptor sets, layouts, views and pools are plain CPU records. The caller keeps every object used by
// a submission alive until it has waited for that submission's fence.
#pragma once

#include "rhi/opengl/gl_tables.h"
#include "rhi/render_interface.h"

#include <atomic>
#include <memory>
#include <vector>

namespace rhi {

struct GLDevice;

struct GLBuffer final : RenderBuffer {
    GLDevice* device = nullptr;
    RenderBufferDesc desc;
    uint32_t name = 0;
    std::vector<uint8_t> shadow;
    std::shared_ptr<std::vector<uint8_t>> store; // CPU-only buffers: written and read on the GL thread
    uint64_t lastWholeUpload = ~uint64_t(0);
    uint64_t uploadedExtent = 0;
    std::vector<uint8_t> indexMirror; // ES: index data for index ranges
    // An upload buffer mapped and not unmapped yet. Vulkan's upload heap is coherent: what the host wrote
    // before a submission is what the device reads. Here writes reach GL at unmap, so a submission whose
    // draws read such a buffer first sends what it holds (see GLCommandList::uploadsRead).
    std::atomic<bool> keptMapped = false;

    GLBuffer(GLDevice* device, const RenderBufferDesc& desc);
    ~GLBuffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string&) override {}
    uint64_t getDeviceAddress() const override { return 0; }
    bool isValid() const override { return true; }
    bool cpuOnly() const { return store != nullptr; }
    // Posts the shadow's bytes [begin, end) to the GL buffer (or the CPU store).
    void send(uint64_t begin, uint64_t end);
    // Copies the GL buffer into the shadow (GL thread; waits for the GPU). Read-back buffers only.
    void refreshShadow();
};

struct GLBufferFormattedView final : RenderBufferFormattedView {
    GLDevice* device = nullptr;
    uint32_t texture = 0;
    RenderFormat format = RenderFormat::UNKNOWN;

    GLBufferFormattedView(GLDevice* device, const GLBuffer* buffer, RenderFormat format);
    ~GLBufferFormattedView() override;
};

struct GLTexture final : RenderTexture {
    GLDevice* device = nullptr;
    RenderTextureDesc desc;
    uint32_t name = 0;
    uint32_t target = 0;
    GLFormatInfo formatInfo;
    bool owned = true;

    GLTexture(GLDevice* device, const RenderTextureDesc& desc);
    ~GLTexture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string&) override {}
    bool isValid() const override { return name != 0; }
};

struct GLTextureView final : RenderTextureView {
    const GLTexture* texture = nullptr;
    RenderTextureViewDesc desc;
};

struct GLSampler final : RenderSampler {
    GLDevice* device = nullptr;
    uint32_t name = 0;
    // The sampler bound with integer textures. GL counts an integer texture sampled through a filtering
    // or mipmap-blending sampler as incomplete, and texelFetch then returns zeros, where Vulkan fetches
    // ignore the sampler: this twin keeps every state but the filters, which are nearest. The same name
    // when the filters already are.
    uint32_t integerName = 0;

    GLSampler(GLDevice* device, const RenderSamplerDesc& desc);
    ~GLSampler() override;
};

struct GLFramebuffer final : RenderFramebuffer {
    GLDevice* device = nullptr;
    uint32_t name = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t colorCount = 0;
    bool hasDepth = false;
    std::vector<uint32_t> attachments; // colour first, then depth
    bool multisampled = false;

    GLFramebuffer(GLDevice* device, const RenderFramebufferDesc& desc);
    ~GLFramebuffer() override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
};

struct GLDescriptor {
    const GLBuffer* buffer = nullptr;
    uint64_t size = 0;
    uint32_t structureByteStride = 0;
    uint32_t firstElement = 0;
    const GLBufferFormattedView* formattedView = nullptr;
    const GLTexture* texture = nullptr;
    const GLTextureView* textureView = nullptr;
    const GLSampler* sampler = nullptr;
};

struct GLDescriptorSet final : RenderDescriptorSet {
    std::vector<GLDescriptor> descriptors;

    explicit GLDescriptorSet(const RenderDescriptorSetDesc& desc);
    void setBuffer(uint32_t index, const RenderBuffer* buffer, uint64_t size,
                   const RenderBufferStructuredView* structuredView,
                   const RenderBufferFormattedView* formattedView) override;
    void setTexture(uint32_t index, const RenderTexture* texture, RenderTextureLayout layout,
                    const RenderTextureView* view) override;
    void setSampler(uint32_t index, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t, const RenderAccelerationStructure*) override {}
};

struct GLSetLayout {
    std::vector<RenderDescriptorRange> ranges;
    std::vector<uint32_t> rangeStarts;
    std::vector<std::vector<const GLSampler*>> immutableSamplers;

    // Flat descriptor index of (binding, element), or -1 when no range holds it.
    int64_t find(uint32_t binding, uint32_t element) const;
    const GLSampler* immutableSampler(uint32_t binding) const;
};

struct GLPipelineLayout final : RenderPipelineLayout {
    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::vector<GLSetLayout> sets;

    explicit GLPipelineLayout(const RenderPipelineLayoutDesc& desc);
};

// This backend writes no timestamps (its command lists record none): a pool is empty, as one whose
// creation failed, so nothing takes its zeros for a measured time.
struct GLQueryPool final : RenderQueryPool {
    std::vector<uint64_t> results;

    explicit GLQueryPool(uint32_t count) : results(count, 0) {}
    void queryResults() override {}
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return uint32_t(results.size()); }
};

struct GLPool final : RenderPool {
    GLDevice* device = nullptr;

    explicit GLPool(GLDevice* device) : device(device) {}
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
};

// GL target of a texture: 3D, 1D (2D on ES), 2D or 2D multisample.
uint32_t glTextureTarget(const RenderTextureDesc& desc, bool gles);

} // namespace rhi
