/*
 * Builds and records the draw scene shared by the recording benchmarks, and replaces the program's
 * global allocation operators so that heap use can be measured. buildScene must have returned true
 * before recordScene runs, since the latter dereferences the list and objects stored in the Scene.
 * recordScene only fills the command list; submitting it and waiting on the fence is left to the
 * caller. The allocation counter never resets, so callers subtract a reading taken before the
 * measured work from one taken after.
 */
#include "record_scene.h"

#include "shaders/solid_frag.h"
#include "shaders/triangle_vert.h"

#include <cstdlib>
#include <new>

namespace {
// Thread-local, so counting needs no atomics and other threads' allocations stay out of a reading.
thread_local uint64_t heapAllocations = 0;
} // namespace

void* operator new(std::size_t size) {
    heapAllocations++;
    // malloc(0) may return null, which would be mistaken for exhaustion here; asking for one byte
    // avoids that.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Forwarding counts an array allocation exactly once.
    return operator new(size);
}
void operator delete(void* p) noexcept {
    // Must stay paired with the malloc in operator new.
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace rhi::recording {

const float Colors[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}};

uint64_t threadAllocations() {
    return heapAllocations;
}

// Takes ownership of the interface. Only a null interface or device gives false; later creations
// are not checked.
bool buildScene(Scene& s, std::unique_ptr<RenderInterface> renderInterface) {
    s.renderInterface = std::move(renderInterface);
    if (!s.renderInterface) {
        return false;
    }
    s.device = s.renderInterface->createDevice("");
    if (!s.device) {
        return false;
    }
    s.queue = s.device->createCommandQueue(RenderCommandListType::DIRECT);
    s.list = s.queue->createCommandList();
    s.fence = s.device->createCommandFence();
    s.target = s.device->createTexture(RenderTextureDesc::Texture2D(
        Size, Size, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET));
    // The descriptor wants the address of a pointer, so this local must outlive createFramebuffer.
    const RenderTexture* target = s.target.get();
    RenderFramebufferDesc fb;
    fb.colorAttachments = &target;
    fb.colorAttachmentsCount = 1;
    s.framebuffer = s.device->createFramebuffer(fb);
    s.vs = s.device->createShader(spv_triangle_vert, sizeof(spv_triangle_vert), "main",
                                  RenderShaderFormat::SPIRV);
    s.fs = s.device->createShader(spv_solid_frag, sizeof(spv_solid_frag), "main", RenderShaderFormat::SPIRV);
    // 16 bytes hold one row of Colors: four 4-byte floats.
    const RenderPushConstantRange range{0, 0, 0, 16, RenderShaderStageFlags::PIXEL};
    s.layout = s.device->createPipelineLayout({&range, 1});
    const RenderInputSlot slot{0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
    RenderInputElement element;
    element.format = RenderFormat::R32G32_FLOAT;
    for (int k = 0; k < 2; k++) {
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = s.layout.get();
        desc.vertexShader = s.vs.get();
        desc.pixelShader = s.fs.get();
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetCount = 1;
        desc.inputSlots = &slot;
        desc.inputSlotsCount = 1;
        desc.inputElements = &element;
        desc.inputElementsCount = 1;
        // The sole difference between the two pipelines, making each switch a real state change.
        desc.cullMode = k == 0 ? RenderCullMode::NONE : RenderCullMode::BACK;
        s.pipelines[k] = s.device->createGraphicsPipeline(desc);
        // Three vertices of two floats: 3 * 8 = 24 bytes.
        s.vertices[k] = s.device->createBuffer(
            RenderBufferDesc::Make(24, RenderHeapType::UPLOAD, RenderBufferFlags::VERTEX));
    }
    return true;
}

void recordScene(Scene& s) {
    RenderCommandList& l = *s.list;
    l.begin();
    RenderTextureBarrier barrier{s.target.get(), RenderTextureLayout::COLOR_WRITE};
    l.barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &barrier, 1);
    l.setFramebuffer(s.framebuffer.get());
    const RenderViewport viewport{0, 0, float(Size), float(Size), 0, 1};
    const RenderRect scissor{0, 0, int32_t(Size), int32_t(Size)};
    const RenderInputSlot slot{0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
    for (uint32_t i = 0; i < DrawCount; i++) {
        // Even draws use set 0 and odd draws set 1, so consecutive draws never share a pipeline.
        const uint32_t k = i & 1;
        l.setPipeline(s.pipelines[k].get());
        l.setGraphicsPipelineLayout(s.layout.get());
        l.setGraphicsPushConstants(0, Colors[k]);
        const RenderVertexBufferView view{s.vertices[k]->at(0), 24};
        l.setVertexBuffers(0, &view, 1, &slot);
        l.setViewports(&viewport, 1);
        l.setScissors(&scissor, 1);
        l.drawInstanced(3, 1, 0, 0);
    }
    l.end();
}

} // namespace rhi::recording
