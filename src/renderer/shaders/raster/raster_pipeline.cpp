/*
 * Turns a shader description into the fixed state and layout of a raster pipeline.
 * `rasterFixedState` decodes the mode words into switches, `applyFixedState` copies them into a
 * creation record, and `rasterPipelineDesc` translates that record for the device. The layout is
 * made separately, and its texture-slot mode must match that of the shaders used with it. The
 * shared vertex input tables and the native pixel grid for draws live here too.
 */
#include "renderer/shaders/raster/raster_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace RO64 {

using namespace rhi;

// Positions, texture coordinates and colours come from three separate buffers. Each stride equals
// the size of its one element below (four, two and four floats), so a format change needs both
// tables edited.
const RenderInputSlot rasterInputSlots[3] = {
    {0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
};

const RenderInputElement rasterInputElements[3] = {
    {"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, RenderFormat::R32G32B32A32_FLOAT, 2, 0},
};

NativePixelGrid NativePixelGrid::of(float left, float top, float spanX, float spanY, int32_t nativeWidth,
                                    int32_t nativeHeight) {
    NativePixelGrid grid;
    // The negated comparisons also turn away NaN spans, which `spanX <= 0.0f` would let through.
    if (nativeWidth <= 0 || nativeHeight <= 0 || !(spanX > 0.0f) || !(spanY > 0.0f)) {
        return grid;
    }
    grid.width = spanX / float(nativeWidth);
    grid.height = spanY / float(nativeHeight);
    // Only the origin's place inside one pixel matters; it keeps the packed value small whatever the
    // rectangle's position, off the target included.
    auto fixed88 = [](float origin, float size) {
        // The floor keeps the result non-negative for origins left of or above the target: origin
        // -1 with pixel size 2 gives -1 + 2 = 1.
        const float inside = origin - std::floor(origin / size) * size;
        // The clamp stops x from spilling into y's half once a native pixel spans 256 target
        // pixels or more. Origins 0.5 and 1 inside their pixels become 128 and 256, packed as
        // 0x01000080.
        return std::min(uint32_t(std::lround(inside * 256.0f)), 0xFFFFu);
    };
    grid.origin = fixed88(left, grid.width) | fixed88(top, grid.height) << 16;
    return grid;
}

bool forceTextureSlots() {
    static const bool forced = [] {
        const char* value = std::getenv("VX64_FORCE_TEXTURE_SLOTS");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return forced;
}

bool useTextureSlots(const RenderDeviceCapabilities& capabilities) {
    return forceTextureSlots() || !capabilities.descriptorIndexing;
}

RasterDescriptorSets::RasterDescriptorSets(bool textureSlots) {
    // List positions are the flat indices of `RasterSet0`, while the last number is the shader
    // binding: the sampler is index 6 at binding 16. Reordering the list breaks those constants.
    raster_ = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 1},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 2},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 3},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 4},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 5},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 6},
        {RenderDescriptorRangeType::SAMPLER, 1, 16},
    };
    const uint32_t count = textureSlots ? TextureSlotCount : TextureArraySize;
    textures_ = {RenderDescriptorRangeType::TEXTURE, count, 0};
    tmem_ = {RenderDescriptorRangeType::TEXTURE, count, 0};
    // The fourth entry is the one `RasterSet3Memory` names.
    framebuffer_ = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0},
        {RenderDescriptorRangeType::TEXTURE, 1, 1},
        {RenderDescriptorRangeType::TEXTURE, 1, 2},
        {RenderDescriptorRangeType::INPUT_ATTACHMENT, 1, 3},
    };
    // Pointers are taken only now, after the vectors are filled, because assigning to them can
    // move their storage.
    sets_[0] = {raster_.data(), uint32_t(raster_.size())};
    // Without texture slots the arrays are bound partially: the last range is unbounded.
    sets_[1] = {&textures_, 1, !textureSlots, textureSlots ? 0 : count};
    sets_[2] = {&tmem_, 1, !textureSlots, textureSlots ? 0 : count};
    sets_[3] = {framebuffer_.data(), uint32_t(framebuffer_.size())};
}

std::unique_ptr<RenderPipelineLayout> createRasterPipelineLayout(RenderDevice* device, bool textureSlots) {
    // `desc` only points at `sets` and `push`, so both must live until the layout is created.
    RasterDescriptorSets sets(textureSlots);
    const RenderPushConstantRange push{0, 0, 0, sizeof(RasterParams),
                                       RenderShaderStageFlags::VERTEX | RenderShaderStageFlags::PIXEL};
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = &push;
    desc.pushConstantRangesCount = 1;
    desc.descriptorSetDescs = sets.sets();
    desc.descriptorSetDescsCount = RasterDescriptorSets::SetCount;
    desc.allowInputLayout = true;
    return device->createPipelineLayout(desc);
}

bool useMemoryRead(RenderDevice* device, const RenderMultisampling& multisampling) {
    if (device == nullptr) {
        return false;
    }
    const bool read = device->getCapabilities().colorTargetRead && multisampling.sampleCount <= 1;
    // One flag serves the whole process, so a second device logs nothing more. `read` is tested
    // first, so a positive answer does not use up the message.
    static std::atomic<bool> told{false};
    if (!read && !told.exchange(true)) {
        std::fprintf(stderr,
                     "[RO64] the pixel shaders cannot read the colour target here%s: blends over "
                     "memory mix after dithering, with eight-bit weights\n",
                     multisampling.sampleCount > 1 ? " (multisampled)" : "");
    }
    return read;
}

// Must agree with `BuiltinShaderSet::colorFormat`, whose programs work on the same render targets.
RenderFormat rasterColorFormat(bool usesHDR) {
    return usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
}

RenderGraphicsPipelineDesc rasterPipelineDesc(const RasterPipelineCreation& c) {
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = c.pipelineLayout;
    desc.vertexShader = c.vertexShader;
    desc.pixelShader = c.pixelShader;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = c.culling ? RenderCullMode::FRONT : RenderCullMode::NONE;
    desc.frontFace = RenderFrontFace::CLOCKWISE;
    desc.depthClipEnabled = !c.noNearClip;
    // Depth writes happen only with the depth stage enabled, so a draw that writes without testing
    // enables it with `ALWAYS`.
    desc.depthEnabled = c.depthTest || c.depthWrite;
    desc.depthWriteEnabled = c.depthWrite;
    desc.depthFunction = c.depthTest ? RenderComparisonFunction::LESS : RenderComparisonFunction::ALWAYS;
    desc.multisampling = c.multisampling;
    desc.renderTargetFormat[0] = rasterColorFormat(c.usesHDR);
    desc.renderTargetCount = 1;
    desc.depthTargetFormat = RasterDepthFormat;
    RenderBlendDesc& blend = desc.renderTargetBlend[0];
    // The weights come from the alpha of the shader's second colour output. A memory-reading
    // shader has already blended, so blending here would mix memory in twice.
    if (c.alphaBlend && !c.memoryRead) {
        blend.blendEnabled = true;
        blend.srcBlend = RenderBlend::SRC1_ALPHA;
        blend.dstBlend = RenderBlend::INV_SRC1_ALPHA;
    }
    // Adds the alpha already in the target at full weight. It may enable blending by itself, in
    // which case the colour factors keep their defaults.
    if (c.coverageWrap) {
        blend.blendEnabled = true;
        blend.dstBlendAlpha = RenderBlend::ONE;
    }
    desc.inputSlots = rasterInputSlots;
    desc.inputSlotsCount = 3;
    desc.inputElements = rasterInputElements;
    desc.inputElementsCount = 3;
    // Points into `c`, which must outlive the returned description.
    desc.specConstants = c.specConstants.data();
    desc.specConstantsCount = uint32_t(c.specConstants.size());
    desc.dynamicDepthEnabled = c.dynamicDepth;
    desc.depthVariantOf = c.depthVariantOf;
    return desc;
}

std::unique_ptr<RenderPipeline> createRasterPipeline(const RasterPipelineCreation& creation) {
    return creation.device->createGraphicsPipeline(rasterPipelineDesc(creation));
}

namespace {

// `bits` must be below 32, or the shift is undefined. `field(0xB0, 4, 2)` is 0xB & 3 = 3.
uint32_t field(uint32_t word, uint32_t shift, uint32_t bits) {
    return (word >> shift) & ((1u << bits) - 1);
}

// Whether the blender reads the framebuffer colour.
bool blenderReadsMemory(const ShaderDescription& d) {
    const uint32_t omL = d.omL;
    const uint32_t cycle = field(d.omH, 20, 2);
    const bool forceBlend = field(omL, 14, 1) != 0;
    // A blender stage computes P * A + M * B. Selector 1 for P or M is the memory colour, and
    // selector 3 for A or B is a zero weight, which cancels that read.
    auto reads = [&](uint32_t pShift, uint32_t aShift, uint32_t mShift, uint32_t bShift) {
        return (field(omL, pShift, 2) == 1 && field(omL, aShift, 2) != 3) ||
               (field(omL, mShift, 2) == 1 && field(omL, bShift, 2) != 3);
    };
    if (cycle == 1) {
        // Without force blend the last stage passes P through unweighted, so only its P selector
        // counts. The first stage is still checked below.
        bool second = forceBlend ? reads(28, 24, 20, 16) : field(omL, 28, 2) == 1;
        if (second) {
            return true;
        }
    }
    if ((cycle & 2) != 0) {
        return false;
    }
    // With omL 0x00404000 force blend is set and M is 1 with B 0, so memory is read. Without the
    // 0x4000 bit only P counts; it is 0, so memory is not read.
    if (cycle == 0 && !forceBlend) {
        return field(omL, 30, 2) == 1;
    }
    return reads(30, 26, 22, 18);
}

} // namespace

RasterFixedState rasterFixedState(const ShaderDescription& d) {
    RasterFixedState s;
    // Copy and fill modes write memory as they are told: no blending, no depth.
    const CycleType cycle = cycleType(d);
    if (cycle != CycleType::Copy && cycle != CycleType::Fill) {
        s.alphaBlend = blenderReadsMemory(d);
        s.culling = (d.flags & RenderFlag::Culling) != 0;
        // Depth mode 3 (decal) leaves the fixed test off even with the compare bit set. For omL
        // 0xC30 the test is off but the write stays on, giving an `ALWAYS` depth function.
        s.depthTest = field(d.omL, 4, 1) != 0 && field(d.omL, 10, 2) != 3;
        s.depthWrite = field(d.omL, 5, 1) != 0;
    }
    // These three switches hold in copy and fill modes too.
    s.noNearClip = (d.flags & RenderFlag::NoNearClip) != 0;
    // Only the low bit of the two-bit coverage mode is tested, so 0x100 and 0x300 both set it.
    s.coverageWrap = field(d.omL, 8, 1) != 0;
    s.usesHDR = (d.flags & RenderFlag::HDR) != 0;
    return s;
}

// Leaves `memoryRead` untouched, so the caller sets it to match the chosen pixel shader. A new
// switch in `RasterFixedState` must be copied here as well.
void applyFixedState(RasterPipelineCreation& c, const RasterFixedState& s) {
    c.alphaBlend = s.alphaBlend;
    c.culling = s.culling;
    c.noNearClip = s.noNearClip;
    c.depthTest = s.depthTest;
    c.depthWrite = s.depthWrite;
    c.coverageWrap = s.coverageWrap;
    c.usesHDR = s.usesHDR;
}

} // namespace RO64
