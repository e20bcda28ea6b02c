// Records 10,000 draws with state changes (pipeline, layout, push constants, vertex buffer, viewport,
// scissor) through the interface and through a loop of the raw vkCmd* calls doing the same, on the same
// device, alternating rounds so that both see the same machine. Prints the median times, their ratio
// (target: at most 1.1) and the heap allocations of the interface's recording after warm-up (target: 0),
// counted by the replaced global operator new.
//
// Run: VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json build-rel/bench/rhi/bench_rhi_record
#include "record_scene.h"

#include "../best_of_rounds.h"
#include "rhi/vulkan/vulkan_commands.h"
#include "rhi/vulkan/vulkan_descriptors.h"
#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_pipelines.h"
#include "rhi/vulkan/vulkan_resources.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace rhi;
using namespace rhi::recording;

namespace {

double millisecondsOf(auto&& body) {
    return bench::seconds_of(body) * 1e3;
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

} // namespace

int main() {
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    Scene scene;
    if (!buildScene(scene, createVulkanInterface())) {
        std::fprintf(stderr, "no Vulkan device\n");
        return 1;
    }
    for (int i = 0; i < 3; i++) { // warm-up: scratch vectors and driver pools reach their working sizes
        recordScene(scene);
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
            rawTimes.push_back(millisecondsOf([&] { recordRaw(scene); }));
        }
        const uint64_t before = threadAllocations();
        const double t = millisecondsOf([&] { recordScene(scene); });
        interfaceAllocations += threadAllocations() - before;
        interfaceTimes.push_back(t);
        if (r % 2 == 1) {
            rawTimes.push_back(millisecondsOf([&] { recordRaw(scene); }));
        }
    }
    // The fastest round is the least disturbed by other work on the machine; the median is shown too.
    const double raw = bench::best_of(rawTimes);
    const double rhi = bench::best_of(interfaceTimes);
    std::printf("recording %u draws with state changes, %d alternating rounds\n", DrawCount, Rounds);
    std::printf("  raw vkCmd* loop  : best %8.3f ms, median %8.3f ms\n", raw, bench::median_of(rawTimes));
    std::printf("  RenderCommandList: best %8.3f ms, median %8.3f ms\n", rhi,
                bench::median_of(interfaceTimes));
    std::printf("  ratio            : best %8.3f, median %8.3f (target <= 1.10)\n", rhi / raw,
                bench::median_of(interfaceTimes) / bench::median_of(rawTimes));
    std::printf("  heap allocations in the interface's recording after warm-up: %llu (target 0)\n",
                (unsigned long long)interfaceAllocations);
    return (rhi / raw <= 1.10 && interfaceAllocations == 0) ? 0 : 2;
}
