#include "renderer/shaders/builtin/builtin_shader_set.h"

#include "renderer/shaders/builtin/change_copy_frag.h"
#include "renderer/shaders/builtin/fullscreen_vert.h"
#include "renderer/shaders/builtin/ram_decode_comp.h"
#include "renderer/shaders/builtin/ram_decode_depth_comp.h"
#include "renderer/shaders/builtin/ram_encode_comp.h"
#include "renderer/shaders/builtin/video_output_frag.h"

#include <cstdio>

namespace RO64 {

namespace {

using rhi::RenderDescriptorRange;
using rhi::RenderDescriptorRangeType;
using rhi::RenderDescriptorSetDesc;

template <size_t N> RenderDescriptorSetDesc setOf(const RenderDescriptorRange (&ranges)[N]) {
    return RenderDescriptorSetDesc{ranges, uint32_t(N)};
}

std::unique_ptr<rhi::RenderShader> shaderOf(rhi::RenderDevice* device, const uint32_t* code, size_t bytes) {
    return device->createShader(code, bytes, "main", rhi::RenderShaderFormat::SPIRV);
}

std::unique_ptr<rhi::RenderSampler> samplerOf(rhi::RenderDevice* device, rhi::RenderFilter filter) {
    rhi::RenderSamplerDesc desc;
    desc.minFilter = desc.magFilter = filter;
    desc.mipmapMode = rhi::RenderMipmapMode::NEAREST;
    desc.addressU = desc.addressV = desc.addressW = rhi::RenderTextureAddressMode::CLAMP;
    desc.maxLOD = 1.0f;
    return device->createSampler(desc);
}

std::unique_ptr<rhi::RenderPipelineLayout> layoutOf(rhi::RenderDevice* device,
                                                    std::initializer_list<RenderDescriptorSetDesc> sets,
                                                    uint32_t pushBytes, rhi::RenderShaderStageFlags stages) {
    const std::vector<RenderDescriptorSetDesc> setDescs(sets);
    const rhi::RenderPushConstantRange push{0, 0, 0, pushBytes, stages};
    rhi::RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = &push;
    desc.pushConstantRangesCount = 1;
    desc.descriptorSetDescs = setDescs.data();
    desc.descriptorSetDescsCount = uint32_t(setDescs.size());
    return device->createPipelineLayout(desc);
}

BuiltinPipeline graphicsPipeline(rhi::RenderDevice* device, const rhi::RenderShader* vertex,
                                 const uint32_t* pixelCode, size_t pixelBytes,
                                 const RenderDescriptorSetDesc& set, uint32_t pushBytes,
                                 rhi::RenderFormat targetFormat) {
    BuiltinPipeline result;
    result.layout = layoutOf(device, {set}, pushBytes, rhi::RenderShaderStageFlags::PIXEL);
    auto pixel = shaderOf(device, pixelCode, pixelBytes);
    rhi::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = result.layout.get();
    desc.vertexShader = vertex;
    desc.pixelShader = pixel.get();
    desc.renderTargetFormat[0] = targetFormat;
    desc.renderTargetCount = 1;
    result.pipeline = device->createGraphicsPipeline(desc);
    return result;
}

BuiltinPipeline computePipeline(rhi::RenderDevice* device, const uint32_t* code, size_t bytes,
                                std::initializer_list<RenderDescriptorSetDesc> sets, uint32_t pushBytes) {
    BuiltinPipeline result;
    result.layout = layoutOf(device, sets, pushBytes, rhi::RenderShaderStageFlags::COMPUTE);
    auto shader = shaderOf(device, code, bytes);
    result.pipeline = device->createComputePipeline({result.layout.get(), shader.get()});
    return result;
}

} // namespace

const RenderDescriptorSetDesc& BuiltinShaderSet::videoSetDesc() {
    static const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 0},
                                                   {RenderDescriptorRangeType::SAMPLER, 1, 1}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

const RenderDescriptorSetDesc& BuiltinShaderSet::changeDrawSetDesc() {
    static const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 0},
                                                   {RenderDescriptorRangeType::TEXTURE, 1, 1}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

const RenderDescriptorSetDesc& BuiltinShaderSet::decodeInputSetDesc() {
    static const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 0},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 1},
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 2}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

const RenderDescriptorSetDesc& BuiltinShaderSet::decodeOutputSetDesc() {
    static const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 0},
                                                   {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 1}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

const RenderDescriptorSetDesc& BuiltinShaderSet::encodeOutputSetDesc() {
    static const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

const RenderDescriptorSetDesc& BuiltinShaderSet::encodeSourceSetDesc() {
    static const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 0}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

bool BuiltinShaderSet::setup(rhi::RenderDevice* device, rhi::RenderFormat format) {
    presentFormat = format;
    nearestSampler = samplerOf(device, rhi::RenderFilter::NEAREST);
    linearSampler = samplerOf(device, rhi::RenderFilter::LINEAR);
    fullscreenVertex = shaderOf(device, spv_fullscreen_vert, sizeof(spv_fullscreen_vert));
    // The anti-aliased pixel scaling shares the linear pipeline: a linear filter over the integer-scaled
    // picture is what it amounts to at the window sizes the output pass produces.
    videoNearest =
        graphicsPipeline(device, fullscreenVertex.get(), spv_video_output_frag, sizeof(spv_video_output_frag),
                         videoSetDesc(), sizeof(VideoOutputConstants), format);
    videoLinear =
        graphicsPipeline(device, fullscreenVertex.get(), spv_video_output_frag, sizeof(spv_video_output_frag),
                         videoSetDesc(), sizeof(VideoOutputConstants), format);
    changeCopy = graphicsPipeline(device, fullscreenVertex.get(), spv_change_copy_frag,
                                  sizeof(spv_change_copy_frag), changeDrawSetDesc(), 8, kColorFormat);
    ramDecode = computePipeline(device, spv_ram_decode_comp, sizeof(spv_ram_decode_comp),
                                {decodeInputSetDesc(), decodeOutputSetDesc()}, sizeof(ConsolePixelConstants));
    ramDecodeDepth =
        computePipeline(device, spv_ram_decode_depth_comp, sizeof(spv_ram_decode_depth_comp),
                        {decodeInputSetDesc(), decodeOutputSetDesc()}, sizeof(ConsolePixelConstants));
    ramEncode =
        computePipeline(device, spv_ram_encode_comp, sizeof(spv_ram_encode_comp),
                        {encodeOutputSetDesc(), encodeSourceSetDesc()}, sizeof(ConsolePixelConstants));
    for (const BuiltinPipeline* p :
         {&videoNearest, &videoLinear, &changeCopy, &ramDecode, &ramDecodeDepth, &ramEncode}) {
        if (p->layout == nullptr || p->pipeline == nullptr) {
            std::fprintf(stderr, "A built-in program could not be made (%d).\n", int(p - &videoNearest));
            return false;
        }
    }
    return nearestSampler != nullptr && linearSampler != nullptr;
}

void BuiltinShaderSet::release() {
    for (BuiltinPipeline* p :
         {&videoNearest, &videoLinear, &changeCopy, &ramDecode, &ramDecodeDepth, &ramEncode}) {
        p->pipeline.reset();
        p->layout.reset();
    }
    fullscreenVertex.reset();
    nearestSampler.reset();
    linearSampler.reset();
}

} // namespace RO64
