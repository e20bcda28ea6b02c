/*
 * Turns the renderer's compute, graphics and ray-tracing descriptions into Vulkan pipelines, and
 * its framebuffer descriptions into a render pass with a framebuffer. Each constructor fills
 * create-info structures that point into local objects, scratch vectors and the description
 * itself, so all of these must stay alive and unchanged until the create call returns. Graphics
 * pipelines and framebuffers each own a render pass built by one shared helper; Vulkan lets them
 * work together when formats, sample counts and attachment order agree. Failures are printed
 * rather than thrown, and leave the object without a native handle, which the destructors check
 * for.
 */
#include "rhi/vulkan/vulkan_pipelines.h"

#include "rhi/vulkan/vulkan_descriptors.h"
#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_resources.h"
#include "rhi/vulkan/vulkan_translate.h"

#include <algorithm>
#include <cmath>

namespace rhi {

namespace {

// Every constant is 32 bits wide, packed in description order.
struct Specialization {
    // `info` points into these two vectors, and `build` returns a pointer to `info`. The object
    // must therefore outlive the create call, and must not be copied or built again while that
    // pointer is in use.
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> data;
    VkSpecializationInfo info{};

    // Returns null for zero constants, which Vulkan reads as no specialization. Three constants
    // give offsets 0, 4 and 8 and a data size of 12 bytes.
    const VkSpecializationInfo* build(const RenderSpecConstant* constants, uint32_t count) {
        if (count == 0) {
            return nullptr;
        }
        // Both vectors get their final size before `info` takes their addresses; growing them
        // afterwards could move the storage and leave `info` dangling.
        entries.resize(count);
        data.resize(count);
        for (uint32_t k = 0; k < count; k++) {
            entries[k] = {constants[k].index, 4 * k, 4};
            data[k] = constants[k].value;
        }
        info = {count, entries.data(), 4 * size_t(count), data.data()};
        return &info;
    }
};

// An unchecked downcast: the shader must come from this backend. Null stays null, so callers that
// dereference the result need a real shader.
const VulkanShader* asShader(const RenderShader* shader) {
    return static_cast<const VulkanShader*>(shader);
}

// Whether a subpass of these attachments reads colour attachment 0 (`VulkanDevice::colorTargetRead`):
// single-sampled ones on a device that reads in rasterisation order.
bool readsColorAttachment(const VulkanDevice* device, const std::vector<VkAttachmentDescription>& attachments,
                          const std::vector<VkAttachmentReference>& colorReferences) {
    // The empty test must come before the index into `colorReferences`. The sample count is looked
    // up through the reference's attachment index, so the attachments have to be filled in first.
    // A 4-sample target gives false even when the device supports the read.
    return device->colorTargetRead && !colorReferences.empty() &&
           attachments[colorReferences[0].attachment].samples == VK_SAMPLE_COUNT_1_BIT;
}

// A missing layout becomes the null handle instead of being dereferenced.
VkPipelineLayout nativeLayout(const RenderPipelineLayout* layout) {
    return layout != nullptr ? static_cast<const VulkanPipelineLayout*>(layout)->vk : VK_NULL_HANDLE;
}

// Builds the render pass for both pipelines and framebuffers, so the two make the same choice
// about reading the colour attachment and stay compatible. `colorReferences` is not const because
// the layout of its first entry may be rewritten. A null `depthReference` means no depth
// attachment. Returns the null handle after reporting a failure.
VkRenderPass createOneSubpassRenderPass(VulkanDevice* device,
                                        const std::vector<VkAttachmentDescription>& attachments,
                                        std::vector<VkAttachmentReference>& colorReferences,
                                        const VkAttachmentReference* depthReference) {
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    // Declared outside the branch because `subpass` keeps a pointer to it until the create call.
    VkAttachmentReference inputReference{};
    if (readsColorAttachment(device, attachments, colorReferences)) {
        // Colour attachment 0 doubles as input attachment 0; the pass moves it to the general layout
        // and back, so the layouts outside the pass stay as they are.
        colorReferences[0].layout = VK_IMAGE_LAYOUT_GENERAL;
        // Copied after the layout change, so the colour and the input reference both say general;
        // Vulkan requires one layout for an attachment used twice in a subpass.
        inputReference = colorReferences[0];
        subpass.inputAttachmentCount = 1;
        subpass.pInputAttachments = &inputReference;
        // Lets fragments read what earlier fragments wrote at the same pixel without a barrier in
        // between. Pipelines used in this subpass carry the matching flag in their blend state.
        subpass.flags |= VK_SUBPASS_DESCRIPTION_RASTERIZATION_ORDER_ATTACHMENT_COLOR_ACCESS_BIT_EXT;
    }
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    subpass.pDepthStencilAttachment = depthReference;
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = uint32_t(attachments.size());
    info.pAttachments = attachments.empty() ? nullptr : attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    const VkResult result = vkCreateRenderPass(device->vk, &info, nullptr, &renderPass);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateRenderPass", result);
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

} // namespace

// Runs after the derived destructor. The graphics pipeline clears `vk` in its own destructor, so
// the handle is not destroyed a second time here.
VulkanPipeline::~VulkanPipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

// Compute.

VulkanComputePipeline::VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc)
    : VulkanPipeline(device, RenderPipelineType::COMPUTE) {
    // Must live until the create call, because `info.stage` points into it.
    Specialization specialization;
    // The shader is dereferenced below without a test, so a compute description must have one. Its
    // entry point name is passed by pointer and has to stay valid during the call.
    const VulkanShader* shader = asShader(desc.computeShader);
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = shader->vk;
    info.stage.pName = shader->entryPointName.c_str();
    info.stage.pSpecializationInfo = specialization.build(desc.specConstants, desc.specConstantsCount);
    info.layout = nativeLayout(desc.pipelineLayout);
    const VkResult result = vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateComputePipelines", result);
        // Keeps the rule that a failed pipeline has a null handle, which the destructor relies on.
        vk = VK_NULL_HANDLE;
    }
}

// Render passes and graphics pipelines.

VkRenderPass VulkanGraphicsPipeline::createRenderPass(VulkanDevice* device, const VkFormat* colorFormats,
                                                      uint32_t colorFormatCount, VkFormat depthFormat,
                                                      VkSampleCountFlagBits sampleCount) {
    // These scratch vectors may still hold entries from an earlier use, hence the clearing. The
    // framebuffer constructor uses the same two, so their contents last only until the next render
    // pass is built.
    auto& attachments = scratchVector<VkAttachmentDescription, ScratchAttachments>();
    auto& colorReferences = scratchVector<VkAttachmentReference, ScratchColorReferences>();
    attachments.clear();
    colorReferences.clear();
    for (uint32_t i = 0; i < colorFormatCount; i++) {
        // One reference and one attachment are added per turn, so reference `i` always names
        // attachment `i`.
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        // Load and store keep what is already in the target. The initial and final layouts are
        // equal, so the pass leaves the image in the layout it came in, and the image must already
        // be in the colour attachment layout when the pass begins. Colour has no stencil part, so
        // those operations do not matter.
        attachments.push_back({0, colorFormats[i], sampleCount, VK_ATTACHMENT_LOAD_OP_LOAD,
                               VK_ATTACHMENT_STORE_OP_STORE, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                               VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    // Depth is appended after the colours, so its index equals the colour count: with two colour
    // formats the colours are 0 and 1 and depth is 2. The reference is only passed on when there
    // is a depth format.
    VkAttachmentReference depthReference{colorFormatCount, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    const bool hasDepth = depthFormat != VK_FORMAT_UNDEFINED;
    if (hasDepth) {
        // Unlike the colour attachments, the stencil operations also load and store, so stencil
        // contents survive a pass with a combined format.
        attachments.push_back({0, depthFormat, sampleCount, VK_ATTACHMENT_LOAD_OP_LOAD,
                               VK_ATTACHMENT_STORE_OP_STORE, VK_ATTACHMENT_LOAD_OP_LOAD,
                               VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                               VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL});
    }
    return createOneSubpassRenderPass(device, attachments, colorReferences,
                                      hasDepth ? &depthReference : nullptr);
}

namespace {

// The pipeline `desc` may be a depth variant of: a valid graphics pipeline with dynamic depth state.
const VulkanGraphicsPipeline* depthVariantBase(const VulkanDevice* device,
                                               const RenderGraphicsPipelineDesc& desc) {
    const auto* base = static_cast<const VulkanPipeline*>(desc.depthVariantOf);
    // The type is checked before the downcast to a graphics pipeline below; a compute or
    // ray-tracing base gives null, and the caller then builds a full pipeline.
    if (base == nullptr || !device->capabilities.dynamicDepthState ||
        base->type != RenderPipelineType::GRAPHICS) {
        return nullptr;
    }
    const auto* graphics = static_cast<const VulkanGraphicsPipeline*>(base);
    // The base may itself be a variant: the constructor marks variants as dynamic and gives them
    // the shared handle, so a chain of variants ends at the same native pipeline.
    return graphics->dynamicDepth && graphics->vk != VK_NULL_HANDLE ? graphics : nullptr;
}

} // namespace

// Either borrows the native pipeline of a base that differs only in depth state, or builds a
// complete pipeline with its own render pass. The borrowing path ignores the rest of the
// description, so the caller must make sure that everything except the depth settings matches the
// base.
VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc)
    : VulkanPipeline(device, RenderPipelineType::GRAPHICS) {
    // Recorded before the variant test because a variant shares the base's handle, and these three
    // values are then all that sets it apart.
    depthTestEnable = desc.depthEnabled;
    depthWriteEnable = desc.depthWriteEnabled;
    depthCompareOp = toVk(desc.depthFunction);
    if (const VulkanGraphicsPipeline* base = depthVariantBase(device, desc)) {
        vk = base->vk;
        dynamicDepth = true;
        // Marks the handle as borrowed so that the destructor leaves it alone. The base must
        // outlive this object. No render pass is created on this path.
        variant = true;
        return;
    }
    // Without device support the request is dropped and the depth settings are baked into the
    // pipeline.
    dynamicDepth = desc.dynamicDepthEnabled && device->capabilities.dynamicDepthState;
    Specialization specialization;
    // All stages share one set of constants. Vulkan ignores entries whose id a shader does not
    // declare, so a constant meant for the pixel shader does no harm in the vertex stage.
    const VkSpecializationInfo* specInfo = specialization.build(desc.specConstants, desc.specConstantsCount);

    auto& stages = scratchVector<VkPipelineShaderStageCreateInfo, ScratchPipelineStages>();
    stages.clear();
    auto addStage = [&](const RenderShader* shader, VkShaderStageFlagBits stage) {
        // Absent stages are skipped, so a depth-only pipeline can go without a pixel shader.
        if (shader == nullptr) {
            return;
        }
        VkPipelineShaderStageCreateInfo s{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        s.stage = stage;
        s.module = asShader(shader)->vk;
        s.pName = asShader(shader)->entryPointName.c_str();
        s.pSpecializationInfo = specInfo;
        stages.push_back(s);
    };
    addStage(desc.vertexShader, VK_SHADER_STAGE_VERTEX_BIT);
    addStage(desc.geometryShader, VK_SHADER_STAGE_GEOMETRY_BIT);
    addStage(desc.pixelShader, VK_SHADER_STAGE_FRAGMENT_BIT);

    auto& bindings = scratchVector<VkVertexInputBindingDescription, ScratchVertexBindings>();
    auto& attributes = scratchVector<VkVertexInputAttributeDescription, ScratchVertexAttributes>();
    bindings.clear();
    attributes.clear();
    for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
        const RenderInputSlot& slot = desc.inputSlots[i];
        // The binding number is the slot's own index, not its position in the array. Elements
        // refer to it through `slotIndex`, so slots may be listed in any order or with gaps.
        bindings.push_back({slot.index, slot.stride, toVk(slot.classification)});
    }
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        attributes.push_back(
            {element.location, element.slotIndex, toVk(element.format), element.alignedByteOffset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = uint32_t(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.empty() ? nullptr : bindings.data();
    vertexInput.vertexAttributeDescriptionCount = uint32_t(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.empty() ? nullptr : attributes.data();

    VkPipelineInputAssemblyStateCreateInfo inputAssembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    inputAssembly.topology = toVk(desc.primitiveTopology);
    inputAssembly.primitiveRestartEnable = primitiveRestartFor(desc.primitiveTopology);

    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // One viewport and scissor per render target, so three targets give three. A depth-only
    // pipeline has no targets but still rasterises and needs one. The count is fixed in the
    // pipeline even when the rectangles themselves are dynamic.
    uint32_t viewportCount = desc.renderTargetCount;
    if (viewportCount == 0) {
        viewportCount = desc.depthTargetFormat != RenderFormat::UNKNOWN ? 1 : 0;
    }
    viewport.viewportCount = viewportCount;
    viewport.scissorCount = viewportCount;
    // The fixed viewport is reinterpreted as a `VkViewport` below, so the two structures must keep
    // the same layout; the build stops if their sizes drift apart.
    static_assert(sizeof(RenderViewport) == sizeof(VkViewport));
    // Edges become an offset and an extent. Clamping at zero matters because the extent is
    // unsigned: left 100 and right 40 give -60, which would wrap to 4294967236 instead of an empty
    // scissor.
    const VkRect2D fixedScissor{{desc.fixedScissor.left, desc.fixedScissor.top},
                                {uint32_t(std::max(desc.fixedScissor.right - desc.fixedScissor.left, 0)),
                                 uint32_t(std::max(desc.fixedScissor.bottom - desc.fixedScissor.top, 0))}};
    // A fixed viewport replaces the count above with one. The viewport and scissor are then left
    // out of the dynamic states below, so the pipeline has to supply the values here.
    if (desc.fixedViewportEnabled) {
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;
        viewport.pViewports = reinterpret_cast<const VkViewport*>(&desc.fixedViewport);
        viewport.pScissors = &fixedScissor;
    }

    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // Vulkan has no separate clip switch in this structure: turning on clamping turns off depth
    // clipping, hence the negation.
    raster.depthClampEnable = !desc.depthClipEnabled;
    raster.rasterizerDiscardEnable = VK_FALSE;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = toVk(desc.cullMode);
    raster.frontFace = desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                                            : VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    if (desc.dynamicDepthBiasEnabled) {
        // Only the enable is set; the factors are a dynamic state in this case, so the command
        // buffer supplies them and values in the pipeline would be ignored.
        raster.depthBiasEnable = VK_TRUE;
    } else if (desc.depthBias != 0 || !(desc.depthBiasClamp == 0.0f) ||
               !(desc.slopeScaledDepthBias == 0.0f)) {
        // Any one non-zero term is enough: a constant bias of 0 with a slope factor of 1.5 still
        // enables it. With all three at zero, biasing stays off.
        raster.depthBiasEnable = VK_TRUE;
        raster.depthBiasConstantFactor = float(desc.depthBias);
        raster.depthBiasClamp = desc.depthBiasClamp;
        raster.depthBiasSlopeFactor = desc.slopeScaledDepthBias;
    }

    const uint32_t sampleCount = desc.multisampling.sampleCount;
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // Vulkan's sample count bits equal the counts they stand for (4 samples is bit value 4), so
    // the cast is enough for a power of two.
    multisample.rasterizationSamples = VkSampleCountFlagBits(sampleCount);
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;
    // Declared outside the condition because `multisample.pNext` may point to it until the
    // pipeline is created.
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocations{
        VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT};
    auto& positions = scratchVector<VkSampleLocationEXT, ScratchSampleLocations>();
    positions.clear();
    // Custom positions need both the request and device support; otherwise the extension structure
    // is not chained and the device's standard positions apply.
    if (desc.multisampling.sampleLocationsEnabled && device->capabilities.sampleLocations) {
        const float lo = device->sampleLocationProperties.sampleLocationCoordinateRange[0];
        const float hi = device->sampleLocationProperties.sampleLocationCoordinateRange[1];
        for (uint32_t k = 0; k < sampleCount && k < 16; k++) {
            const auto& l = desc.multisampling.sampleLocations[k];
            // Maps grid steps -8 to 7 linearly onto the device's coordinate range. With a range of
            // 0 to 0.9375, -8 gives 0, 0 gives 8 * 0.9375 / 15 = 0.5 (the pixel centre) and 7
            // gives 0.9375.
            positions.push_back({lo + (l.x + 8) * (hi - lo) / 15.0f, lo + (l.y + 8) * (hi - lo) / 15.0f});
        }
        sampleLocations.sampleLocationsEnable = VK_TRUE;
        sampleLocations.sampleLocationsInfo.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        sampleLocations.sampleLocationsInfo.sampleLocationsPerPixel = VkSampleCountFlagBits(sampleCount);
        // A grid of one pixel repeats the same positions in every pixel, so Vulkan expects exactly
        // one position per sample.
        sampleLocations.sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocations.sampleLocationsInfo.sampleLocationsCount = uint32_t(positions.size());
        sampleLocations.sampleLocationsInfo.pSampleLocations = positions.data();
        multisample.pNext = &sampleLocations;
    }

    VkPipelineDepthStencilStateCreateInfo depthStencil{
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // With dynamic depth, Vulkan ignores the test, write and compare values given here and uses
    // those set on the command buffer.
    depthStencil.depthTestEnable = desc.depthEnabled;
    depthStencil.depthWriteEnable = desc.depthWriteEnabled;
    depthStencil.depthCompareOp = toVk(desc.depthFunction);
    depthStencil.depthBoundsTestEnable = VK_FALSE;
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;
    depthStencil.stencilTestEnable = desc.stencilEnabled;
    // Front and back differ in their operations and compare function, while the masks and the
    // reference value come from the description and are the same for both.
    auto face = [&](const RenderStencilFaceDesc& f) {
        return VkStencilOpState{toVk(f.failOp),          toVk(f.passOp),       toVk(f.depthFailOp),
                                toVk(f.compareFunction), desc.stencilReadMask, desc.stencilWriteMask,
                                desc.stencilReference};
    };
    depthStencil.front = face(desc.stencilFrontFace);
    depthStencil.back = face(desc.stencilBackFace);

    auto& blends = scratchVector<VkPipelineColorBlendAttachmentState, ScratchBlendAttachments>();
    blends.clear();
    // The same bound is used for the colour formats below. Vulkan needs as many blend entries as
    // the subpass has colour attachments, so change both loops together.
    for (uint32_t k = 0; k < desc.renderTargetCount && k < RenderMaxRenderTargets; k++) {
        const RenderBlendDesc& b = desc.renderTargetBlend[k];
        blends.push_back({b.blendEnabled, toVk(b.srcBlend), toVk(b.dstBlend), toVk(b.blendOp),
                          toVk(b.srcBlendAlpha), toVk(b.dstBlendAlpha), toVk(b.blendOpAlpha),
                          VkColorComponentFlags(b.renderTargetWriteMask)});
    }
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.logicOpEnable = desc.logicOpEnabled;
    blend.logicOp = toVk(desc.logicOp);
    blend.attachmentCount = uint32_t(blends.size());
    blend.pAttachments = blends.empty() ? nullptr : blends.data();
    // Matches the condition `readsColorAttachment` applies to the render pass, because Vulkan
    // accepts this flag only with a subpass that has its counterpart. One target with 1 sample
    // passes both tests; with 4 samples both fail.
    if (device->colorTargetRead && desc.renderTargetCount > 0 && sampleCount <= 1) {
        // Reads of the colour attachment see the writes of every earlier fragment at the pixel.
        blend.flags |= VK_PIPELINE_COLOR_BLEND_STATE_CREATE_RASTERIZATION_ORDER_ATTACHMENT_ACCESS_BIT_EXT;
    }

    auto& dynamicStates = scratchVector<VkDynamicState, ScratchDynamicStates>();
    dynamicStates.clear();
    // State listed here is taken from the command buffer and must be set before drawing; anything
    // not listed comes from the structures above.
    if (!desc.fixedViewportEnabled) {
        dynamicStates.push_back(VK_DYNAMIC_STATE_VIEWPORT);
        dynamicStates.push_back(VK_DYNAMIC_STATE_SCISSOR);
    }
    if (desc.dynamicDepthBiasEnabled) {
        dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
    }
    // Tests the member, not the description, so the states are not requested on a device without
    // the feature.
    if (dynamicDepth) {
        dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE_EXT);
        dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE_EXT);
        dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_COMPARE_OP_EXT);
    }
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = uint32_t(dynamicStates.size());
    dynamic.pDynamicStates = dynamicStates.data();

    auto& colorFormats = scratchVector<VkFormat, ScratchColorFormats>();
    colorFormats.clear();
    for (uint32_t k = 0; k < desc.renderTargetCount && k < RenderMaxRenderTargets; k++) {
        colorFormats.push_back(toVk(desc.renderTargetFormat[k]));
    }
    // The helper clears and refills its own scratch vectors. Their tags differ from those used in
    // this constructor, so the stages, blends and other arrays gathered above stay intact.
    renderPass = createRenderPass(device, colorFormats.data(), uint32_t(colorFormats.size()),
                                  toVk(desc.depthTargetFormat), VkSampleCountFlagBits(sampleCount));
    // The failure has already been reported by the helper, and no pipeline can be created without
    // a pass.
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = uint32_t(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &inputAssembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depthStencil;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = nativeLayout(desc.pipelineLayout);
    // The pipeline is not tied to this exact pass: it may be used in any compatible one, such as a
    // framebuffer's pass with the same formats and sample count. Layouts and load or store
    // operations may differ.
    info.renderPass = renderPass;
    info.subpass = 0;
    const VkResult result = vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateGraphicsPipelines", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    // Dropping the borrowed handle makes both this destructor and the base class's skip it; the
    // pipeline it came from destroys it.
    if (variant) {
        vk = VK_NULL_HANDLE; // the base's
    }
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
        // The base class destructor runs next and would otherwise destroy the same handle again.
        vk = VK_NULL_HANDLE;
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
}

// Ray tracing.

RaytracingProgramLayout layoutRaytracingPrograms(const RenderRaytracingPipelineDesc& desc) {
    using T = RenderRaytracingPipelineLibrarySymbolType;
    // Works in two passes. The first turns each library symbol into a stage, and each raygen, miss
    // or callable symbol also into a group; the second adds the hit groups. For raygen, closest
    // hit and miss symbols plus one hit group, the stages are 0, 1 and 2, and the groups are
    // raygen 0, miss 1 and hit group 2, whose closest hit shader is stage 1.
    RaytracingProgramLayout layout;
    // Maps symbol names to stage indices so that hit groups can find their shaders. Names are
    // shared across all libraries; a repeated name ends up pointing to the last stage that used
    // it.
    std::unordered_map<std::string, uint32_t> symbolStages;
    // A general group holds a single raygen, miss or callable shader; Vulkan wants the three hit
    // slots marked unused.
    auto general = [](uint32_t stage) {
        VkRayTracingShaderGroupCreateInfoKHR g{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        g.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
        g.generalShader = stage;
        g.closestHitShader = VK_SHADER_UNUSED_KHR;
        g.anyHitShader = VK_SHADER_UNUSED_KHR;
        g.intersectionShader = VK_SHADER_UNUSED_KHR;
        return g;
    };
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            // Read before the stage is appended at the end of the loop body, so it is the index
            // this symbol will have. Nothing in between may add a stage.
            const uint32_t stageIndex = uint32_t(layout.stages.size());
            // The export name wins, then the import name. This is the name that hit groups and
            // program lookups must use.
            const std::string name = symbol.exportName != nullptr   ? symbol.exportName
                                     : symbol.importName != nullptr ? symbol.importName
                                                                    : "";
            VkShaderStageFlagBits stage = VkShaderStageFlagBits(0);
            switch (symbol.type) {
            case T::RAYGEN:
                stage = VK_SHADER_STAGE_RAYGEN_BIT_KHR;
                break;
            case T::MISS:
                stage = VK_SHADER_STAGE_MISS_BIT_KHR;
                break;
            case T::CLOSEST_HIT:
                stage = VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
                break;
            case T::ANY_HIT:
                stage = VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
                break;
            case T::INTERSECTION:
                stage = VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
                break;
            case T::CALLABLE:
                stage = VK_SHADER_STAGE_CALLABLE_BIT_KHR;
                break;
            default:
                break;
            }
            // Hit shaders get no group of their own; they are reachable only through the hit
            // groups built later.
            if (symbol.type == T::RAYGEN || symbol.type == T::MISS || symbol.type == T::CALLABLE) {
                // The size before the push is the index of the group about to be added, so these
                // two lines must keep their order.
                layout.programs[name] = uint32_t(layout.groups.size());
                layout.groups.push_back(general(stageIndex));
            }
            symbolStages[name] = stageIndex;
            // Only the library and symbol positions are kept, so the same description is needed
            // later to find the module and the constants.
            layout.stages.push_back({l, s, stage});
        }
    }
    // Separates two cases: a null name means the hit group has no such shader and is fine, while a
    // name no library provides marks the whole layout invalid. The search goes on after a failure,
    // so every missing name is printed.
    auto shaderIndex = [&](const char* name) -> uint32_t {
        if (name == nullptr) {
            return VK_SHADER_UNUSED_KHR;
        }
        auto it = symbolStages.find(name);
        if (it == symbolStages.end()) {
            std::fprintf(stderr, "Hit group shader %s is not exported by any library.\n", name);
            layout.valid = false;
            return VK_SHADER_UNUSED_KHR;
        }
        return it->second;
    };
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        VkRayTracingShaderGroupCreateInfoKHR g{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        g.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
        g.generalShader = VK_SHADER_UNUSED_KHR;
        g.closestHitShader = shaderIndex(hitGroup.closestHitName);
        g.anyHitShader = shaderIndex(hitGroup.anyHitName);
        g.intersectionShader = shaderIndex(hitGroup.intersectionName);
        // Hit groups share the name map with the general programs and are numbered after them. A
        // hit group with the name of an earlier program replaces that entry.
        layout.programs[hitGroup.hitGroupName != nullptr ? hitGroup.hitGroupName : ""] =
            uint32_t(layout.groups.size());
        layout.groups.push_back(g);
    }
    return layout;
}

VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice* device,
                                                   const RenderRaytracingPipelineDesc& desc)
    : VulkanPipeline(device, RenderPipelineType::RAYTRACING) {
    RaytracingProgramLayout layout = layoutRaytracingPrograms(desc);
    // Only the name map is moved out; the stages, groups and validity flag of `layout` are still
    // used below. Since this comes before the checks, names can be looked up even if no native
    // pipeline is created.
    programs = std::move(layout.programs);
    if (!layout.valid) {
        return;
    }
    // The entry point is loaded at run time and is null when the driver does not offer the
    // extension, so it is tested before the call.
    if (!device->capabilities.raytracing || vkCreateRayTracingPipelinesKHR == nullptr) {
        std::fprintf(stderr, "Ray-tracing pipelines are not available on this device.\n");
        return;
    }
    // One specialization block per symbol; sized before any pointer into them is taken.
    std::vector<Specialization> specializations(layout.stages.size());
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    stages.reserve(layout.stages.size());
    for (size_t i = 0; i < layout.stages.size(); i++) {
        const auto& s = layout.stages[i];
        const RenderRaytracingPipelineLibrary& library = desc.libraries[s.library];
        const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s.symbol];
        VkPipelineShaderStageCreateInfo stage{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        stage.stage = s.stage;
        stage.module = asShader(library.shader)->vk;
        // The shader module knows the entry point by its import name; the export name only serves
        // lookups within this pipeline.
        stage.pName = symbol.importName;
        // Each symbol has its own constants, unlike the graphics stages, which share one set. The
        // blocks stay in `specializations` until the pipeline is created.
        stage.pSpecializationInfo = specializations[i].build(symbol.specConstants, symbol.specConstantsCount);
        stages.push_back(stage);
    }
    VkRayTracingPipelineCreateInfoKHR info{VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
    info.stageCount = uint32_t(stages.size());
    info.pStages = stages.data();
    info.groupCount = uint32_t(layout.groups.size());
    info.pGroups = layout.groups.data();
    info.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    info.layout = nativeLayout(desc.pipelineLayout);
    // The first null handle means no deferred operation, so creation is finished when the call
    // returns and the local arrays can go; the second means no pipeline cache.
    const VkResult result =
        vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateRayTracingPipelinesKHR", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Set only on success; the earlier returns leave the count as it was initialised.
    groupCount = info.groupCount;
}

// Returns the program's index among the pipeline's shader groups, in the order
// `layoutRaytracingPrograms` added them. An unknown name is printed and gives
// `RenderUnknownProgramIndex`, which callers must check for before using it as an index.
RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    auto it = programs.find(name);
    if (it == programs.end()) {
        std::fprintf(stderr, "Ray-tracing pipeline has no program named %s.\n", name.c_str());
        return {RenderUnknownProgramIndex};
    }
    return {it->second};
}

// Framebuffers.

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc)
    : device(device) {
    // Builds the attachment list in the same order as the pipeline side, colours first and then
    // depth, since compatibility depends on it. `imageViews` grows in step with `attachments`:
    // Vulkan pairs view `i` with attachment `i`.
    auto& attachments = scratchVector<VkAttachmentDescription, ScratchAttachments>();
    auto& colorReferences = scratchVector<VkAttachmentReference, ScratchColorReferences>();
    attachments.clear();
    colorReferences.clear();
    std::vector<VkImageView> imageViews;
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const VulkanTexture* texture = nullptr;
        VkImageView view = VK_NULL_HANDLE;
        RenderFormat format = RenderFormat::UNKNOWN;
        // The choice is made per attachment: a view wins over the texture at the same index. Its
        // format is used as well, as it may differ from the texture's. Without a view, the texture
        // pointer must be valid.
        if (desc.colorAttachmentViews != nullptr && desc.colorAttachmentViews[i] != nullptr) {
            const auto* v = static_cast<const VulkanTextureView*>(desc.colorAttachmentViews[i]);
            texture = v->texture;
            view = v->vk;
            format = v->desc.format;
        } else {
            texture = static_cast<const VulkanTexture*>(desc.colorAttachments[i]);
            view = texture->imageView;
            format = texture->desc.format;
        }
        colorAttachments.push_back(texture);
        imageViews.push_back(view);
        // The first colour attachment sets the framebuffer size; Vulkan requires the other
        // attachments to be at least as large.
        if (i == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        attachments.push_back(
            {0, toVk(format), VkSampleCountFlagBits(texture->desc.multisampling.sampleCount),
             VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
             VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
             VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    VkAttachmentReference depthReference{};
    // Either form enables depth; if both are given, the view is used.
    const bool hasDepth = desc.depthAttachmentView != nullptr || desc.depthAttachment != nullptr;
    if (hasDepth) {
        const VulkanTexture* texture = nullptr;
        VkImageView view = VK_NULL_HANDLE;
        RenderTextureViewDesc viewDesc;
        if (desc.depthAttachmentView != nullptr) {
            const auto* v = static_cast<const VulkanTextureView*>(desc.depthAttachmentView);
            texture = v->texture;
            view = v->vk;
            viewDesc = v->desc;
        } else {
            texture = static_cast<const VulkanTexture*>(desc.depthAttachment);
            view = texture->imageView;
            viewDesc.format = texture->desc.format;
            const uint32_t d = uint32_t(texture->desc.dimension);
            // Texture dimensions 1 to 3 carry over to the view as the same number, and anything
            // else becomes 0: 2 stays 2, while 5 turns into 0.
            viewDesc.dimension = RenderTextureViewDimension(d >= 1 && d <= 3 ? d : 0);
        }
        if (viewDesc.format == RenderFormat::D32_FLOAT_S8_UINT) {
            // The texture's own view addresses only depth; the attachment needs depth and stencil.
            ownDepthView =
                std::make_unique<VulkanTextureView>(const_cast<VulkanTexture*>(texture), viewDesc,
                                                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
            // Replaces the view chosen above, even one supplied by the caller. The member owns the
            // new view and keeps it alive as long as the framebuffer that refers to it.
            view = ownDepthView->vk;
        }
        depthAttachment = texture;
        imageViews.push_back(view);
        // Depth decides the size only when there are no colour attachments; otherwise the first
        // colour has already set it.
        if (desc.colorAttachmentsCount == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        const VkImageLayout layout = desc.depthAttachmentReadOnly
                                         ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                         : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // A store operation counts as a write even in a read-only layout, which would conflict
        // with sampling the depth texture during the pass. The none operations keep the contents
        // without that access. Devices without them fall back to load and store, which also keep
        // the contents.
        const bool none = desc.depthAttachmentReadOnly && device->loadStoreOpNoneSupported;
        const VkAttachmentLoadOp load = none ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD;
        const VkAttachmentStoreOp store = none ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
        // Depth follows the colours, so with two colour attachments its index is 2.
        depthReference = {desc.colorAttachmentsCount, layout};
        // Depth and stencil share the same operations, and the layout is the same before, during
        // and after the pass, so the pass does no transition for this attachment.
        attachments.push_back({0, toVk(viewDesc.format),
                               VkSampleCountFlagBits(texture->desc.multisampling.sampleCount), load, store,
                               load, store, layout, layout});
    }
    renderPass = createOneSubpassRenderPass(device, attachments, colorReferences,
                                            hasDepth ? &depthReference : nullptr);
    // The helper has already reported the error, and a framebuffer cannot be created without its
    // pass.
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }
    VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    info.renderPass = renderPass;
    info.attachmentCount = uint32_t(imageViews.size());
    info.pAttachments = imageViews.empty() ? nullptr : imageViews.data();
    info.width = width;
    info.height = height;
    // Rendering goes to a single layer of each view.
    info.layers = 1;
    const VkResult result = vkCreateFramebuffer(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateFramebuffer", result);
        vk = VK_NULL_HANDLE;
    }
}

// The body runs before the members are destroyed, so the framebuffer is gone by the time
// `ownDepthView` releases the view it used.
VulkanFramebuffer::~VulkanFramebuffer() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFramebuffer(device->vk, vk, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
}

} // namespace rhi
