// The interface every raster pipeline shares, uber or specialised: vertex input, push constants, the four
// descriptor sets, the fixed-function state a description asks for, and pipeline creation.
//
// Texture-slot mode: devices without descriptor indexing (lavapipe among them) cannot bind the 8192-entry
// texture arrays, so the layout and every shader then use arrays of `TextureSlotCount` entries. The mode is
// decided once per device by `useTextureSlots` and must be the same for the layout and the shaders of every
// pipeline that draws with it.
#pragma once

#include "renderer/shaders/raster/raster_blobs.h"
#include "renderer/shaders/raster/shader_description.h"
#include "rhi/render_interface.h"

#include <memory>
#include <vector>

namespace RO64 {

inline constexpr uint32_t TextureArraySize = 8192;
inline constexpr uint32_t TextureSlotCount = 8;

extern const rhi::RenderInputSlot rasterInputSlots[3];
extern const rhi::RenderInputElement rasterInputElements[3];

// The native pixel grid of a rectangle drawn as at the console's resolution above scale 1, in target
// pixels: the pixel shader samples such a rectangle once per native pixel, at the pixel's centre, so the
// picture is its scale-1 picture with every pixel repeated. A zero width: no grid.
struct NativePixelGrid {
    uint32_t origin = 0; // the grid's origin modulo one pixel: x in the low half, y in the high, 8.8 fixed
    float width = 0.0f;
    float height = 0.0f;

    // The grid of a rectangle whose scaled extent starts at (left, top) and spans spanX x spanY target
    // pixels for its nativeWidth x nativeHeight native pixels. Empty for an empty rectangle.
    static NativePixelGrid of(float left, float top, float spanX, float spanY, int32_t nativeWidth,
                              int32_t nativeHeight);
};

// Push constants of every raster shader (32 bytes, vertex and pixel stages).
struct RasterParams {
    uint32_t renderIndex = 0;
    // `NativePixelGrid` of the draw; zeros for every draw sampled at each target pixel.
    uint32_t nativeGridOrigin = 0;
    float nativePixelWidth = 0.0f;
    float nativePixelHeight = 0.0f;
    float screenScale[2] = {1.0f, 1.0f};
    float screenOffset[2] = {0.0f, 0.0f};
};
static_assert(sizeof(RasterParams) == 32);

// Flat descriptor index of set 3's colour target as the memory-reading pixel shaders read it.
inline constexpr uint32_t RasterSet3Memory = 3;

// Flat descriptor indices of set 0.
namespace RasterSet0 {
inline constexpr uint32_t FrameParams = 0;
inline constexpr uint32_t RDPParams = 1;
inline constexpr uint32_t RDPTiles = 2;
inline constexpr uint32_t GPUTiles = 3;
inline constexpr uint32_t RenderIndices = 4;
inline constexpr uint32_t RenderParams = 5;
inline constexpr uint32_t NearestSampler = 6;
} // namespace RasterSet0

// True when the environment forces texture slots (VX64_FORCE_TEXTURE_SLOTS exactly "1", read once) or the
// device lacks descriptor indexing.
bool forceTextureSlots();
bool useTextureSlots(const rhi::RenderDeviceCapabilities& capabilities);

// The four set descriptions (raster resources, textures, TMEM, framebuffer) for one texture mode. The
// records point into the object, which must outlive their use.
class RasterDescriptorSets {
public:
    explicit RasterDescriptorSets(bool textureSlots);
    const rhi::RenderDescriptorSetDesc* sets() const { return sets_; }
    static constexpr uint32_t SetCount = 4;

private:
    std::vector<rhi::RenderDescriptorRange> raster_;
    rhi::RenderDescriptorRange textures_;
    rhi::RenderDescriptorRange tmem_;
    std::vector<rhi::RenderDescriptorRange> framebuffer_;
    rhi::RenderDescriptorSetDesc sets_[SetCount];
};

std::unique_ptr<rhi::RenderPipelineLayout> createRasterPipelineLayout(rhi::RenderDevice* device,
                                                                      bool textureSlots);

struct RasterPipelineCreation {
    rhi::RenderDevice* device = nullptr;
    const rhi::RenderPipelineLayout* pipelineLayout = nullptr;
    const rhi::RenderShader* vertexShader = nullptr;
    const rhi::RenderShader* pixelShader = nullptr;
    bool alphaBlend = false;
    bool culling = false;
    bool noNearClip = false;
    bool depthTest = false;
    bool depthWrite = false;
    bool coverageWrap = false;
    bool usesHDR = false;
    // The pixel shader reads the colour target and blends over memory itself (a `memoryReadVariant`
    // shader): the pipeline's blend leaves colour as the shader writes it.
    bool memoryRead = false;
    std::vector<rhi::RenderSpecConstant> specConstants;
    rhi::RenderMultisampling multisampling;
    // Depth switches taken at bind time, and the pipeline of the same record this one is a depth variant
    // of (see `rhi::RenderGraphicsPipelineDesc`); a device without dynamic depth state ignores both.
    bool dynamicDepth = false;
    const rhi::RenderPipeline* depthVariantOf = nullptr;
};

// Colour and depth target formats of the raster pipelines.
rhi::RenderFormat rasterColorFormat(bool usesHDR);
inline constexpr rhi::RenderFormat RasterDepthFormat = rhi::RenderFormat::D32_FLOAT;

// The graphics-pipeline description `createRasterPipeline` builds; separate so it can be checked.
rhi::RenderGraphicsPipelineDesc rasterPipelineDesc(const RasterPipelineCreation& creation);
std::unique_ptr<rhi::RenderPipeline> createRasterPipeline(const RasterPipelineCreation& creation);

// Fixed-function switches a description asks for.
struct RasterFixedState {
    bool alphaBlend = false;
    bool culling = false;
    bool noNearClip = false;
    bool depthTest = false;
    bool depthWrite = false;
    bool coverageWrap = false;
    bool usesHDR = false;
};
RasterFixedState rasterFixedState(const ShaderDescription& description);

// Fills the creation record's switches from a description.
void applyFixedState(RasterPipelineCreation& creation, const RasterFixedState& state);

// Whether raster pipelines on `device` with `multisampling` use the shaders that read the colour target
// (single-sampled targets of a device that can read them). The first time the answer is no for a device,
// the log says so once: blends over memory then mix after dithering.
bool useMemoryRead(rhi::RenderDevice* device, const rhi::RenderMultisampling& multisampling);

} // namespace RO64
