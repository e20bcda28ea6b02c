// The renderer's own GPU programs: the video output, the framebuffer change copy, the compute programs
// that decode console-memory framebuffer rows into textures and encode render targets back into rows, and
// the texture-memory decode of the texture cache's upload thread.
//
// `setup` makes every pipeline for one device; `setupMultisampled` (after it, and again whenever the render
// targets' sample count changes) makes those that draw into or read from multisampled targets. The video
// pipelines draw into the presentation format the caller names (the swap chain's); everything else works in
// the render targets' colour format. Objects live until `release` or destruction. Used by the present thread
// and whoever records framebuffer work; the set itself is read-only after set-up.
#pragma once

#include "rhi/render_interface.h"

#include <array>
#include <memory>

namespace RO64 {

enum class VideoFilter : uint32_t { Nearest = 0, Linear = 1, AntiAliasedPixelScaling = 2 };

// Push constants of the video output pipelines (20 bytes).
struct VideoOutputConstants {
    float visibleSize[2];
    float textureSize[2];
    float gamma;
};

// Push constants of the decode and encode programs (nine words).
struct ConsolePixelConstants {
    uint32_t comparePrevious = 0;
    uint32_t rowStart = 0;
    uint32_t width = 0;
    uint32_t rows = 0;
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t ditherIndex = 0;
    uint32_t sequence = 0;
    uint32_t hdr = 0;
};

// Ten samplers of one filter, by U/V address mode: wrap, mirror and clamp for U, each with wrap, mirror and
// clamp for V, then border (opaque black) on both axes. The raster shaders sample through the first nine;
// the video output reads through the border sampler, so texels past the frame's edge show black. The
// linear set filters anisotropically, except its border sampler: frames are magnified single-level
// images, where anisotropic sampling gains nothing and some drivers (lavapipe) blur the picture with it.
class SamplerSet {
public:
    enum Index : uint32_t {
        WrapWrap,
        WrapMirror,
        WrapClamp,
        MirrorWrap,
        MirrorMirror,
        MirrorClamp,
        ClampWrap,
        ClampMirror,
        ClampClamp,
        Border,
        Count
    };
    // The description every sampler of a set is made from: only the filter, the anisotropy switch and
    // the U/V modes differ between samplers.
    static rhi::RenderSamplerDesc description(rhi::RenderFilter filter, Index index);

    void create(rhi::RenderDevice* device, rhi::RenderFilter filter);
    // Destroys the samplers, the border sampler first.
    void release();
    rhi::RenderSampler* operator[](Index index) const { return samplers[index].get(); }
    bool complete() const;

private:
    std::array<std::unique_ptr<rhi::RenderSampler>, Count> samplers;
};

// Push constants of the vertex test of a group of draws (24 bytes).
struct VertexTestConstants {
    float resolutionScale[2];
    uint32_t vertexIndex;
    uint32_t srcIndexStart;
    uint32_t dstIndexStart;
    uint32_t indexCount;
};

// Push constants of the world pass (16 bytes): the vertices it places, the weight of the frame shown
// before and of the frame drawn (0 the previous game frame, 1 the current one).
struct RSPWorldConstants {
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
};
static_assert(sizeof(RSPWorldConstants) == 16);

struct BuiltinPipeline {
    std::unique_ptr<rhi::RenderPipelineLayout> layout;
    std::unique_ptr<rhi::RenderPipeline> pipeline;
};

class BuiltinShaderSet {
public:
    static constexpr rhi::RenderFormat kColorFormat = rhi::RenderFormat::R8G8B8A8_UNORM;
    // The change mask the decode programs write, one flag per pixel: a 32-bit format, since OpenGL ES
    // stores no 8-bit integer images.
    static constexpr rhi::RenderFormat kChangeMaskFormat = rhi::RenderFormat::R32_UINT;
    // Eight words: width, height, fmt, siz, TMEM address and row stride in bytes, tlut, palette.
    static constexpr uint32_t kTextureDecodeConstantBytes = 32;

    explicit BuiltinShaderSet(bool hdr) : usesHDR(hdr) {}
    ~BuiltinShaderSet() { release(); }

    // False when a program could not be made.
    bool setup(rhi::RenderDevice* device, rhi::RenderFormat presentFormat);
    // The change draws at the targets' sample count and the per-sample-count conversions and resolve. A
    // sample count of 1 (or one without programs) keeps the multisampled programs of the last count.
    bool setupMultisampled(rhi::RenderDevice* device, const rhi::RenderMultisampling& multisampling);
    rhi::RenderFormat colorFormat() const {
        return usesHDR ? rhi::RenderFormat::R16G16B16A16_UNORM : rhi::RenderFormat::R8G8B8A8_UNORM;
    }
    void release();

    const BuiltinPipeline& videoPipeline(VideoFilter filter) const {
        return filter == VideoFilter::Nearest  ? videoNearest
               : filter == VideoFilter::Linear ? videoLinear
                                               : videoPixelScaling;
    }
    rhi::RenderSampler* videoSampler(VideoFilter filter) const {
        return filter == VideoFilter::Nearest ? nearestSamplers[SamplerSet::Border]
                                              : linearSamplers[SamplerSet::Border];
    }

    bool usesHDR;
    rhi::RenderFormat presentFormat = rhi::RenderFormat::UNKNOWN;

    // Set layouts, in the order the programs bind them.
    static const rhi::RenderDescriptorSetDesc& videoSetDesc();         // frame texture, sampler
    static const rhi::RenderDescriptorSetDesc& changeDrawSetDesc();    // pixel texture, mask texture
    static const rhi::RenderDescriptorSetDesc& decodeInputSetDesc();   // current, previous, counter buffers
    static const rhi::RenderDescriptorSetDesc& decodeOutputSetDesc();  // pixel image, mask image
    static const rhi::RenderDescriptorSetDesc& encodeOutputSetDesc();  // word buffer
    static const rhi::RenderDescriptorSetDesc& encodeSourceSetDesc();  // source texture
    static const rhi::RenderDescriptorSetDesc& targetCopySetDesc();    // source texture (copies, resolve)
    static const rhi::RenderDescriptorSetDesc& downsampleSetDesc();    // source texture, destination image
    static const rhi::RenderDescriptorSetDesc& textureDecodeSetDesc(); // TMEM texture, RGBA8 image
    // The vertex test's positions, source face indices and group indices (set 0), and the framebuffer
    // set of the raster pipelines (set 1: pass constants, colour, depth).
    static const rhi::RenderDescriptorSetDesc& vertexTestSetDesc();
    // The world pass: positions, deltas, normals, world indices, the world, inverse-transpose and previous
    // world matrices (bindings 1-7); positions, normals and velocities written (8-10).
    static const rhi::RenderDescriptorSetDesc& transformComputeSetDesc();
    static const rhi::RenderDescriptorSetDesc& vertexTestFramebufferSetDesc();
    // Parameter block, frame, flow and average-luminance textures, and the linear clamp sampler built in;
    // valid after `setup`, for as long as the set lives.
    rhi::RenderDescriptorSetDesc postProcessSetDesc() const;

    SamplerSet nearestSamplers;
    SamplerSet linearSamplers; // anisotropic where the device offers it
    BuiltinPipeline videoNearest;
    BuiltinPipeline videoLinear;
    BuiltinPipeline videoPixelScaling; // the anti-aliased pixel scaling, over the linear sampler
    // Motion blur and tonemapping of a finished frame, blended over the target at its sample count. No
    // pass draws it yet.
    BuiltinPipeline postProcess;
    // The vertex test of a group of draws against the depth drawn so far: single-sampled and multisampled
    // depth.
    BuiltinPipeline vertexTestZ;
    BuiltinPipeline vertexTestZMS;
    // The vertices of a frame in world space at its weight (push constants `RSPWorldConstants`).
    BuiltinPipeline rspWorld;
    BuiltinPipeline changeCopy;      // colour changes, at the targets' sample count
    BuiltinPipeline changeCopyDepth; // depth changes, at the targets' sample count
    BuiltinPipeline depthToColor;    // single-sampled source
    BuiltinPipeline colorToDepth;
    BuiltinPipeline depthToColorMS; // multisampled source of `multisampledCount` samples
    BuiltinPipeline colorToDepthMS;
    BuiltinPipeline textureResolve;
    BuiltinPipeline downsample;
    uint32_t multisampledCount = 0; // samples the MS programs were made for; 0 before any
    BuiltinPipeline ramDecode;
    BuiltinPipeline ramDecodeDepth;
    BuiltinPipeline ramEncode;
    BuiltinPipeline ramEncodeMS; // a multisampled source without a resolved copy (depth): its sample 0
    // TMEM bytes into an RGBA8 image, with 32 bytes of push constants (renderer/textures/texture_decode.h).
    BuiltinPipeline textureDecode;
    // One empty group, dispatched by the workload processor's idle thread.
    BuiltinPipeline idle;

private:
    rhi::RenderDescriptorRange postProcessRanges[5];
    const rhi::RenderSampler* postProcessSampler = nullptr;
    std::unique_ptr<rhi::RenderShader> fullscreenVertex;
    rhi::RenderDevice* device = nullptr;
};

} // namespace RO64
