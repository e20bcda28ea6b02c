/*
 * Turns the interface's descriptor ranges into Vulkan set layouts, descriptor sets and pipeline
 * layouts, and writes single descriptors into sets. Callers address a descriptor by one flat index
 * that runs across the ranges of a set. The set layout builds the tables that map this index to a
 * binding and an array element, and the set's four setters go through locate, which reads them,
 * before calling vkUpdateDescriptorSets at once. A failed creation is reported and leaves a null
 * handle, which the destructors and locate test for.
 */
#include "rhi/vulkan/vulkan_descriptors.h"

#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_resources.h"
#include "rhi/vulkan/vulkan_translate.h"

#include <algorithm>

namespace rhi {

VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice* device,
                                                     const RenderDescriptorSetDesc& desc)
    : device(device) {
    auto& samplers = scratchVector<VkSampler, ScratchImmutableSamplers>();
    samplers.clear();
    // Immutable samplers are gathered in a pass of their own because the bindings below point into
    // this vector. Filling it while bindings were being made could reallocate it and leave earlier
    // pointers dangling.
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        if (range.immutableSampler != nullptr) {
            for (uint32_t j = 0; j < range.count; j++) {
                samplers.push_back(static_cast<const VulkanSampler*>(range.immutableSampler[j])->vk);
            }
        }
    }
    size_t samplerStart = 0;
    setBindings.reserve(desc.descriptorRangesCount);
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        // Both tables get one entry per descriptor: the flat index where its range starts, and the
        // number of its range. Ranges of 3 and 2 descriptors give bases 0,0,0,3,3 and binding
        // indices 0,0,0,1,1. The second table holds positions in setBindings, not Vulkan binding
        // numbers, which may differ.
        const uint32_t base = uint32_t(descriptorIndexBases.size());
        descriptorIndexBases.insert(descriptorIndexBases.end(), range.count, base);
        descriptorBindingIndices.insert(descriptorBindingIndices.end(), range.count, i);
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = range.binding;
        binding.descriptorType = toVk(range.type);
        // For a boundless last range this count is the upper limit: Vulkan requires the variable
        // count given at allocation not to exceed it. The flat index tables end there too.
        binding.descriptorCount = range.count;
        // Only pixel shaders read input attachments.
        binding.stageFlags = range.type == RenderDescriptorRangeType::INPUT_ATTACHMENT
                                 ? VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT)
                                 : VkShaderStageFlags(VK_SHADER_STAGE_ALL);
        if (range.immutableSampler != nullptr) {
            // The pointer refers to the calling thread's scratch vector and holds only until the
            // next layout is built there. setBindings outlives that, so later readers must keep to
            // the plain fields, as locate does with binding and descriptorType.
            binding.pImmutableSamplers = samplers.data() + samplerStart;
            samplerStart += range.count;
        }
        setBindings.push_back(binding);
    }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = uint32_t(setBindings.size());
    info.pBindings = setBindings.empty() ? nullptr : setBindings.data();
    // Declared outside the branch because info.pNext may point to it until the create call.
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
    if (desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0) {
        auto& flags = scratchVector<VkDescriptorBindingFlags, ScratchBindingFlags>();
        // The flags run parallel to setBindings, so every range needs an entry, zero for the
        // ordinary ones. Vulkan allows a variable count only on the binding with the highest
        // number, so a boundless range must have that as well as come last.
        flags.assign(desc.descriptorRangesCount, 0);
        flags.back() = VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT |
                       VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT |
                       VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
        flagsInfo.bindingCount = uint32_t(flags.size());
        flagsInfo.pBindingFlags = flags.data();
        info.pNext = &flagsInfo;
        // A layout with an update-after-bind binding needs this flag, and its sets can then come
        // only from a pool created with the matching flag, as createDescriptorPool does when
        // boundless is true.
        info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
    }
    const VkResult result = vkCreateDescriptorSetLayout(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateDescriptorSetLayout", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device->vk, vk, nullptr);
    }
}

// Replaces the contents of sizes with one entry per Vulkan descriptor type, adding up ranges whose
// types translate to the same one. The boundless range counts with boundlessRangeSize instead of
// its own count: ranges of 2 textures and 1 buffer, then a boundless texture range of size 100,
// give 102 textures and 1 buffer.
void descriptorPoolSizes(const RenderDescriptorSetDesc& desc, std::vector<VkDescriptorPoolSize>& sizes) {
    sizes.clear();
    auto add = [&](VkDescriptorType type, uint32_t count) {
        for (VkDescriptorPoolSize& size : sizes) {
            if (size.type == type) {
                size.descriptorCount += count;
                return;
            }
        }
        sizes.push_back({type, count});
    };
    uint32_t rangeCount = desc.descriptorRangesCount;
    if (desc.lastRangeIsBoundless && rangeCount > 0) {
        rangeCount--;
        // Vulkan rejects a pool size of zero descriptors, so an empty boundless range still
        // reserves one. The set's constructor applies the same minimum to its variable count, and
        // the two must stay equal.
        add(toVk(desc.descriptorRanges[rangeCount].type), std::max(desc.boundlessRangeSize, 1u));
    }
    for (uint32_t i = 0; i < rangeCount; i++) {
        add(toVk(desc.descriptorRanges[i].type), desc.descriptorRanges[i].count);
    }
}

// The pool holds exactly one set and lacks the flag for freeing sets individually, so the set
// lives as long as the pool. Returns a null handle after reporting a failure.
VkDescriptorPool VulkanDescriptorSet::createDescriptorPool(VulkanDevice* device,
                                                           const std::vector<VkDescriptorPoolSize>& sizes,
                                                           bool boundless) {
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    info.flags = boundless ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : 0;
    info.maxSets = 1;
    info.poolSizeCount = uint32_t(sizes.size());
    info.pPoolSizes = sizes.empty() ? nullptr : sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult result = device->hooks.createDescriptorPool(device->vk, &info, nullptr, &pool);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateDescriptorPool", result);
        return VK_NULL_HANDLE;
    }
    return pool;
}

VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc)
    : device(device) {
    // Must be the same condition as in the layout's constructor, or the update-after-bind flags of
    // pool and layout would disagree.
    const bool boundless = desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
    auto& sizes = scratchVector<VkDescriptorPoolSize, ScratchPoolSizes>();
    descriptorPoolSizes(desc, sizes);
    // Building the layout while sizes is still needed works because its constructor uses scratch
    // vectors with other tags.
    setLayout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    descriptorPool = createDescriptorPool(device, sizes, boundless);
    // The set stays null but the object remains usable: locate turns later writes into no-ops, and
    // the destructors release whichever half was created.
    if (descriptorPool == VK_NULL_HANDLE || setLayout->vk == VK_NULL_HANDLE) {
        return;
    }
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = descriptorPool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &setLayout->vk;
    // Kept at function scope because countInfo points to it until the allocation call.
    const uint32_t variableCount = std::max(desc.boundlessRangeSize, 1u);
    VkDescriptorSetVariableDescriptorCountAllocateInfo countInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO};
    if (boundless) {
        countInfo.descriptorSetCount = 1;
        countInfo.pDescriptorCounts = &variableCount;
        info.pNext = &countInfo;
    }
    const VkResult result = vkAllocateDescriptorSets(device->vk, &info, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkAllocateDescriptorSets", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSet::~VulkanDescriptorSet() {
    if (descriptorPool != VK_NULL_HANDLE) {
        // Destroying the pool also frees the set allocated from it, so vk needs no call of its
        // own.
        vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
    }
}

// Fills in everything in write except the payload pointer, which the caller sets afterwards. The
// caller must pass a zeroed structure, since fields not assigned here are left as they were.
// Returns false when the write has to be skipped.
bool VulkanDescriptorSet::locate(uint32_t descriptorIndex, VkWriteDescriptorSet& write) {
    if (vk == VK_NULL_HANDLE) {
        // Reported once per set, because a failed set would otherwise print a line for every
        // descriptor written to it.
        if (!missingSetReported) {
            std::fprintf(stderr, "Descriptor set was not created; its descriptor writes are skipped.\n");
            missingSetReported = true;
        }
        return false;
    }
    if (descriptorIndex >= setLayout->descriptorBindingIndices.size()) {
        std::fprintf(stderr, "Descriptor index %u is outside the set's %zu descriptors.\n", descriptorIndex,
                     setLayout->descriptorBindingIndices.size());
        return false;
    }
    const VkDescriptorSetLayoutBinding& binding =
        setLayout->setBindings[setLayout->descriptorBindingIndices[descriptorIndex]];
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = vk;
    write.dstBinding = binding.binding;
    // Flat index minus the start of its range. With ranges of 3 and 2, index 4 is in the second
    // range, whose base is 3, so it becomes array element 1.
    write.dstArrayElement = descriptorIndex - setLayout->descriptorIndexBases[descriptorIndex];
    write.descriptorCount = 1;
    write.descriptorType = binding.descriptorType;
    return true;
}

void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView* bufferStructuredView,
                                    const RenderBufferFormattedView* bufferFormattedView) {
    // A null resource leaves the descriptor as it was; the other setters do the same.
    if (buffer == nullptr) {
        return;
    }
    VkWriteDescriptorSet write{};
    if (!locate(descriptorIndex, write)) {
        return;
    }
    const auto* vulkanBuffer = static_cast<const VulkanBuffer*>(buffer);
    VkDescriptorBufferInfo info{};
    info.buffer = vulkanBuffer->vk;
    info.range = bufferSize != 0 ? bufferSize : vulkanBuffer->desc.size;
    // Vulkan wants the offset in bytes: a stride of 16 and first element 10 give 160. A formatted
    // view takes precedence, as a VkBufferView already fixes its own offset, range and format.
    if (bufferStructuredView != nullptr && bufferFormattedView == nullptr) {
        info.offset =
            uint64_t(bufferStructuredView->structureByteStride) * bufferStructuredView->firstElement;
    }
    VkBufferView texelView = VK_NULL_HANDLE;
    if (bufferFormattedView != nullptr) {
        texelView = static_cast<const VulkanBufferFormattedView*>(bufferFormattedView)->vk;
        write.pTexelBufferView = &texelView;
    } else {
        write.pBufferInfo = &info;
    }
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture,
                                     RenderTextureLayout textureLayout,
                                     const RenderTextureView* textureView) {
    if (texture == nullptr) {
        return;
    }
    VkWriteDescriptorSet write{};
    if (!locate(descriptorIndex, write)) {
        return;
    }
    VkDescriptorImageInfo info{};
    // Without an explicit view the texture's own imageView is used.
    info.imageView = textureView != nullptr ? static_cast<const VulkanTextureView*>(textureView)->vk
                                            : static_cast<const VulkanTexture*>(texture)->imageView;
    // Vulkan expects the image to be in this layout when a shader reads the descriptor; writing it
    // here performs no transition.
    info.imageLayout = toVk(textureLayout);
    write.pImageInfo = &info;
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

// Applies to ranges without immutable samplers, since Vulkan does not allow a sampler binding that
// has them to be written.
void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr) {
        return;
    }
    VkWriteDescriptorSet write{};
    if (!locate(descriptorIndex, write)) {
        return;
    }
    VkDescriptorImageInfo info{};
    info.sampler = static_cast<const VulkanSampler*>(sampler)->vk;
    info.imageLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    write.pImageInfo = &info;
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                   const RenderAccelerationStructure* accelerationStructure) {
    if (accelerationStructure == nullptr) {
        return;
    }
    VkWriteDescriptorSet write{};
    if (!locate(descriptorIndex, write)) {
        return;
    }
    const VkAccelerationStructureKHR handle =
        static_cast<const VulkanAccelerationStructure*>(accelerationStructure)->vk;
    // VkWriteDescriptorSet has no field for acceleration structures, so the handle travels in a
    // chained structure. Its count must equal the descriptorCount of 1 set by locate.
    VkWriteDescriptorSetAccelerationStructureKHR asWrite{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    asWrite.accelerationStructureCount = 1;
    asWrite.pAccelerationStructures = &handle;
    write.pNext = &asWrite;
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc)
    : device(device) {
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        pushConstantRanges.push_back({toVk(range.stageFlags), range.offset, range.size});
    }
    auto& handles = scratchVector<VkDescriptorSetLayout, ScratchSetLayouts>();
    handles.clear();
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        // These layouts are separate objects from the ones the descriptor sets own. Vulkan treats
        // identically defined layouts as compatible, so a set can be bound here if it was created
        // from a matching description. The position in the array becomes the set number.
        descriptorSetLayouts.push_back(
            std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
        handles.push_back(descriptorSetLayouts.back()->vk);
    }
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = uint32_t(handles.size());
    info.pSetLayouts = handles.empty() ? nullptr : handles.data();
    info.pushConstantRangeCount = uint32_t(pushConstantRanges.size());
    info.pPushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
    const VkResult result = vkCreatePipelineLayout(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreatePipelineLayout", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device->vk, vk, nullptr);
    }
}

} // namespace rhi
