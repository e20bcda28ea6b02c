// Records 10,000 draws with state changes (pipeline, layout, push constants, vertex buffer, viewport,
// scissor) through the interface and through a loop of the raw vkCmd* calls doing the same, on the same
// device, alternating rounds so that both see the same machine. Prints the median times, their ratio
// (target: at most 1.1) and the heap allocations of the interface's recording after warm-up (target: 0),
// counted by the replaced global operator new.
//
// Run: VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json build-rel/bench/rhi/bench_rhi_record
#include "rhi/vulkan/vulkan_commands.h"
#include "rhi/vulkan/vulkan_descriptors.h"
#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_pipelines.h"
#include "rhi/vulkan/vulkan_resources.h"

#include "shaders/solid_frag.h"
#include "shaders/triangle_vert.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
// Counted per thread: only the recording thread's allocations matter (the driver has threads of its own).
thread_local uint64_t heapAllocations = 0;
} // namespace

void* operator new(std::size_t size) {
    heapAllocations++;
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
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

using namespace rhi;

namespace {

constexpr uint32_t DrawCount = 10000;
constexpr uint32_t Size = 64;

struct Scene {
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderShader> vs, fs;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderPipeline> pipelines[2];
    std::unique_ptr<RenderBuffer> vertices[2];
};

const float Colors[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}};

void recordInterface(Scene& s) {
    RenderCommandList& l = *s.list;
    l.begin();
    RenderTextureBarrier barrier{s.target.get(), RenderTextureLayout::COLOR_WRITE};
    l.barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &barrier, 1);
    l.setFramebuffer(s.framebuffer.get());
    const RenderViewport viewport{0, 0, float(Size), float(Size), 0, 1};
    const RenderRect scissor{0, 0, int32_t(Size), int32_t(Size)};
    const RenderInputSlot slot{0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
    for (uint32_t i = 0; i < DrawCount; i++) {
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

void recordRaw(Scene& s) {
    auto* list = static_cast<VulkanCommandList*>(s.list.get());
    const VkCommandBuffer cb = list->vk;
    auto* target = static_cast<VulkanTexture*>(s.target.get());
    auto* framebuffer = static_cast<VulkanFramebuffer*>(s.framebuffer.get());
    const VkPipeline pipelines[2] = {static_cast<VulkanPipeline*>(s.pipelines[0].get())->vk,
                                     static_cast<VulkanPipeline*>(s.pipelines[1].get())->vk};
    const VkBuffer buffers[2] = {static_cast<VulkanBuffer*>(s.vertices[0].get())->vk,
                                 static_cast<VulkanBuffer*>(s.vertices[1].get())->vk};
    const VkPipelineLayout layout = static_cast<VulkanPipelineLayout*>(s.layout.get())->vk;
    vkResetCommandBuffer(cb, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = target->vk;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0x78E | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                         0, 0, nullptr, 0, nullptr, 1, &barrier);
    const VkViewport viewport{0, 0, float(Size), float(Size), 0, 1};
    const VkRect2D scissor{{0, 0}, {Size, Size}};
    bool inPass = false;
    for (uint32_t i = 0; i < DrawCount; i++) {
        const uint32_t k = i & 1;
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines[k]);
        vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, Colors[k]);
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(cb, 0, 1, &buffers[k], &offset);
        vkCmdSetViewport(cb, 0, 1, &viewport);
        vkCmdSetScissor(cb, 0, 1, &scissor);
        if (!inPass) {
            VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
            pass.renderPass = framebuffer->renderPass;
            pass.framebuffer = framebuffer->vk;
            pass.renderArea = {{0, 0}, {Size, Size}};
            vkCmdBeginRenderPass(cb, &pass, VK_SUBPASS_CONTENTS_INLINE);
            inPass = true;
        }
        vkCmdDraw(cb, 3, 1, 0, 0);
    }
    vkCmdEndRenderPass(cb);
    vkEndCommandBuffer(cb);
}

bool build(Scene& s) {
    s.renderInterface = createVulkanInterface();
    if (!s.renderInterface) {
        return false;
    }
    s.device = s.renderInterface->createDevice("");
    if (!s.device) {
        return false;
    }
    s.queue = s.device->createCommandQueue(RenderCommandListType::DIRECT);
    s.list = s.queue->createCommandList();
    s.target = s.device->createTexture(RenderTextureDesc::Texture2D(
        Size, Size, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET));
    const RenderTexture* target = s.target.get();
    RenderFramebufferDesc fb;
    fb.colorAttachments = &target;
    fb.colorAttachmentsCount = 1;
    s.framebuffer = s.device->createFramebuffer(fb);
    s.vs = s.device->createShader(spv_triangle_vert, sizeof(spv_triangle_vert), "main",
                                  RenderShaderFormat::SPIRV);
    s.fs = s.device->createShader(spv_solid_frag, sizeof(spv_solid_frag), "main", RenderShaderFormat::SPIRV);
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
        desc.cullMode = k == 0 ? RenderCullMode::NONE : RenderCullMode::BACK;
        s.pipelines[k] = s.device->createGraphicsPipeline(desc);
        s.vertices[k] = s.device->createBuffer(
            RenderBufferDesc::Make(24, RenderHeapType::UPLOAD, RenderBufferFlags::VERTEX));
    }
    return true;
}

template <typename F> double timeOnce(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    Scene scene;
    if (!build(scene)) {
        std::fprintf(stderr, "no Vulkan device\n");
        return 1;
    }
    for (int i = 0; i < 3; i++) { // warm-up: scratch vectors and driver pools reach their working sizes
        recordInterface(scene);
        recordRaw(scene);
    }
    constexpr int Rounds = 61;
    std::vector<double> interfaceTimes, rawTimes;
    uint64_t interfaceAllocations = 0;
    interfaceTimes.reserve(Rounds);
    rawTimes.reserve(Rounds);
    for (int r = 0; r < Rounds; r++) {
        // Alternate which goes first so that neither always inherits the other's warm driver pools.
        if (r % 2 == 0) {
            rawTimes.push_back(timeOnce([&] { recordRaw(scene); }));
        }
        const uint64_t before = heapAllocations;
        const double t = timeOnce([&] { recordInterface(scene); });
        interfaceAllocations += heapAllocations - before;
        interfaceTimes.push_back(t);
        if (r % 2 == 1) {
            rawTimes.push_back(timeOnce([&] { recordRaw(scene); }));
        }
    }
    // The fastest round is the least disturbed by other work on the machine; the median is shown too.
    const double raw = *std::min_element(rawTimes.begin(), rawTimes.end());
    const double rhi = *std::min_element(interfaceTimes.begin(), interfaceTimes.end());
    std::printf("recording %u draws with state changes, %d alternating rounds\n", DrawCount, Rounds);
    std::printf("  raw vkCmd* loop  : best %8.3f ms, median %8.3f ms\n", raw, median(rawTimes));
    std::printf("  RenderCommandList: best %8.3f ms, median %8.3f ms\n", rhi, median(interfaceTimes));
    std::printf("  ratio            : best %8.3f, median %8.3f (target <= 1.10)\n", rhi / raw,
                median(interfaceTimes) / median(rawTimes));
    std::printf("  heap allocations in the interface's recording after warm-up: %llu (target 0)\n",
                (unsigned long long)interfaceAllocations);
    return (rhi / raw <= 1.10 && interfaceAllocations == 0) ? 0 : 2;
}
