/*
 * Records rendering work into one Vulkan command buffer, owned together with its command pool.
 * Render passes begin late: `setFramebuffer` only stores a target, the first draw or clear opens
 * the pass, and barriers, copies, query resets, a new target or `end` close it again. Texture
 * layouts and barrier stages live on the resources themselves and change while recording, so lists
 * that share resources must be submitted in the order they were recorded. A pipeline layout has to
 * be set before the push constants or descriptor sets of its bind point. Temporary arrays come
 * from tagged scratch vectors, which are cleared before they are refilled.
 */
#include "rhi/vulkan/vulkan_commands.h"

#include "rhi/vulkan/vulkan_descriptors.h"
#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_pipelines.h"
#include "rhi/vulkan/vulkan_resources.h"
#include "rhi/vulkan/vulkan_translate.h"

#include <algorithm>

namespace rhi {

namespace {

// The cast is unchecked, so the texture has to come from this backend. A null pointer stays null,
// and the callers here read through the result at once.
const VulkanTexture* asTexture(const RenderTexture* texture) {
    return static_cast<const VulkanTexture*>(texture);
}
const VulkanBuffer* asBuffer(const RenderBuffer* buffer) {
    return static_cast<const VulkanBuffer*>(buffer);
}

// Barriers, copies and resolves take their aspect from here, so one texture is addressed with the
// same aspect mask throughout.
VkImageAspectFlags aspectOf(const VulkanTexture* texture) {
    return textureAspect(texture->desc.flags, texture->desc.format);
}

// Gives the layout left by the last recorded `barriers` call, not the one the GPU has reached.
// Copies pass it to Vulkan as it is, so the barrier into a layout fit for copying must be recorded
// first.
VkImageLayout layoutOf(const VulkanTexture* texture) {
    return toVk(texture->textureLayout);
}

// Adds the reference's byte offset to the buffer's base address. The reference must name a buffer,
// and Vulkan requires that buffer to have been created with device address usage.
VkDeviceAddress bufferAddress(VkDevice device, const RenderBufferReference& reference) {
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = asBuffer(reference.ref)->vk;
    return vkGetBufferDeviceAddress(device, &info) + reference.offset;
}

} // namespace

// Without `bundleFor` this makes a primary command buffer. With it, the framebuffer's formats and
// sample count yield a render pass and the command buffer becomes a secondary one, to be replayed
// through `executeBundle`. `bundleRenderPass` being set is what marks a bundle from then on. A
// failed Vulkan call is reported and leaves its handle null, which the destructor checks.
VulkanCommandList::VulkanCommandList(VulkanCommandQueue* commandQueue, const VulkanFramebuffer* bundleFor)
    : commandQueue(commandQueue), device(commandQueue->device) {
    if (bundleFor != nullptr) {
        auto& formats = scratchVector<VkFormat, ScratchColorFormats>();
        formats.clear();
        for (const VulkanTexture* texture : bundleFor->colorAttachments)
            formats.push_back(toVk(texture->desc.format));
        // Any attachment can supply the sample count, since the pass is given a single one. The
        // depth attachment serves when there are no colours, and with no attachment at all the
        // count is 1.
        const VulkanTexture* any =
            bundleFor->colorAttachments.empty() ? bundleFor->depthAttachment : bundleFor->colorAttachments[0];
        // This pass is never begun. It only describes the attachments to `vkBeginCommandBuffer`:
        // Vulkan asks for a pass compatible with the one the bundle runs in, not for the same
        // object.
        bundleRenderPass = VulkanGraphicsPipeline::createRenderPass(
            device, formats.data(), uint32_t(formats.size()),
            bundleFor->depthAttachment != nullptr ? toVk(bundleFor->depthAttachment->desc.format)
                                                  : VK_FORMAT_UNDEFINED,
            VkSampleCountFlagBits(any != nullptr ? any->desc.multisampling.sampleCount : 1));
    }
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // `begin` resets the command buffer by itself rather than through the pool, which Vulkan
    // permits only for pools created with this flag.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // A command buffer can be submitted only to queues of its pool's family, so the family follows
    // the type of the owning queue.
    poolInfo.queueFamilyIndex = device->familyIndexFor(commandQueue->type);
    VkResult result = vkCreateCommandPool(device->vk, &poolInfo, nullptr, &commandPool);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateCommandPool", result);
        // With the pool handle null the destructor skips it, and returning here avoids allocating
        // from a pool that does not exist.
        commandPool = VK_NULL_HANDLE;
        return;
    }
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = commandPool;
    info.level = bundleRenderPass != VK_NULL_HANDLE ? VK_COMMAND_BUFFER_LEVEL_SECONDARY
                                                    : VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    result = vkAllocateCommandBuffers(device->vk, &info, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkAllocateCommandBuffers", result);
        vk = VK_NULL_HANDLE;
    }
}

// The command buffer goes before the pool it was allocated from. Nothing here waits for the GPU,
// so execution of the list must have finished before it is destroyed.
VulkanCommandList::~VulkanCommandList() {
    if (vk != VK_NULL_HANDLE) {
        vkFreeCommandBuffers(device->vk, commandPool, 1, &vk);
    }
    if (commandPool != VK_NULL_HANDLE) {
        vkDestroyCommandPool(device->vk, commandPool, nullptr);
    }
    if (bundleRenderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, bundleRenderPass, nullptr);
    }
}

// The framebuffer is read only while the bundle is constructed. What the bundle keeps is a render
// pass made from its formats, so it can run in another framebuffer with compatible attachments.
std::unique_ptr<RenderCommandList> VulkanCommandList::createBundle(const RenderFramebuffer* framebuffer) {
    if (framebuffer == nullptr) {
        return nullptr;
    }
    return std::make_unique<VulkanCommandList>(commandQueue,
                                               static_cast<const VulkanFramebuffer*>(framebuffer));
}

void VulkanCommandList::executeBundle(const RenderCommandList* bundle) {
    const auto* b = static_cast<const VulkanCommandList*>(bundle);
    // A bundle runs inside a render pass, so `setFramebuffer` must have come first. With no
    // target, no bundle or a bundle whose allocation failed, nothing is recorded and an open pass
    // stays open.
    if (b == nullptr || b->vk == VK_NULL_HANDLE || targetFramebuffer == nullptr) {
        return;
    }
    // A render pass of its own, which takes the bundle and nothing else: the commands after it begin
    // another.
    endActiveRenderPass();
    VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    info.renderPass = targetFramebuffer->renderPass;
    info.framebuffer = targetFramebuffer->vk;
    info.renderArea = {{0, 0}, {targetFramebuffer->width, targetFramebuffer->height}};
    // A pass begun with secondary contents accepts no inline draws. It is therefore ended right
    // here and never stored in `activeRenderPass`, so the next draw opens an inline pass instead
    // of recording into this one.
    vkCmdBeginRenderPass(vk, &info, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    vkCmdExecuteCommands(vk, 1, &b->vk);
    vkCmdEndRenderPass(vk);
    // Vulkan leaves the primary buffer's bound state undefined after `vkCmdExecuteCommands`. The
    // caller has to set the graphics layout again, and also the pipeline, descriptor sets, buffers
    // and dynamic state, before the next draw.
    activeGraphicsPipelineLayout = nullptr;
}

// Starts a new recording and discards the previous one. The GPU must no longer be executing this
// command buffer when it is reset.
void VulkanCommandList::begin() {
    vkResetCommandBuffer(vk, 0);
    VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    // An ordinary list is recorded anew for each submission. For a bundle the assignment below
    // replaces this flag instead of adding to it, because a one-time buffer could not be replayed.
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkCommandBufferInheritanceInfo inheritance{VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO};
    if (bundleRenderPass != VK_NULL_HANDLE) {
        // Replayed frame after frame, inside a render pass of the frame's list.
        inheritance.renderPass = bundleRenderPass;
        // The inherited framebuffer is left null, which Vulkan allows when it is not known at
        // recording time. Subpass 0 is the one `executeBundle` runs the bundle in.
        inheritance.subpass = 0;
        info.flags = VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
        info.pInheritanceInfo = &inheritance;
    }
    const VkResult result = vkBeginCommandBuffer(vk, &info);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkBeginCommandBuffer", result);
    }
}

// Closes an open pass first, as a command buffer cannot be ended inside one. Afterwards the target
// and the three layouts are forgotten, so the next recording has to set its own.
void VulkanCommandList::end() {
    endActiveRenderPass();
    const VkResult result = vkEndCommandBuffer(vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkEndCommandBuffer", result);
        return;
    }
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeRaytracingPipelineLayout = nullptr;
}

// Opens the target's render pass if none is open. With no target it does nothing, which lets a
// bundle record draws without a framebuffer of its own, inside the pass it inherits.
void VulkanCommandList::checkActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE || targetFramebuffer == nullptr) {
        return;
    }
    VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    info.renderPass = targetFramebuffer->renderPass;
    info.framebuffer = targetFramebuffer->vk;
    info.renderArea = {{0, 0}, {targetFramebuffer->width, targetFramebuffer->height}};
    vkCmdBeginRenderPass(vk, &info, VK_SUBPASS_CONTENTS_INLINE);
    // The stored handle doubles as the flag for an open pass: later draws and clears see it and
    // stay in the same pass until `endActiveRenderPass` clears it.
    activeRenderPass = targetFramebuffer->renderPass;
}

// Does nothing when no pass is open, so callers need no check of their own. The target is kept,
// and a later draw reopens a pass on it.
void VulkanCommandList::endActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE) {
        vkCmdEndRenderPass(vk);
        activeRenderPass = VK_NULL_HANDLE;
    }
}

// Moves each resource from the stages and layout stored on it to the new ones, then stores the new
// ones for the next call. The caller names only the destination; the source side is what the
// previous barrier left behind.
void VulkanCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                 uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                 uint32_t textureBarriersCount) {
    // An empty call returns before the pass is ended, so it does not split the rendering in two.
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) {
        return;
    }
    // Inside a render pass Vulkan allows barriers only as subpass self-dependencies, and never
    // lets them change an image layout.
    endActiveRenderPass();
    // Vulkan forbids geometry and ray tracing stage bits when the matching feature is off, so both
    // capabilities go into every stage translation below.
    const bool geometry = device->capabilities.geometryShader;
    const bool raytracing = device->capabilities.raytracing;
    auto& bufferList = scratchVector<VkBufferMemoryBarrier, ScratchBufferBarriers>();
    auto& imageList = scratchVector<VkImageMemoryBarrier, ScratchImageBarriers>();
    bufferList.clear();
    imageList.clear();
    // Vulkan's original barrier command rejects an empty stage mask. Starting from the top of the
    // pipe keeps the mask non-zero even when no resource adds a stage; the bottom of the pipe does
    // the same for the destination.
    VkPipelineStageFlags srcMask = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    // These two flags cover every kind of memory access and are valid with every stage, so the
    // barrier needs no record of how a resource was used, only in which stages.
    constexpr VkAccessFlags access = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        auto* buffer = static_cast<VulkanBuffer*>(bufferBarriers[i].buffer);
        VkBufferMemoryBarrier b{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        b.srcAccessMask = access;
        b.dstAccessMask = access;
        b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.buffer = buffer->vk;
        b.offset = 0;
        b.size = buffer->desc.size;
        bufferList.push_back(b);
        // The old stages must be read before the next line overwrites them. All source stages
        // merge into one mask: if one buffer was last used in compute and another in vertex input,
        // the single barrier waits for both.
        srcMask |= barrierStageMask(buffer->barrierStages, geometry, raytracing);
        buffer->barrierStages = stages;
    }
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto* texture = static_cast<VulkanTexture*>(textureBarriers[i].texture);
        VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        b.srcAccessMask = access;
        b.dstAccessMask = access;
        // This is the layout stored by the previous barrier and must be read before the loop's
        // last line replaces it. A wrong old layout makes the transition invalid or lets the
        // contents be lost.
        b.oldLayout = toVk(texture->textureLayout);
        b.newLayout = toVk(textureBarriers[i].layout);
        b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = texture->vk;
        // The range spans all mip levels and array layers, because a texture stores one layout for
        // the whole image and could not describe levels in different ones.
        b.subresourceRange = {aspectOf(texture), 0, texture->desc.mipLevels, 0, texture->desc.arraySize};
        imageList.push_back(b);
        srcMask |= barrierStageMask(texture->barrierStages, geometry, raytracing);
        texture->barrierStages = stages;
        texture->textureLayout = textureBarriers[i].layout;
    }
    const VkPipelineStageFlags dstMask =
        barrierStageMask(stages, geometry, raytracing) | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    vkCmdPipelineBarrier(vk, srcMask, dstMask, 0, 0, nullptr, uint32_t(bufferList.size()), bufferList.data(),
                         uint32_t(imageList.size()), imageList.data());
}

void VulkanCommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    vkCmdDispatch(vk, x, y, z);
}

// Traces rays with shader records taken from one buffer, where each group of records is an offset,
// stride and size within that buffer.
void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                  RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo& groups) {
    const VkDeviceAddress table = bufferAddress(device->vk, shaderBindingTable);
    auto region = [&](const RenderShaderBindingGroupInfo& g) {
        VkStridedDeviceAddressRegionKHR r{};
        // `startIndex` picks the first record of the group. With the table at 0x10000, offset 256,
        // stride 64 and index 2, the address is 0x10000 + 256 + 128 = 0x10180. An empty group gets
        // address 0, which Vulkan accepts for a region that is not used.
        r.deviceAddress = g.size != 0 ? table + g.offset + uint32_t(g.stride * g.startIndex) : 0;
        r.stride = g.stride;
        r.size = g.size;
        return r;
    };
    VkStridedDeviceAddressRegionKHR rayGen = region(groups.rayGen);
    // Vulkan requires the ray generation region to hold exactly one record, so its size is cut to
    // the stride whatever the group's size was.
    rayGen.size = rayGen.stride;
    const VkStridedDeviceAddressRegionKHR miss = region(groups.miss);
    const VkStridedDeviceAddressRegionKHR hit = region(groups.hitGroup);
    const VkStridedDeviceAddressRegionKHR callable = region(groups.callable);
    vkCmdTraceRaysKHR(vk, &rayGen, &miss, &hit, &callable, width, height, depth);
}

void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    // The pass opens only now, so a framebuffer that is set and then replaced without a draw or
    // clear costs no render pass.
    checkActiveRenderPass();
    vkCmdDraw(vk, vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                             uint32_t startIndexLocation, int32_t baseVertexLocation,
                                             uint32_t startInstanceLocation) {
    checkActiveRenderPass();
    vkCmdDrawIndexed(vk, indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                     startInstanceLocation);
}

// Binds by the type stored in the pipeline, which also decides the downcast. The pipeline layout
// is not taken from here; the matching layout setter has to be called separately.
void VulkanCommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* p = static_cast<const VulkanPipeline*>(pipeline);
    switch (p->type) {
    case RenderPipelineType::COMPUTE:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_COMPUTE, p->vk);
        break;
    case RenderPipelineType::GRAPHICS: {
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_GRAPHICS, p->vk);
        const auto* graphics = static_cast<const VulkanGraphicsPipeline*>(p);
        // Such a pipeline leaves its depth state to the command buffer, so the values must be
        // recorded at each bind. Otherwise the draw would use those of the previous pipeline, or
        // none at all.
        if (graphics->dynamicDepth) {
            vkCmdSetDepthTestEnableEXT(vk, graphics->depthTestEnable);
            vkCmdSetDepthWriteEnableEXT(vk, graphics->depthWriteEnable);
            vkCmdSetDepthCompareOpEXT(vk, graphics->depthCompareOp);
        }
        break;
    }
    case RenderPipelineType::RAYTRACING:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, p->vk);
        break;
    default:
        break;
    }
}

// Writes into one of the layout's push constant ranges, with `offset` counted from the start of
// that range. For a range at offset 16, a call with offset 4 and size 8 writes bytes 20 to 27.
// Size 0 stands for the range's full size. Neither the layout pointer nor `rangeIndex` is checked.
void VulkanCommandList::pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags stageMask,
                                      uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    const VkPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    // The stages are those of the range that also belong to the bind point, so a range shared by
    // graphics and compute is updated only for the side that was asked for.
    vkCmdPushConstants(vk, layout->vk, range.stageFlags & stageMask, range.offset + offset,
                       size != 0 ? size : range.size, data);
}

// Binds one set at position `setIndex`, without dynamic offsets. The layout is read unchecked, so
// the layout setter of the bind point must have run since `begin`.
void VulkanCommandList::bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout,
                                          RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    const VkDescriptorSet set = static_cast<VulkanDescriptorSet*>(descriptorSet)->vk;
    vkCmdBindDescriptorSets(vk, bindPoint, layout->vk, setIndex, 1, &set, 0, nullptr);
}

// Records nothing; it only keeps the pointer that the compute push constants and descriptor sets
// use. The layout object must stay alive as long as those calls are made.
void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeComputePipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                uint32_t size) {
    pushConstants(activeComputePipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, rangeIndex, data, offset, size);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex);
}

// Besides `end`, `executeBundle` also clears this pointer, so it has to be set again after each
// bundle.
void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                 uint32_t size) {
    pushConstants(activeGraphicsPipelineLayout, VK_SHADER_STAGE_ALL_GRAPHICS, rangeIndex, data, offset, size);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeRaytracingPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                   uint32_t size) {
    pushConstants(activeRaytracingPipelineLayout, 0x3F00, rangeIndex, data, offset, size);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, activeRaytracingPipelineLayout, descriptorSet,
                      setIndex);
}

void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    // A null view leaves the index buffer bound before in place.
    if (view == nullptr) {
        return;
    }
    VkIndexType type = VkIndexType(VulkanInvalidEnum);
    switch (view->format) {
    case RenderFormat::R32_UINT:
        type = VK_INDEX_TYPE_UINT32;
        break;
    case RenderFormat::R16_UINT:
        type = VK_INDEX_TYPE_UINT16;
        break;
    case RenderFormat::R8_UINT:
        // Byte indices are not part of core Vulkan 1.0; the device needs the 8-bit index type
        // feature enabled.
        type = VK_INDEX_TYPE_UINT8_EXT;
        break;
    default:
        break;
    }
    const VkBuffer buffer = view->buffer.ref != nullptr ? asBuffer(view->buffer.ref)->vk : VK_NULL_HANDLE;
    vkCmdBindIndexBuffer(vk, buffer, view->buffer.offset, type);
}

// Binds consecutive slots from `startSlot`. The input slot descriptions are not read here, only
// buffers and offsets are.
void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views,
                                         uint32_t viewCount, const RenderInputSlot*) {
    if (views == nullptr || viewCount == 0) {
        return;
    }
    auto handleOf = [this](const RenderVertexBufferView& view) {
        if (view.buffer.ref != nullptr) {
            return asBuffer(view.buffer.ref)->vk;
        }
        // Without null descriptors an unbound slot still needs a buffer: the device's 16-byte one.
        if (!device->nullDescriptorSupported && device->nullBuffer != nullptr) {
            return device->nullBuffer->vk;
        }
        // The explicit type keeps the return types of the lambda equal, since `VK_NULL_HANDLE`
        // alone would be deduced as something other than `VkBuffer`.
        return VkBuffer(VK_NULL_HANDLE);
    };
    // The usual single view needs no arrays, so two locals stand in for the scratch vectors.
    if (viewCount == 1) {
        const VkBuffer handle = handleOf(views[0]);
        const VkDeviceSize offset = views[0].buffer.offset;
        vkCmdBindVertexBuffers(vk, startSlot, 1, &handle, &offset);
        return;
    }
    // The two lists run in parallel, entry i of both describing slot `startSlot` + i. The tags
    // keep them apart even on 32-bit platforms, where `VkBuffer` and `VkDeviceSize` are the same
    // 64-bit integer type.
    auto& handles = scratchVector<VkBuffer, ScratchVertexBuffers>();
    auto& offsets = scratchVector<VkDeviceSize, ScratchVertexOffsets>();
    handles.clear();
    offsets.clear();
    for (uint32_t i = 0; i < viewCount; i++) {
        handles.push_back(handleOf(views[i]));
        offsets.push_back(views[i].buffer.offset);
    }
    vkCmdBindVertexBuffers(vk, startSlot, viewCount, handles.data(), offsets.data());
}

void VulkanCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    // The cast below reads a `RenderViewport` as a `VkViewport`. The assertion compares only the
    // sizes, so the fields must also stay in Vulkan's order: x, y, width, height, minDepth,
    // maxDepth.
    static_assert(sizeof(RenderViewport) == sizeof(VkViewport));
    if (count < 2) {
        vkCmdSetViewport(vk, 0, count, reinterpret_cast<const VkViewport*>(viewports));
        return;
    }
    auto& list = scratchVector<VkViewport, ScratchViewports>();
    list.clear();
    for (uint32_t i = 0; i < count; i++) {
        const RenderViewport& v = viewports[i];
        list.push_back({v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth});
    }
    vkCmdSetViewport(vk, 0, count, list.data());
}

void VulkanCommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    // Turns edges into an offset and an extent: left 10 and right 110 become x 10 and width 100.
    // The right edge must not lie before the left, nor the bottom above the top, because a
    // negative difference wraps to a huge unsigned extent.
    auto convert = [](const RenderRect& r) {
        return VkRect2D{{r.left, r.top}, {uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)}};
    };
    if (count < 2) {
        const VkRect2D rect = count == 1 ? convert(scissorRects[0]) : VkRect2D{};
        vkCmdSetScissor(vk, 0, count, &rect);
        return;
    }
    auto& list = scratchVector<VkRect2D, ScratchScissors>();
    list.clear();
    for (uint32_t i = 0; i < count; i++) {
        list.push_back(convert(scissorRects[i]));
    }
    vkCmdSetScissor(vk, 0, count, list.data());
}

// The open pass belongs to the old target and must end before the pointer changes. Setting the
// same framebuffer again also splits the pass, and a null one means that later draws open none.
void VulkanCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    endActiveRenderPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer*>(framebuffer);
}

void VulkanCommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    vkCmdSetDepthBias(vk, depthBias, depthBiasClamp, slopeScaledDepthBias);
}

namespace {

// Builds the rectangles for a clear, covering the whole framebuffer when `count` is 0; `rects` is
// not read then and may be null. The result refers to the scratch vector of its tag, so it holds
// only until that tag is used again.
template <int Tag>
std::vector<VkClearRect>& clearRectangles(const VulkanFramebuffer* framebuffer, const RenderRect* rects,
                                          uint32_t count) {
    auto& list = scratchVector<VkClearRect, Tag>();
    list.clear();
    if (count == 0) {
        list.push_back({{{0, 0}, {framebuffer->width, framebuffer->height}}, 0, 1});
        return list;
    }
    for (uint32_t i = 0; i < count; i++) {
        const RenderRect& r = rects[i];
        // Edges become offset and extent as for scissors, and the trailing 0 and 1 select the
        // first layer alone.
        list.push_back({{{r.left, r.top}, {uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)}}, 0, 1});
    }
    return list;
}

} // namespace

// Clears inside the render pass, so the clear keeps its place among the draws and can be limited
// to rectangles. A framebuffer must be set, as its size is read when no rectangles are given.
void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue,
                                   const RenderRect* clearRects, uint32_t clearRectsCount) {
    checkActiveRenderPass();
    auto& rects = clearRectangles<ScratchColorClearRects>(targetFramebuffer, clearRects, clearRectsCount);
    VkClearAttachment attachment{};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    // This index counts the colour attachments of the subpass, in the order the framebuffer lists
    // them.
    attachment.colorAttachment = attachmentIndex;
    // The clear value is a union, and writing its float member suits normalized and floating-point
    // formats.
    attachment.clearValue.color.float32[0] = colorValue.r;
    attachment.clearValue.color.float32[1] = colorValue.g;
    attachment.clearValue.color.float32[2] = colorValue.b;
    attachment.clearValue.color.float32[3] = colorValue.a;
    vkCmdClearAttachments(vk, 1, &attachment, uint32_t(rects.size()), rects.data());
}

void VulkanCommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue,
                                          uint32_t stencilValue, const RenderRect* clearRects,
                                          uint32_t clearRectsCount) {
    if (!clearDepth && !clearStencil) {
        return; // nothing to clear; an empty aspect mask is invalid
    }
    checkActiveRenderPass();
    auto& rects = clearRectangles<ScratchDepthClearRects>(targetFramebuffer, clearRects, clearRectsCount);
    VkClearAttachment attachment{};
    // The mask lets one aspect be cleared while the other keeps its contents. Both values are
    // filled in below, but Vulkan uses only those whose aspect is named here.
    attachment.aspectMask =
        (clearDepth ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) | (clearStencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
    attachment.colorAttachment = 0;
    attachment.clearValue.depthStencil = {depthValue, stencilValue};
    vkCmdClearAttachments(vk, 1, &attachment, uint32_t(rects.size()), rects.data());
}

void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                         uint64_t size) {
    endActiveRenderPass();
    // `VkBufferCopy` takes the source offset first, the reverse of this method's parameter order.
    const VkBufferCopy region{srcBuffer.offset, dstBuffer.offset, size};
    vkCmdCopyBuffer(vk, asBuffer(srcBuffer.ref)->vk, asBuffer(dstBuffer.ref)->vk, 1, &region);
}

// Picks the Vulkan copy from the two location types: footprint to subresource uploads from a
// buffer, subresource to footprint reads back into one, and any other pair is treated as texture
// to texture. Each call copies one mip level of one array layer. The textures must already be in a
// layout that allows the transfer.
void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation& dst,
                                          const RenderTextureCopyLocation& src, uint32_t dstX, uint32_t dstY,
                                          uint32_t dstZ, const RenderBox* srcBox) {
    endActiveRenderPass();
    using C = RenderTextureCopyType;
    // Vulkan wants row length and image height in texels and, for block-compressed formats, as
    // multiples of the block size, taken here as 4. A width of 30 becomes 32, 32 stays 32, and
    // other formats pass unchanged.
    auto roundForBlocks = [](uint32_t v, RenderFormat format) {
        return RenderFormatIsBlockCompressed(format) ? uint32_t(alignUp(v, 4)) : v;
    };
    if (dst.type == C::SUBRESOURCE && src.type == C::PLACED_FOOTPRINT) {
        const VulkanTexture* texture = asTexture(dst.texture);
        const auto& fp = src.placedFootprint;
        VkBufferImageCopy region{};
        region.bufferOffset = fp.offset;
        region.bufferRowLength = roundForBlocks(fp.rowWidth, texture->desc.format);
        region.bufferImageHeight = roundForBlocks(fp.height, texture->desc.format);
        region.imageSubresource = {aspectOf(texture), dst.subresource.mipLevel, dst.subresource.arrayIndex,
                                   1};
        region.imageOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        // The extent keeps the unrounded size. For a compressed mip 30 texels wide the row length
        // is 32 but the extent 30, which Vulkan accepts because it ends at the edge of the mip
        // level. `srcBox` plays no part in an upload.
        region.imageExtent = {fp.width, fp.height, fp.depth};
        vkCmdCopyBufferToImage(vk, asBuffer(src.buffer)->vk, texture->vk, layoutOf(texture), 1, &region);
    } else if (dst.type == C::PLACED_FOOTPRINT && src.type == C::SUBRESOURCE) {
        const VulkanTexture* texture = asTexture(src.texture);
        const auto& fp = dst.placedFootprint;
        VkBufferImageCopy region{};
        // The position in the buffer comes from the footprint alone; `dstX`, `dstY` and `dstZ` are
        // not used in this direction.
        region.bufferOffset = fp.offset;
        region.bufferRowLength = roundForBlocks(fp.rowWidth, texture->desc.format);
        region.bufferImageHeight = roundForBlocks(fp.height, texture->desc.format);
        region.imageSubresource = {aspectOf(texture), src.subresource.mipLevel, src.subresource.arrayIndex,
                                   1};
        if (srcBox != nullptr) {
            region.imageOffset = {srcBox->left, srcBox->top, srcBox->front};
            region.imageExtent = {uint32_t(srcBox->right - srcBox->left),
                                  uint32_t(srcBox->bottom - srcBox->top),
                                  uint32_t(srcBox->back - srcBox->front)};
        } else {
            // Without a box the image offset stays at the zeros of `region{}`, so the footprint's
            // size is read from the corner of the subresource.
            region.imageExtent = {fp.width, fp.height, fp.depth};
        }
        vkCmdCopyImageToBuffer(vk, texture->vk, layoutOf(texture), asBuffer(dst.buffer)->vk, 1, &region);
    } else {
        const VulkanTexture* dstTexture = asTexture(dst.texture);
        const VulkanTexture* srcTexture = asTexture(src.texture);
        VkImageCopy region{};
        region.srcSubresource = {aspectOf(srcTexture), src.subresource.mipLevel, src.subresource.arrayIndex,
                                 1};
        region.dstSubresource = {aspectOf(dstTexture), dst.subresource.mipLevel, dst.subresource.arrayIndex,
                                 1};
        region.dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        if (srcBox != nullptr) {
            region.srcOffset = {srcBox->left, srcBox->top, srcBox->front};
            region.extent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                             uint32_t(srcBox->back - srcBox->front)};
        } else {
            region.extent = {srcTexture->desc.width, srcTexture->desc.height, srcTexture->desc.depth};
        }
        vkCmdCopyImage(vk, srcTexture->vk, layoutOf(srcTexture), dstTexture->vk, layoutOf(dstTexture), 1,
                       &region);
    }
}

void VulkanCommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    endActiveRenderPass();
    // The size is that of the destination, so the source must be at least as large; whatever it
    // holds beyond that is not copied.
    const VkBufferCopy region{0, 0, asBuffer(dstBuffer)->desc.size};
    vkCmdCopyBuffer(vk, asBuffer(srcBuffer)->vk, asBuffer(dstBuffer)->vk, 1, &region);
}

// Copies each mip level of the destination, for array layer 0 only. The source needs at least as
// many levels, each large enough for the extent computed from the destination.
void VulkanCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    endActiveRenderPass();
    const VulkanTexture* dst = asTexture(dstTexture);
    const VulkanTexture* src = asTexture(srcTexture);
    auto& regions = scratchVector<VkImageCopy, ScratchCopyRegions>();
    regions.clear();
    for (uint32_t i = 0; i < dst->desc.mipLevels; i++) {
        VkImageCopy region{};
        region.srcSubresource = {aspectOf(src), i, 0, 1};
        region.dstSubresource = {aspectOf(dst), i, 0, 1};
        // Sizes halve per level but never fall below 1. For a 256 x 64 texture level 3 is 32 x 8,
        // while at level 7 the height shifts to 0 and is raised to 1, giving 2 x 1.
        region.extent = {std::max(dst->desc.width >> i, 1u), std::max(dst->desc.height >> i, 1u),
                         std::max(dst->desc.depth >> i, 1u)};
        regions.push_back(region);
    }
    vkCmdCopyImage(vk, src->vk, layoutOf(src), dst->vk, layoutOf(dst), uint32_t(regions.size()),
                   regions.data());
}

void VulkanCommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr, RenderResolveMode::AVERAGE);
}

// The resolve mode is accepted but has no effect, as `vkCmdResolveImage` has no parameter for one.
void VulkanCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                             const RenderTexture* srcTexture, const RenderRect* srcRect,
                                             RenderResolveMode) {
    const VulkanTexture* dst = asTexture(dstTexture);
    const VulkanTexture* src = asTexture(srcTexture);
    auto& regions = scratchVector<VkImageResolve, ScratchResolveRegions>();
    regions.clear();
    for (uint32_t i = 0; i < dst->desc.mipLevels; i++) {
        VkImageResolve region{};
        region.srcSubresource = {aspectOf(src), i, 0, 1};
        region.dstSubresource = {aspectOf(dst), i, 0, 1};
        region.dstOffset = {int32_t(dstX), int32_t(dstY), 0};
        if (srcRect != nullptr) {
            // The rectangle selects the source area and its size, while `dstX` and `dstY` place
            // it. Columns 10 to 50 resolved to `dstX` 100 fill columns 100 to 140 of the
            // destination.
            region.srcOffset = {srcRect->left, srcRect->top, 0};
            region.extent = {uint32_t(srcRect->right - srcRect->left),
                             uint32_t(srcRect->bottom - srcRect->top), dst->desc.depth};
        } else {
            region.extent = {dst->desc.width, dst->desc.height, dst->desc.depth};
        }
        regions.push_back(region);
    }
    vkCmdResolveImage(vk, src->vk, layoutOf(src), dst->vk, layoutOf(dst), uint32_t(regions.size()),
                      regions.data());
}

// Records a build from geometry descriptions prepared beforehand in `buildInfo`. The scratch
// buffer must stay untouched by other work until the build has finished on the GPU.
void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                           RenderBufferReference scratchBuffer,
                                           const RenderBottomLevelASBuildInfo& buildInfo) {
    VkAccelerationStructureBuildGeometryInfoKHR info{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    info.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    // Vulkan does not allow both preferences together, so at most one of the two may be set.
    info.flags = (buildInfo.preferFastTrace ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR : 0) |
                 (buildInfo.preferFastBuild ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR : 0);
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.dstAccelerationStructure =
        static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    info.geometryCount = buildInfo.meshCount;
    // `buildData` is a byte array read as Vulkan geometry structures. It must hold at least
    // `meshCount` of them, and only has to live until the build command is recorded.
    info.pGeometries =
        reinterpret_cast<const VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    info.scratchData.deviceAddress = bufferAddress(device->vk, scratchBuffer);
    // One range per geometry, each with its own mesh's primitive count.
    auto& ranges = scratchVector<VkAccelerationStructureBuildRangeInfoKHR, ScratchBuildRanges>();
    ranges.clear();
    for (uint32_t i = 0; i < buildInfo.meshCount; i++) {
        // Meshes beyond the end of the list fall back to the common count. With three meshes and
        // counts of 12 and 40, the third range gets `primitiveCount`.
        const uint32_t count = i < buildInfo.meshPrimitiveCounts.size() ? buildInfo.meshPrimitiveCounts[i]
                                                                        : buildInfo.primitiveCount;
        ranges.push_back({count, 0, 0, 0});
    }
    // Vulkan expects an array with one pointer per build, each leading to that build's ranges.
    // With a single build, the address of this one pointer is that array.
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = ranges.data();
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &info, &rangePointer);
}

// Builds over a single geometry that holds all the instances. The bottom level structures they
// refer to must be built before, with a barrier between the two builds.
void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                        RenderBufferReference scratchBuffer,
                                        RenderBufferReference instancesBuffer,
                                        const RenderTopLevelASBuildInfo& buildInfo) {
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The buffer holds the instance structures themselves, one after another, not addresses of
    // them.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = bufferAddress(device->vk, instancesBuffer);
    VkAccelerationStructureBuildGeometryInfoKHR info{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    info.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.dstAccelerationStructure =
        static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    info.geometryCount = 1;
    info.pGeometries = &geometry;
    info.scratchData.deviceAddress = bufferAddress(device->vk, scratchBuffer);
    // For instance geometry Vulkan counts each instance as one primitive, so the instance count
    // goes where a mesh would give its triangles.
    const VkAccelerationStructureBuildRangeInfoKHR range{buildInfo.instanceCount, 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = &range;
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &info, &rangePointer);
}

// A pool that was never made (no usable timestamps, a failed creation) records nothing.
void VulkanCommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex,
                                       uint32_t queryCount) {
    const VkQueryPool pool = static_cast<const VulkanQueryPool*>(queryPool)->vk;
    if (pool == VK_NULL_HANDLE) {
        return;
    }
    // Resetting is not allowed inside a render pass.
    endActiveRenderPass();
    // Queries must be reset before they are written again, so this comes before the
    // `writeTimestamp` calls for the same indices.
    vkCmdResetQueryPool(vk, pool, queryFirstIndex, queryCount);
}

void VulkanCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    const VkQueryPool pool = static_cast<const VulkanQueryPool*>(queryPool)->vk;
    if (pool == VK_NULL_HANDLE) {
        return;
    }
    // The bottom of the pipe stamps the time once all earlier commands have completed, so the
    // difference of two stamps covers the work recorded between them. Unlike a reset, this is
    // allowed inside a render pass, and an open one stays open.
    vkCmdWriteTimestamp(vk, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool, queryIndex);
}

} // namespace rhi
