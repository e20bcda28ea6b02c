/*
 * Creates and frees the GPU objects that rendering works on: buffers, images, their views,
 * samplers, shader modules, memory pools and acceleration structures. Constructors translate a
 * description into a Vulkan create structure, make the native object and report a failure instead
 * of throwing, so a constructed object may have no usable handle. Buffers and images take memory
 * from the device's allocator, inside a pool when one is given. Views reach the device through the
 * buffer or texture they were made from, which must therefore outlive them.
 */
#include "rhi/vulkan/vulkan_resources.h"

#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_translate.h"

#include <algorithm>

namespace rhi {

// Turns a heap type into wishes and demands for the allocator. Preferred flags only steer the
// choice of memory, while required flags rule out every memory type that lacks them. An unlisted
// heap type keeps the plain automatic choice.
VulkanAllocationRequest bufferAllocationRequest(RenderHeapType heapType, bool committed) {
    VulkanAllocationRequest request;
    request.usage = VulkanMemoryUsage::AUTO;
    switch (heapType) {
    case RenderHeapType::DEFAULT:
        request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case RenderHeapType::UPLOAD:
        // Sequential write suits memory the CPU fills from front to back and does not read; such
        // memory may be uncached, which makes reads very slow. Readback heaps ask for random
        // access for that reason.
        request.flags = VulkanAllocationHostSequentialWrite;
        break;
    case RenderHeapType::READBACK:
        request.flags = VulkanAllocationHostRandom;
        break;
    case RenderHeapType::GPU_UPLOAD:
        request.flags = VulkanAllocationHostSequentialWrite;
        // Both properties are demanded, so on a device without memory that is at once local and
        // host-visible the allocation fails rather than landing in ordinary upload memory.
        request.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        break;
    default:
        break;
    }
    if (committed) {
        request.flags |= VulkanAllocationDedicated;
    }
    return request;
}

namespace {

// Grants copy usage in the directions each heap needs: upload buffers are only copied from,
// readback buffers only copied to, and device-local ones both. The constructor adds this to the
// usage that follows from the buffer's flags.
VkBufferUsageFlags heapUsage(RenderHeapType heapType) {
    switch (heapType) {
    case RenderHeapType::DEFAULT:
    case RenderHeapType::GPU_UPLOAD:
        return VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    case RenderHeapType::UPLOAD:
        return VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    case RenderHeapType::READBACK:
        return VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    default:
        return 0;
    }
}

} // namespace

// Buffers.

VulkanBuffer::VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc)
    : device(device), pool(pool), desc(desc) {
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = desc.size;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.usage =
        bufferUsageFor(desc.flags, device->capabilities.bufferDeviceAddress) | heapUsage(desc.heapType);
    // Buffers made through a pool live in it, as its callers expect (a pool without native memory places
    // them like any other buffer).
    VulkanAllocationRequest request = bufferAllocationRequest(desc.heapType, desc.committed);
    request.pool = pool != nullptr ? pool->vk : nullptr;
    VkDeviceSize alignment = 0;
    // A shader binding table region must start at a multiple of the device's group base alignment.
    // With an alignment of 64, address 4160 is allowed and 4128 is not. Other buffers pass zero
    // here.
    if (hasAny(desc.flags, RenderBufferFlags::SHADER_BINDING_TABLE)) {
        alignment = device->rtPipelineProperties.shaderGroupBaseAlignment;
    }
    const VkResult result = device->allocator->createBuffer(info, request, alignment, &vk, &allocation);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaCreateBuffer", result);
    }
}

VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE || allocation != nullptr) {
        device->allocator->destroyBuffer(vk, allocation);
    }
}

// The subresource and range arguments are ignored: the pointer is to the start of the buffer's
// allocation. Callers must check for null, and pair each successful map with an unmap.
void* VulkanBuffer::map(uint32_t, const RenderRange*) {
    void* data = nullptr;
    const VkResult result = device->allocator->map(allocation, &data);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaMapMemory", result);
        return nullptr;
    }
    return data;
}

void VulkanBuffer::unmap(uint32_t, const RenderRange*) {
    device->allocator->unmap(allocation);
}

std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<VulkanBufferFormattedView>(this, format);
}

// Vulkan allows this query only for a buffer created with device-address usage, which the
// constructor makes depend on the device's `bufferDeviceAddress` capability.
uint64_t VulkanBuffer::getDeviceAddress() const {
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = vk;
    return vkGetBufferDeviceAddress(device->vk, &info);
}

VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format)
    : buffer(buffer) {
    VkBufferViewCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    info.buffer = buffer->vk;
    info.format = toVk(format);
    info.offset = 0;
    // The view spans the whole buffer, so the description's size must suit the texel format and
    // the device's limit on texel buffer elements.
    info.range = buffer->desc.size;
    const VkResult result = vkCreateBufferView(buffer->device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateBufferView", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyBufferView(buffer->device->vk, vk, nullptr);
    }
}

// Textures.

VulkanTexture::VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc)
    : device(device), pool(pool), ownsImage(true), desc(desc) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        info.imageType = VK_IMAGE_TYPE_1D;
        break;
    case RenderTextureDimension::TEXTURE_2D:
        info.imageType = VK_IMAGE_TYPE_2D;
        break;
    case RenderTextureDimension::TEXTURE_3D:
        info.imageType = VK_IMAGE_TYPE_3D;
        break;
    default:
        info.imageType = VkImageType(VulkanInvalidEnum);
        break;
    }
    imageFormat = toVk(desc.format);
    info.format = imageFormat;
    info.extent = {desc.width, desc.height, desc.depth};
    info.mipLevels = desc.mipLevels;
    info.arrayLayers = desc.arraySize;
    // The cast works because Vulkan's sample-count bits equal the counts themselves: 4 samples is
    // the bit with value 4. The count must be a power of two.
    info.samples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    switch (desc.tiling) {
    case RenderTextureTiling::OPTIMAL:
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        break;
    case RenderTextureTiling::LINEAR:
        info.tiling = VK_IMAGE_TILING_LINEAR;
        break;
    default:
        info.tiling = VkImageTiling(VulkanInvalidEnum);
        break;
    }
    info.usage = imageUsageFor(desc.flags);
    // Input-attachment usage has to be declared when the image is created, or a subpass could not
    // read the colour target later. A sample count of 0 or 1 counts as single-sampled;
    // multisampled targets do not get the usage.
    if (device->colorTargetRead && hasAny(desc.flags, RenderTextureFlags::RENDER_TARGET) &&
        desc.multisampling.sampleCount <= 1) {
        info.usage |= VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    }
    // Vulkan requires this flag on a depth image that is rendered with custom sample locations and
    // changes layout while keeping its contents.
    if (hasAny(desc.flags, RenderTextureFlags::DEPTH_TARGET) && desc.multisampling.sampleLocationsEnabled) {
        info.flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    // Without this flag no cube view could be made from the image.
    if (hasAny(desc.flags, RenderTextureFlags::CUBE)) {
        info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    }
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The image starts without defined contents, so its first use must be preceded by a transition
    // out of the undefined layout.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

    VulkanAllocationRequest request;
    // With an unknown usage the allocator derives nothing from the usage and goes by the property
    // flags alone, so device-local memory is preferred but not demanded.
    request.usage = VulkanMemoryUsage::UNKNOWN;
    request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    request.pool = pool != nullptr ? pool->vk : nullptr;
    if (desc.committed) {
        request.flags |= VulkanAllocationDedicated;
    }
    // This range must be filled before createImageView, which copies it into the view. Depth
    // targets expose the depth aspect only, even where the format also has stencil.
    imageSubresourceRange.aspectMask = hasAny(desc.flags, RenderTextureFlags::DEPTH_TARGET)
                                           ? VK_IMAGE_ASPECT_DEPTH_BIT
                                           : VK_IMAGE_ASPECT_COLOR_BIT;
    imageSubresourceRange.levelCount = desc.mipLevels;
    imageSubresourceRange.layerCount = desc.arraySize;
    const VkResult result = device->allocator->createImage(info, request, &vk, &allocation);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaCreateImage", result);
        return;
    }
    createImageView(imageFormat);
}

// Makes the texture's own view, covering the stored subresource range. It overwrites `imageView`
// without destroying an earlier one, so call releaseImageView before making a replacement. On
// failure the handle is null and the result false.
bool VulkanTexture::createImageView(VkFormat format) {
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = vk;
    info.viewType = textureOwnViewType(desc.dimension, desc.arraySize);
    info.format = format;
    info.subresourceRange = imageSubresourceRange;
    const VkResult result = vkCreateImageView(device->vk, &info, nullptr, &imageView);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateImageView", result);
        imageView = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Clearing the handle makes repeated calls harmless and lets createImageView follow.
void VulkanTexture::releaseImageView() {
    if (imageView != VK_NULL_HANDLE) {
        vkDestroyImageView(device->vk, imageView, nullptr);
        imageView = VK_NULL_HANDLE;
    }
}

VulkanTexture::~VulkanTexture() {
    // All releases go through the device, so a texture without one leaves before touching its
    // handles.
    if (device == nullptr) {
        return;
    }
    // The view goes first because it refers to the image. An image this object does not own is
    // left alone, while its view is still destroyed here.
    releaseImageView();
    if (ownsImage && (vk != VK_NULL_HANDLE || allocation != nullptr)) {
        device->allocator->destroyImage(vk, allocation);
    }
}

std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return std::make_unique<VulkanTextureView>(this, viewDesc);
}

VulkanTextureView::VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc,
                                     VkImageAspectFlags aspect)
    : texture(texture), desc(desc) {
    // Clamps the requested counts to what remains after the first mip and layer. With 10 mips and
    // a `mipSlice` of 3, a request for 20 gives 7 and a request for 2 gives 2. The start positions
    // must lie inside the texture, because the subtraction is unsigned and would wrap to a huge
    // count.
    const uint32_t mipCount = std::min(texture->desc.mipLevels - desc.mipSlice, desc.mipLevels);
    const uint32_t layerCount = std::min(texture->desc.arraySize - desc.arrayIndex, desc.arraySize);
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = texture->vk;
    // The type is chosen from the clamped layer count, so it agrees with the range that the view
    // really covers.
    info.viewType = textureViewType(desc.dimension, layerCount);
    info.format = toVk(desc.format);
    info.components = {toVk(desc.componentMapping.r), toVk(desc.componentMapping.g),
                       toVk(desc.componentMapping.b), toVk(desc.componentMapping.a)};
    // An aspect of zero means the caller leaves the choice to the texture's flags; a caller that
    // needs another one, such as stencil, passes it explicitly.
    if (aspect == 0) {
        aspect = hasAny(texture->desc.flags, RenderTextureFlags::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                                               : VK_IMAGE_ASPECT_COLOR_BIT;
    }
    info.subresourceRange.aspectMask = aspect;
    info.subresourceRange.baseMipLevel = desc.mipSlice;
    info.subresourceRange.levelCount = mipCount;
    info.subresourceRange.baseArrayLayer = desc.arrayIndex;
    info.subresourceRange.layerCount = layerCount;
    const VkResult result = vkCreateImageView(texture->device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateImageView", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanTextureView::~VulkanTextureView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyImageView(texture->device->vk, vk, nullptr);
    }
}

// Samplers and shaders.

VulkanSampler::VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc) : device(device) {
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = toVk(desc.magFilter);
    info.minFilter = toVk(desc.minFilter);
    info.mipmapMode = toVk(desc.mipmapMode);
    info.addressModeU = toVk(desc.addressU);
    info.addressModeV = toVk(desc.addressV);
    info.addressModeW = toVk(desc.addressW);
    info.mipLodBias = desc.mipLODBias;
    // A device without anisotropic filtering samples such a sampler plainly.
    info.anisotropyEnable = desc.anisotropyEnabled && device->maxSamplerAnisotropy >= 1.0f;
    // Caps the request at the device's limit: asking for 16 on a device that allows 8 gives 8.
    // With filtering off the value is a neutral 1.
    info.maxAnisotropy =
        info.anisotropyEnable ? std::min(float(desc.maxAnisotropy), device->maxSamplerAnisotropy) : 1.0f;
    info.compareEnable = desc.comparisonEnabled;
    info.compareOp = toVk(desc.comparisonFunc);
    info.minLod = desc.minLOD;
    info.maxLod = desc.maxLOD;
    info.borderColor = toVk(desc.borderColor);
    const bool border = desc.addressU == RenderTextureAddressMode::BORDER ||
                        desc.addressV == RenderTextureAddressMode::BORDER ||
                        desc.addressW == RenderTextureAddressMode::BORDER;
    if (!border && uint32_t(info.borderColor) == VulkanInvalidEnum) {
        // Unused without a border address mode; drivers read it anyway, so keep it a valid value.
        info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    }
    info.unnormalizedCoordinates = VK_FALSE;
    const VkResult result = vkCreateSampler(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateSampler", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySampler(device->vk, vk, nullptr);
    }
}

// Wraps SPIR-V code in a shader module. The size is in bytes and must be a multiple of 4, and the
// data must be aligned for 32-bit words. Vulkan does not keep the pointer, so the caller may free
// the code afterwards. A null entry point name is stored as an empty string.
VulkanShader::VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName,
                           RenderShaderFormat format)
    : entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = size_t(size);
    info.pCode = static_cast<const uint32_t*>(data);
    const VkResult result = vkCreateShaderModule(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateShaderModule", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyShaderModule(device->vk, vk, nullptr);
    }
}

// Pools.

VulkanPool::VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc) : device(device) {
    // A pool is tied to one memory type, so the heap type is settled here, once, for everything
    // later placed in it.
    VulkanAllocationRequest request;
    request.usage = VulkanMemoryUsage::UNKNOWN;
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT:
        request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case RenderHeapType::UPLOAD:
        request.flags = VulkanAllocationHostSequentialWrite;
        break;
    case RenderHeapType::READBACK:
        request.flags = VulkanAllocationHostRandom;
        break;
    default:
        break;
    }
    uint32_t memoryType = 0;
    // The mask has all bits set, so every memory type is a candidate and only the request's flags
    // narrow the choice.
    VkResult result = device->allocator->findMemoryTypeIndex(0xFFFFFFFF, request, &memoryType);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaFindMemoryTypeIndex", result);
        return;
    }
    result = device->allocator->createPool(memoryType, desc.useLinearAlgorithm, desc.minBlockCount,
                                           desc.maxBlockCount, desc.blockSize, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaCreatePool", result);
        // With a null handle, buffers and textures made through this pool carry no pool in their
        // requests.
        vk = nullptr;
    }
}

VulkanPool::~VulkanPool() {
    // Resources placed in the pool must be destroyed before it, since the allocator does not allow
    // a pool to go while allocations remain in it.
    device->allocator->destroyPool(vk);
}

std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<VulkanBuffer>(device, this, desc);
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(device, this, desc);
}

// Acceleration structures.

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice* device,
                                                         const RenderAccelerationStructureDesc& desc)
    : device(device), type(desc.type) {
    // The entry point is a loaded function pointer that may be null, so it is tested as well as
    // the capability; calling it unloaded would crash.
    if (!device->capabilities.raytracing || vkCreateAccelerationStructureKHR == nullptr) {
        std::fprintf(stderr, "Acceleration structures are not available on this device.\n");
        return;
    }
    const auto* buffer = static_cast<const VulkanBuffer*>(desc.buffer.ref);
    VkAccelerationStructureCreateInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    // The structure has no memory of its own: it occupies `size` bytes of the caller's buffer from
    // `offset`, which Vulkan requires to be a multiple of 256. The buffer must outlive the
    // structure. Creation only reserves the place; a later build command fills it.
    info.buffer = buffer != nullptr ? buffer->vk : VK_NULL_HANDLE;
    info.offset = desc.buffer.offset;
    info.size = desc.size;
    // Any type other than top level is created as bottom level.
    info.type = desc.type == RenderAccelerationStructureType::TOP_LEVEL
                    ? VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR
                    : VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    const VkResult result = vkCreateAccelerationStructureKHR(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateAccelerationStructureKHR", result);
        vk = VK_NULL_HANDLE;
    }
}

// Destroys the handle only; the buffer that stores the structure stays with its owner.
VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyAccelerationStructureKHR(device->vk, vk, nullptr);
    }
}

} // namespace rhi
