// Pure translations from the interface's codes to Vulkan's. Values outside a table give the enumerant
// 0x7FFFFFFF (VK_FORMAT_UNDEFINED for formats), so an invalid description fails in the driver or the
// validation layer rather than silently picking a neighbour.
#pragma once

#include "rhi/render_formats.h"
#include "rhi/render_records.h"

#include <volk.h>

namespace rhi {

constexpr uint32_t VulkanInvalidEnum = 0x7FFFFFFF;

VkFormat toVk(RenderFormat format);
VkImageLayout toVk(RenderTextureLayout layout);
VkDescriptorType toVk(RenderDescriptorRangeType type);
VkShaderStageFlags toVk(RenderShaderStageFlags stages);
VkCompareOp toVk(RenderComparisonFunction function);
VkStencilOp toVk(RenderStencilOp op);
VkBlendFactor toVk(RenderBlend blend);
VkBlendOp toVk(RenderBlendOperation op);
VkLogicOp toVk(RenderLogicOperation op);
VkCullModeFlags toVk(RenderCullMode mode);
VkPrimitiveTopology toVk(RenderPrimitiveTopology topology);
bool primitiveRestartFor(RenderPrimitiveTopology topology);
VkVertexInputRate toVk(RenderInputSlotClassification classification);
VkFilter toVk(RenderFilter filter);
VkSamplerMipmapMode toVk(RenderMipmapMode mode);
VkSamplerAddressMode toVk(RenderTextureAddressMode mode);
VkBorderColor toVk(RenderBorderColor color);
VkComponentSwizzle toVk(RenderSwizzle swizzle);

VkBufferUsageFlags bufferUsageFor(RenderBufferFlags flags, bool bufferDeviceAddress);
VkImageUsageFlags imageUsageFor(RenderTextureFlags flags);
VkImageViewType textureViewType(RenderTextureViewDimension dimension, uint32_t layerCount);
VkImageViewType textureOwnViewType(RenderTextureDimension dimension, uint32_t arraySize);
VkImageAspectFlags textureAspect(RenderTextureFlags flags, RenderFormat format);

// Pipeline stages of the work that follows a barrier (or preceded an earlier one).
VkPipelineStageFlags barrierStageMask(RenderBarrierStages stages, bool geometryShader, bool raytracing);

// Wait stage for semaphores waited on by a submission to a family with the given capabilities: the colour
// output stage where graphics exist, otherwise a stage every queue supports.
VkPipelineStageFlags semaphoreWaitStage(VkQueueFlags familyFlags);

// Timestamp ticks to nanoseconds: the period applied as a 16.16 fixed-point factor in 128-bit arithmetic.
uint64_t timestampTicksToNanoseconds(uint64_t ticks, float timestampPeriod);
// Whether timestamps written on a queue of the family mean anything: the family keeps some bits of them
// and the device says how long a tick lasts.
bool timestampsUsable(float timestampPeriod, uint32_t timestampValidBits);

// Present id that `wait` waits for after `presentCount` presents; 0 means no wait. A latency of 0 is 1.
uint64_t presentIdToWaitFor(uint64_t presentCount, uint32_t maxFrameLatency);

} // namespace rhi
