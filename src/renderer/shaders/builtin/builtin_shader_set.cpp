/*
 * Builds the renderer's fixed GPU programs from embedded SPIR-V arrays, together with the samplers
 * and descriptor set descriptions they depend on. `setup` makes what doesn't vary with the sample
 * count, checks it, and ends in `setupMultisampled` with default multisampling.
 * `setupMultisampled` can later run by itself for another sample count, because it reuses the
 * vertex shader and post-process ranges that `setup` left behind. The set descriptions are shared
 * between the pipeline layouts made here and code that creates sets for them, as the video output
 * pass does, so both sides agree on the bindings. Failures are printed to stderr and returned as
 * false.
 */
#include "renderer/shaders/builtin/builtin_shader_set.h"

#include "rhi/blend_presets.h"

#include "renderer/shaders/builtin/change_copy_depth_frag.h"
#include "renderer/shaders/builtin/change_copy_frag.h"
#include "renderer/shaders/builtin/color_to_depth_frag.h"
#include "renderer/shaders/builtin/color_to_depth_ms2_frag.h"
#include "renderer/shaders/builtin/color_to_depth_ms4_frag.h"
#include "renderer/shaders/builtin/color_to_depth_ms8_frag.h"
#include "renderer/shaders/builtin/depth_to_color_frag.h"
#include "renderer/shaders/builtin/depth_to_color_ms2_frag.h"
#include "renderer/shaders/builtin/depth_to_color_ms4_frag.h"
#include "renderer/shaders/builtin/depth_to_color_ms8_frag.h"
#include "renderer/shaders/builtin/downsample_comp.h"
#include "renderer/shaders/builtin/downsample_hdr_comp.h"
#include "renderer/shaders/builtin/fullscreen_vert.h"
#include "renderer/shaders/builtin/idle_comp.h"
#include "renderer/shaders/builtin/post_process_frag.h"
#include "renderer/shaders/builtin/ram_decode_comp.h"
#include "renderer/shaders/builtin/ram_decode_depth_comp.h"
#include "renderer/shaders/builtin/ram_encode_comp.h"
#include "renderer/shaders/builtin/ram_encode_ms_comp.h"
#include "renderer/shaders/builtin/rsp_vertex_test_z_comp.h"
#include "renderer/shaders/builtin/rsp_vertex_test_z_ms_comp.h"
#include "renderer/shaders/builtin/rsp_world_comp.h"
#include "renderer/shaders/builtin/texture_decode_comp.h"
#include "renderer/shaders/builtin/texture_resolve_ms2_frag.h"
#include "renderer/shaders/builtin/texture_resolve_ms4_frag.h"
#include "renderer/shaders/builtin/texture_resolve_ms8_frag.h"
#include "renderer/shaders/builtin/video_output_frag.h"
#include "renderer/shaders/builtin/video_output_scaling_frag.h"

#include <cstdio>
#include <limits>

namespace RO64 {

namespace {

using rhi::RenderDescriptorRange;
using rhi::RenderDescriptorRangeType;
using rhi::RenderDescriptorSetDesc;

// N is deduced from the array, so the count can't drift from the list. Callers pass static arrays
// or a member array, never a local one, so the ranges outlast the returned description.
template <size_t N> RenderDescriptorSetDesc setOf(const RenderDescriptorRange (&ranges)[N]) {
    return RenderDescriptorSetDesc{ranges, uint32_t(N)};
}

// The size is in bytes, not in 32-bit words, which is why callers pass sizeof of the whole array.
// Each module has to name its entry point "main".
std::unique_ptr<rhi::RenderShader> shaderOf(rhi::RenderDevice* device, const uint32_t* code, size_t bytes) {
    return device->createShader(code, bytes, "main", rhi::RenderShaderFormat::SPIRV);
}

// A description's place in `sets` becomes its set number in the shader: the first is set 0, the
// second set 1. Swapping two entries at a call breaks the match with the compiled program.
std::unique_ptr<rhi::RenderPipelineLayout> layoutOf(rhi::RenderDevice* device,
                                                    std::initializer_list<RenderDescriptorSetDesc> sets,
                                                    uint32_t pushBytes, rhi::RenderShaderStageFlags stages) {
    const std::vector<RenderDescriptorSetDesc> setDescs(sets);
    const rhi::RenderPushConstantRange push{0, 0, 0, pushBytes, stages};
    rhi::RenderPipelineLayoutDesc desc;
    // A program without push constants gets no range at all, because Vulkan doesn't allow a range
    // of size zero. `idle` and `postProcess` take this path.
    desc.pushConstantRanges = pushBytes != 0 ? &push : nullptr;
    desc.pushConstantRangesCount = pushBytes != 0 ? 1 : 0;
    // The description points into the local vector and the local range, so both must live until
    // the layout has been created.
    desc.descriptorSetDescs = setDescs.data();
    desc.descriptorSetDescsCount = uint32_t(setDescs.size());
    return device->createPipelineLayout(desc);
}

// What a full-screen pass draws into beyond its one colour target.
struct PassTargets {
    // Has to match the sample count of the framebuffer the pipeline draws into.
    rhi::RenderMultisampling multisampling;
    bool writesDepth = false; // a D32_FLOAT target, written whatever it held
    bool alphaBlend = false;  // over what the target holds, by source alpha
};

// Builds a pipeline around a vertex shader that the caller owns. The pixel shader module is needed
// only during creation and is freed on return. Push constants are visible to the pixel stage
// alone, so the vertex shader can't read them. A failed creation isn't reported here; it shows up
// as a null member that `complete` finds.
BuiltinPipeline graphicsPipeline(rhi::RenderDevice* device, const rhi::RenderShader* vertex,
                                 const uint32_t* pixelCode, size_t pixelBytes,
                                 const RenderDescriptorSetDesc& set, uint32_t pushBytes,
                                 rhi::RenderFormat targetFormat, const PassTargets& targets = {}) {
    BuiltinPipeline result;
    result.layout = layoutOf(device, {set}, pushBytes, rhi::RenderShaderStageFlags::PIXEL);
    auto pixel = shaderOf(device, pixelCode, pixelBytes);
    rhi::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = result.layout.get();
    desc.vertexShader = vertex;
    desc.pixelShader = pixel.get();
    // The colour target is declared for passes that write depth too, so their framebuffers also
    // need a colour attachment of this format.
    desc.renderTargetFormat[0] = targetFormat;
    desc.renderTargetCount = 1;
    desc.multisampling = targets.multisampling;
    if (targets.writesDepth) {
        desc.depthTargetFormat = rhi::RenderFormat::D32_FLOAT;
        // Depth writes take place only while the depth test is on, so the test is enabled with a
        // comparison that lets every fragment through.
        desc.depthEnabled = true;
        desc.depthWriteEnabled = true;
        desc.depthFunction = rhi::RenderComparisonFunction::ALWAYS;
    }
    if (targets.alphaBlend) {
        desc.renderTargetBlend[0] = rhi::alphaOverBlend();
    }
    result.pipeline = device->createGraphicsPipeline(desc);
    return result;
}

// Lets the callers build a whole group first and test it once, instead of checking after each
// creation. A pipeline without its layout counts as missing, since binding needs both.
bool complete(std::initializer_list<const BuiltinPipeline*> pipelines) {
    for (const BuiltinPipeline* p : pipelines) {
        if (p->layout == nullptr || p->pipeline == nullptr) {
            return false;
        }
    }
    return true;
}

// The compute counterpart of `graphicsPipeline`: the shader module is again dropped on return,
// while layout and pipeline stay together in the result. An empty set list with zero push bytes is
// valid and gives an empty layout.
BuiltinPipeline computePipeline(rhi::RenderDevice* device, const uint32_t* code, size_t bytes,
                                std::initializer_list<RenderDescriptorSetDesc> sets, uint32_t pushBytes) {
    BuiltinPipeline result;
    result.layout = layoutOf(device, sets, pushBytes, rhi::RenderShaderStageFlags::COMPUTE);
    auto shader = shaderOf(device, code, bytes);
    result.pipeline = device->createComputePipeline({result.layout.get(), shader.get()});
    return result;
}

} // namespace

// The indices other than Border form a three by three grid, with U chosen by index / 3 and V by
// index % 3. Index 5 gives 5 / 3 = 1, MIRROR across, and 5 % 3 = 2, CLAMP down. Reordering `modes`
// or the Index values changes what each sampler does.
rhi::RenderSamplerDesc SamplerSet::description(rhi::RenderFilter filter, Index index) {
    using Mode = rhi::RenderTextureAddressMode;
    static constexpr Mode modes[3] = {Mode::WRAP, Mode::MIRROR, Mode::CLAMP};
    rhi::RenderSamplerDesc desc;
    desc.minFilter = desc.magFilter = filter;
    // Applies to the NEAREST samplers as well: they pick single texels within a mip level but
    // still blend between two levels.
    desc.mipmapMode = rhi::RenderMipmapMode::LINEAR;
    desc.addressU = index == Border ? Mode::BORDER : modes[index / 3];
    desc.addressV = index == Border ? Mode::BORDER : modes[index % 3];
    desc.addressW = Mode::CLAMP;
    // Shifts the choice towards the more detailed level: a computed level of 1.0 is sampled at
    // 0.75.
    desc.mipLODBias = -0.25f;
    desc.maxAnisotropy = 16;
    // Kept off for NEAREST, which would otherwise be filtered after all, and for the border
    // sampler. The limit of 16 above has no effect while this is false.
    desc.anisotropyEnabled = filter == rhi::RenderFilter::LINEAR && index != Border;
    desc.comparisonFunc = rhi::RenderComparisonFunction::NEVER;
    desc.comparisonEnabled = false;
    desc.borderColor = rhi::RenderBorderColor::OPAQUE_BLACK;
    desc.minLOD = 0.0f;
    // Puts no upper limit on the level, so the texture's own mip count is the bound.
    desc.maxLOD = std::numeric_limits<float>::max();
    desc.shaderVisibility = rhi::RenderShaderVisibility::ALL;
    return desc;
}

// Stores each sampler under its Index value, so a lookup by name finds the matching address modes.
// Nulls from a failed creation are kept for `complete` to find. Running it again destroys the
// earlier samplers, and pointers to them must then be fetched anew.
void SamplerSet::create(rhi::RenderDevice* device, rhi::RenderFilter filter) {
    for (uint32_t i = 0; i < Count; ++i) {
        samplers[i] = device->createSampler(description(filter, Index(i)));
    }
}

void SamplerSet::release() {
    // Counts down from Count - 1 to 0. The decrement sits in the condition because an unsigned `i
    // >= 0` would hold for ever.
    for (uint32_t i = Count; i-- > 0;) {
        samplers[i].reset();
    }
}

bool SamplerSet::complete() const {
    for (const auto& sampler : samplers) {
        if (sampler == nullptr) {
            return false;
        }
    }
    return true;
}

// The texture is at 0 and the sampler at 1, the same positions `VideoOutputPass::render` fills.
// The statics are built on the first call, and later calls return the same object.
const RenderDescriptorSetDesc& BuiltinShaderSet::videoSetDesc() {
    static const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 0},
                                                   {RenderDescriptorRangeType::SAMPLER, 1, 1}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

// Set 0 of both vertex test programs: two buffers to read and one to write. Numbering starts at 1
// and has to agree with the shaders.
const RenderDescriptorSetDesc& BuiltinShaderSet::vertexTestSetDesc() {
    static const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 1},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 2},
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 3}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

// Bindings 1 to 7 are read and 8 to 10 are written by `rspWorld`. Moving a buffer between the
// groups changes its descriptor type as well as its number.
const RenderDescriptorSetDesc& BuiltinShaderSet::transformComputeSetDesc() {
    static const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 1},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 2},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 3},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 4},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 5},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 6},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 7},
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 8},
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 9},
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 10}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

// Becomes set 1 of the vertex test programs, behind `vertexTestSetDesc`.
const RenderDescriptorSetDesc& BuiltinShaderSet::vertexTestFramebufferSetDesc() {
    // The raster pipelines' set 3, bound here as it is, with the colour target their pixel shaders may read.
    static const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0},
                                                   {RenderDescriptorRangeType::TEXTURE, 1, 1},
                                                   {RenderDescriptorRangeType::TEXTURE, 1, 2},
                                                   {RenderDescriptorRangeType::INPUT_ATTACHMENT, 1, 3}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

// Returned by value from member ranges rather than statics, because the last range names a sampler
// belonging to this object's device. It is meaningful only once `setup` has filled the ranges.
RenderDescriptorSetDesc BuiltinShaderSet::postProcessSetDesc() const {
    return setOf(postProcessRanges);
}

// Shared by `changeCopy` and `changeCopyDepth`, so both read their two textures from the same
// bindings.
const RenderDescriptorSetDesc& BuiltinShaderSet::changeDrawSetDesc() {
    static const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 0},
                                                   {RenderDescriptorRangeType::TEXTURE, 1, 1}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

// Set 0 of both decode programs, with the written textures apart in `decodeOutputSetDesc` as set
// 1.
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

// Here the output comes first: the encode programs use this as set 0 and the source texture as set
// 1, the reverse of the decode programs.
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

// One source texture, used by the depth and colour conversions at any sample count and by the
// multisample resolve.
const RenderDescriptorSetDesc& BuiltinShaderSet::targetCopySetDesc() {
    static const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 0}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

const RenderDescriptorSetDesc& BuiltinShaderSet::downsampleSetDesc() {
    static const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 0},
                                                   {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 1}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

// Numbered from 1, unlike the other sets made up only of textures.
const RenderDescriptorSetDesc& BuiltinShaderSet::textureDecodeSetDesc() {
    static const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 1},
                                                   {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 2}};
    static const RenderDescriptorSetDesc desc = setOf(ranges);
    return desc;
}

// `usesHDR` is read here but not set, so it must hold its final value before the call. The order
// matters: samplers come before the post-process ranges, and the vertex shader before the first
// graphics pipeline. On failure the objects already made stay in their members until `release` or
// another `setup`.
bool BuiltinShaderSet::setup(rhi::RenderDevice* newDevice, rhi::RenderFormat format) {
    device = newDevice;
    presentFormat = format;
    nearestSamplers.create(device, rhi::RenderFilter::NEAREST);
    linearSamplers.create(device, rhi::RenderFilter::LINEAR);
    // Has to follow `linearSamplers.create`, which replaces the sampler objects; a pointer taken
    // earlier would be null or stale.
    postProcessSampler = linearSamplers[SamplerSet::ClampClamp];
    postProcessRanges[0] = {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0};
    postProcessRanges[1] = {RenderDescriptorRangeType::TEXTURE, 1, 1};
    postProcessRanges[2] = {RenderDescriptorRangeType::TEXTURE, 1, 2};
    postProcessRanges[3] = {RenderDescriptorRangeType::TEXTURE, 1, 3};
    // The sampler is part of the layout itself, given through the address of the member. That ties
    // the description to this object, which therefore has to stay where it is while the
    // description is in use.
    postProcessRanges[4] = {RenderDescriptorRangeType::SAMPLER, 1, 4, &postProcessSampler};
    // Kept as a member because the graphics pipelines built later in `setupMultisampled` need it
    // too.
    fullscreenVertex = shaderOf(device, spv_fullscreen_vert, sizeof(spv_fullscreen_vert));
    // The nearest and linear pipelines are made from the same shader; the difference in filtering
    // comes from the sampler in the descriptor set. All three video pipelines share one set
    // description and one constants struct, so the pass can switch between them without changing
    // its data. They draw in the present format, not in `colorFormat()`.
    videoNearest =
        graphicsPipeline(device, fullscreenVertex.get(), spv_video_output_frag, sizeof(spv_video_output_frag),
                         videoSetDesc(), sizeof(VideoOutputConstants), format);
    videoLinear =
        graphicsPipeline(device, fullscreenVertex.get(), spv_video_output_frag, sizeof(spv_video_output_frag),
                         videoSetDesc(), sizeof(VideoOutputConstants), format);
    videoPixelScaling = graphicsPipeline(device, fullscreenVertex.get(), spv_video_output_scaling_frag,
                                         sizeof(spv_video_output_scaling_frag), videoSetDesc(),
                                         sizeof(VideoOutputConstants), format);
    // The conversions between depth and colour forms always draw single-sampled.
    depthToColor = graphicsPipeline(device, fullscreenVertex.get(), spv_depth_to_color_frag,
                                    sizeof(spv_depth_to_color_frag), targetCopySetDesc(), 4, colorFormat());
    colorToDepth = graphicsPipeline(device, fullscreenVertex.get(), spv_color_to_depth_frag,
                                    sizeof(spv_color_to_depth_frag), targetCopySetDesc(), 4, colorFormat(),
                                    PassTargets{{}, true});
    // Both variants take the same set and the same number of push bytes, so code that dispatches
    // the program needn't know which was built.
    downsample = usesHDR ? computePipeline(device, spv_downsample_hdr_comp, sizeof(spv_downsample_hdr_comp),
                                           {downsampleSetDesc()}, 24)
                         : computePipeline(device, spv_downsample_comp, sizeof(spv_downsample_comp),
                                           {downsampleSetDesc()}, 24);
    ramDecode = computePipeline(device, spv_ram_decode_comp, sizeof(spv_ram_decode_comp),
                                {decodeInputSetDesc(), decodeOutputSetDesc()}, sizeof(ConsolePixelConstants));
    ramDecodeDepth =
        computePipeline(device, spv_ram_decode_depth_comp, sizeof(spv_ram_decode_depth_comp),
                        {decodeInputSetDesc(), decodeOutputSetDesc()}, sizeof(ConsolePixelConstants));
    ramEncode =
        computePipeline(device, spv_ram_encode_comp, sizeof(spv_ram_encode_comp),
                        {encodeOutputSetDesc(), encodeSourceSetDesc()}, sizeof(ConsolePixelConstants));
    ramEncodeMS =
        computePipeline(device, spv_ram_encode_ms_comp, sizeof(spv_ram_encode_ms_comp),
                        {encodeOutputSetDesc(), encodeSourceSetDesc()}, sizeof(ConsolePixelConstants));
    textureDecode = computePipeline(device, spv_texture_decode_comp, sizeof(spv_texture_decode_comp),
                                    {textureDecodeSetDesc()}, kTextureDecodeConstantBytes);
    idle = computePipeline(device, spv_idle_comp, sizeof(spv_idle_comp), {}, 0);
    rspWorld = computePipeline(device, spv_rsp_world_comp, sizeof(spv_rsp_world_comp),
                               {transformComputeSetDesc()}, sizeof(RSPWorldConstants));
    if (!complete({&videoNearest, &videoLinear, &videoPixelScaling, &ramDecode, &ramDecodeDepth, &ramEncode,
                   &ramEncodeMS, &depthToColor, &colorToDepth, &downsample, &textureDecode, &idle,
                   &rspWorld})) {
        std::fputs("A built-in program could not be made.\n", stderr);
        return false;
    }
    // Has to pass before `setupMultisampled` runs, since the post-process layout made there
    // contains one of these samplers.
    if (!nearestSamplers.complete() || !linearSamplers.complete()) {
        std::fputs("A built-in sampler could not be made.\n", stderr);
        return false;
    }
    // Ensures that the pipelines depending on the sample count exist after a plain `setup`,
    // without a second call.
    return setupMultisampled(device, rhi::RenderMultisampling{});
}

// Needs a completed `setup`, whose vertex shader and post-process ranges it uses. Assigning the
// new pipelines destroys the earlier ones, so the GPU must have finished all work that uses them.
bool BuiltinShaderSet::setupMultisampled(rhi::RenderDevice* newDevice,
                                         const rhi::RenderMultisampling& multisampling) {
    device = newDevice;
    const PassTargets color{multisampling, false};
    const PassTargets depth{multisampling, true};
    changeCopy = graphicsPipeline(device, fullscreenVertex.get(), spv_change_copy_frag,
                                  sizeof(spv_change_copy_frag), changeDrawSetDesc(), 8, colorFormat(), color);
    changeCopyDepth =
        graphicsPipeline(device, fullscreenVertex.get(), spv_change_copy_depth_frag,
                         sizeof(spv_change_copy_depth_frag), changeDrawSetDesc(), 8, colorFormat(), depth);
    // Blends over what the target already holds instead of replacing it. It has zero push bytes
    // because its constants arrive through the buffer at binding 0.
    postProcess =
        graphicsPipeline(device, fullscreenVertex.get(), spv_post_process_frag, sizeof(spv_post_process_frag),
                         postProcessSetDesc(), 0, colorFormat(), PassTargets{multisampling, false, true});
    vertexTestZ =
        computePipeline(device, spv_rsp_vertex_test_z_comp, sizeof(spv_rsp_vertex_test_z_comp),
                        {vertexTestSetDesc(), vertexTestFramebufferSetDesc()}, sizeof(VertexTestConstants));
    // Both vertex test variants are built whatever the sample count; only the graphics pipelines
    // here take `multisampling`.
    vertexTestZMS =
        computePipeline(device, spv_rsp_vertex_test_z_ms_comp, sizeof(spv_rsp_vertex_test_z_ms_comp),
                        {vertexTestSetDesc(), vertexTestFramebufferSetDesc()}, sizeof(VertexTestConstants));
    if (!complete({&changeCopy, &changeCopyDepth, &postProcess, &vertexTestZ, &vertexTestZMS})) {
        std::fputs("A built-in program for the render targets' sample count could not be made.\n", stderr);
        return false;
    }
    // One row per sample count. The byte sizes are stored next to the pointers because a pointer
    // no longer knows the length of its array.
    struct Modules {
        uint32_t samples;
        const uint32_t* depthToColor;
        size_t depthToColorBytes;
        const uint32_t* colorToDepth;
        size_t colorToDepthBytes;
        const uint32_t* resolve;
        size_t resolveBytes;
    };
// Pastes the count into the array names, so 4 selects `spv_depth_to_color_ms4_frag` and its
// siblings and a row can't mix counts. The sizeof works because it is applied to the arrays
// themselves.
#define RO64_MODULES(n)                                                                                      \
    Modules {                                                                                                \
        n, spv_depth_to_color_ms##n##_frag, sizeof(spv_depth_to_color_ms##n##_frag),                         \
            spv_color_to_depth_ms##n##_frag, sizeof(spv_color_to_depth_ms##n##_frag),                        \
            spv_texture_resolve_ms##n##_frag, sizeof(spv_texture_resolve_ms##n##_frag)                       \
    }
    static const Modules table[] = {RO64_MODULES(2), RO64_MODULES(4), RO64_MODULES(8)};
#undef RO64_MODULES
    // At most one row matches. A count without a row, such as 1, builds nothing here and the
    // function still succeeds.
    for (const Modules& m : table) {
        if (m.samples != multisampling.sampleCount) {
            continue;
        }
        // Each conversion runs at the source's sample count; the resolve writes one sample.
        depthToColorMS = graphicsPipeline(device, fullscreenVertex.get(), m.depthToColor, m.depthToColorBytes,
                                          targetCopySetDesc(), 4, colorFormat(), color);
        colorToDepthMS = graphicsPipeline(device, fullscreenVertex.get(), m.colorToDepth, m.colorToDepthBytes,
                                          targetCopySetDesc(), 4, colorFormat(), depth);
        textureResolve = graphicsPipeline(device, fullscreenVertex.get(), m.resolve, m.resolveBytes,
                                          targetCopySetDesc(), 16, colorFormat());
        multisampledCount = m.samples;
        if (!complete({&depthToColorMS, &colorToDepthMS, &textureResolve})) {
            std::fputs("A multisampled built-in program could not be made.\n", stderr);
            return false;
        }
    }
    return true;
}

// Each pipeline is reset before its own layout, and the samplers go after the layouts because the
// post-process layout was built with one of them. Resetting an empty pointer does nothing, so this
// can follow a `setup` that stopped half way and can run twice. The device must still exist at
// this point.
void BuiltinShaderSet::release() {
    for (BuiltinPipeline* p :
         {&videoNearest,   &videoLinear,    &videoPixelScaling, &postProcess,  &vertexTestZ,
          &vertexTestZMS,  &changeCopy,     &changeCopyDepth,   &ramDecode,    &ramDecodeDepth,
          &ramEncode,      &ramEncodeMS,    &textureDecode,     &depthToColor, &colorToDepth,
          &depthToColorMS, &colorToDepthMS, &textureResolve,    &downsample,   &idle}) {
        p->pipeline.reset();
        p->layout.reset();
    }
    fullscreenVertex.reset();
    nearestSamplers.release();
    linearSamplers.release();
}

} // namespace RO64
