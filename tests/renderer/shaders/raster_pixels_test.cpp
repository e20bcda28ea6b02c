// The pixel pipeline on lavapipe: for random valid descriptions, the uber pipeline and the specialised
// pipeline draw the same image, and both match the CPU reference: exactly for point-sampled and flat
// inputs, blends with the framebuffer included where the pixel shaders read it (lavapipe does), within a
// stated tolerance for the three-point filter, and for blends with the framebuffer on a device whose GPU
// mixes them in floating point after the shader's dithering.
#include "renderer/shaders/pixel_reference.h"
#include "renderer/shaders/random_descriptions.h"
#include "renderer/shaders/raster/raster_blobs.h"
#include "renderer/shaders/raster/raster_pipeline.h"
#include "renderer/spirv/spirv_specializer.h"
#include "renderer/spirv/spirv_tools.h"
#include "rhi/vulkan_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

using namespace rhi;
using namespace rhi::test;
using raster_test::Color8;
using raster_test::DrawState;

constexpr uint32_t Size = 16;

// Writes the shader-side records at their byte offsets.
struct ByteWriter {
    std::vector<uint8_t> bytes;
    explicit ByteWriter(size_t size) : bytes(size) {}
    template <typename T> void put(size_t offset, T value) {
        std::memcpy(bytes.data() + offset, &value, sizeof(T));
    }
    void color(size_t offset, Color8 c) {
        put(offset, c.r / 255.0f);
        put(offset + 4, c.g / 255.0f);
        put(offset + 8, c.b / 255.0f);
        put(offset + 12, c.a / 255.0f);
    }
};

Color8 randomColor(std::mt19937& rng) {
    return {int(rng() & 255), int(rng() & 255), int(rng() & 255), int(rng() & 255)};
}

raster_test::ReferenceTile randomTile(std::mt19937& rng) {
    static const int formats[][2] = {{0, 2}, {0, 3}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}, {4, 0}, {4, 1}};
    raster_test::ReferenceTile t;
    const auto& f = formats[rng() % 9];
    t.fmt = f[0];
    t.siz = f[1];
    t.stride = 8 * int(1 + rng() % 4);
    t.address = 8 * int(rng() % 64);
    t.palette = int(rng() % 16);
    static const int shifts[] = {0, 0, 1, 15};
    for (int axis = 0; axis < 2; ++axis) {
        t.mask[axis] = int(rng() % 5);
        t.shift[axis] = shifts[rng() % 4];
        t.ul[axis] = int(rng() % 4);
        t.lr[axis] = t.ul[axis] + 5 + int(rng() % 12);
        t.cm[axis] = int(rng() % 4);
    }
    return t;
}

float shiftScale(int shift) {
    return shift <= 10 ? 1.0f / float(1 << shift) : float(1 << (16 - shift));
}

struct Scene {
    DrawState state;
    Color8 shade;
    Color8 memory;
    float primDepth = 0.25f;
};

Scene randomScene(std::mt19937& rng) {
    Scene s;
    s.state.description = raster_test::randomDescription(rng);
    s.state.description.flags |= RO64::RenderFlag::RawTMEM;
    s.state.description.flags &= ~(RO64::RenderFlag::Culling | RO64::RenderFlag::HDR);
    s.state.prim = randomColor(rng);
    s.state.env = randomColor(rng);
    s.state.fog = randomColor(rng);
    s.state.blend = randomColor(rng);
    s.state.keyCenter = randomColor(rng);
    s.state.keyScale = randomColor(rng);
    s.state.primLodFraction = int(rng() & 255);
    s.state.k4 = int(rng() & 255);
    s.state.k5 = int(rng() & 255);
    s.state.fillColor = uint32_t(rng());
    s.state.tileCount = int(rng() % 3);
    s.state.tiles[0] = randomTile(rng);
    s.state.tiles[1] = randomTile(rng);
    for (uint8_t& b : s.state.tmem) {
        b = uint8_t(rng());
    }
    s.shade = randomColor(rng);
    s.memory = randomColor(rng);
    s.primDepth = float(rng() % 200) / 256.0f;
    return s;
}

// A decoded texture bound in place of the stand-in, with `scale` of its texels per native texel.
struct DecodedTexture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    float scale = 1.0f;
};

class RasterPixels : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        textureSlots_ = RO64::useTextureSlots(device->getCapabilities());
        memoryRead_ = device->getCapabilities().colorTargetRead;
        layout_ = RO64::createRasterPipelineLayout(device, textureSlots_);
        auto blob = [&](RO64::RasterBlob b) {
            RO64::ShaderBlob s = RO64::rasterBlob(pixelVariant(b));
            return device->createShader(s.words, s.byteSize, "main", RenderShaderFormat::SPIRV);
        };
        uberVertex_ = blob(RO64::RasterBlob::UberVertex);
        uberPixel_ =
            blob(textureSlots_ ? RO64::RasterBlob::UberPixelTextureSlots : RO64::RasterBlob::UberPixel);
        RO64::ShaderBlob vertex = RO64::rasterBlob(RO64::RasterBlob::BaseVertexFlat);
        RO64::ShaderBlob pixel = RO64::rasterBlob(pixelVariant(
            textureSlots_ ? RO64::RasterBlob::BasePixelFlatTextureSlots : RO64::RasterBlob::BasePixelFlat));
        ASSERT_TRUE(spirv_specializer::parse(vertexBase_, vertex.words, vertex.byteSize));
        ASSERT_TRUE(spirv_specializer::parse(pixelBase_, pixel.words, pixel.byteSize));
        RenderSamplerDesc desc;
        desc.minFilter = RenderFilter::NEAREST;
        desc.magFilter = RenderFilter::NEAREST;
        desc.mipmapMode = RenderMipmapMode::NEAREST;
        desc.addressU = desc.addressV = desc.addressW = RenderTextureAddressMode::CLAMP;
        sampler_ = device->createSampler(desc);
    }

    // The pixel shader the device draws with: the one that reads the colour target where it can.
    RO64::RasterBlob pixelVariant(RO64::RasterBlob b) const {
        return memoryRead_ ? RO64::memoryReadVariant(b) : b;
    }

    // The specialised pipeline made by spirv-opt instead of the specializer: the same constants set as
    // defaults and frozen, then folded and pruned by its own passes.
    std::unique_ptr<RenderPipeline> spirvOptPipeline(const RO64::ShaderDescription& d) {
        const std::string values = "\"0:" + std::to_string(d.omL) + " 1:" + std::to_string(d.omH) +
                                   " 2:" + std::to_string(d.ccL) + " 3:" + std::to_string(d.ccH) +
                                   " 4:" + std::to_string(d.flags) + "\"";
        // Aggressive dead-code removal would also drop the pixel stage's unread inputs, which the
        // validation layers report as an interface mismatch; that stage stops after the branch pruning.
        const std::string passes = "--set-spec-const-default-value " + values +
                                   " --freeze-spec-const --ccp --eliminate-dead-branches --merge-blocks";
        auto shaderOf = [&](RO64::RasterBlob which) -> std::unique_ptr<RenderShader> {
            const bool vertex = which == RO64::RasterBlob::BaseVertexFlat;
            const RO64::ShaderBlob base = RO64::rasterBlob(pixelVariant(which));
            const std::vector<uint32_t> words = spirv_test::optimize(
                base.words, base.byteSize, vertex ? passes + " --eliminate-dead-code-aggressive" : passes);
            if (words.empty()) {
                ADD_FAILURE() << "spirv-opt failed";
                return nullptr;
            }
            return device->createShader(words.data(), words.size() * 4, "main", RenderShaderFormat::SPIRV);
        };
        auto vs = shaderOf(RO64::RasterBlob::BaseVertexFlat);
        auto ps = shaderOf(textureSlots_ ? RO64::RasterBlob::BasePixelFlatTextureSlots
                                         : RO64::RasterBlob::BasePixelFlat);
        if (vs == nullptr || ps == nullptr) {
            return nullptr;
        }
        RO64::RasterPipelineCreation c;
        c.device = device;
        c.pipelineLayout = layout_.get();
        c.vertexShader = vs.get();
        c.pixelShader = ps.get();
        RO64::applyFixedState(c, RO64::rasterFixedState(d));
        c.memoryRead = memoryRead_;
        return RO64::createRasterPipeline(c);
    }

    std::unique_ptr<RenderPipeline> pipeline(const RO64::ShaderDescription& d, bool uber) {
        RO64::RasterPipelineCreation c;
        c.device = device;
        c.pipelineLayout = layout_.get();
        std::unique_ptr<RenderShader> vs, ps;
        if (uber) {
            c.vertexShader = uberVertex_.get();
            c.pixelShader = uberPixel_.get();
            RO64::RasterFixedState s = RO64::rasterFixedState(d);
            s.alphaBlend = true;
            s.culling = false;
            s.noNearClip = true;
            RO64::applyFixedState(c, s);
        } else {
            std::vector<spirv_specializer::SpecConstant> constants = {
                {0, {d.omL}}, {1, {d.omH}}, {2, {d.ccL}}, {3, {d.ccH}}, {4, {d.flags}}};
            std::vector<uint8_t> vertexWords, pixelWords;
            EXPECT_TRUE(spirv_specializer::specialize(vertexBase_, constants.data(), 5, vertexWords, true));
            EXPECT_TRUE(spirv_specializer::specialize(pixelBase_, constants.data(), 5, pixelWords, true));
            vs = device->createShader(vertexWords.data(), vertexWords.size(), "main",
                                      RenderShaderFormat::SPIRV);
            ps =
                device->createShader(pixelWords.data(), pixelWords.size(), "main", RenderShaderFormat::SPIRV);
            c.vertexShader = vs.get();
            c.pixelShader = ps.get();
            RO64::applyFixedState(c, RO64::rasterFixedState(d));
        }
        c.memoryRead = memoryRead_;
        return RO64::createRasterPipeline(c);
    }

    // Draws the scene's full-target quad with a pipeline; returns the RGBA8 image.
    std::vector<uint8_t> draw(const Scene& scene, RenderPipeline* pipe,
                              const DecodedTexture* texture = nullptr) {
        const DrawState& st = scene.state;
        ByteWriter frame(16);
        ByteWriter params(144);
        params.color(0, st.prim);
        params.put(16, st.primLodFraction / 255.0f);
        params.put(24, scene.primDepth);
        params.color(32, st.env);
        params.color(48, st.fog);
        params.color(64, st.blend);
        params.color(80, st.keyCenter);
        params.color(96, st.keyScale);
        params.put(112 + 16, float(st.k4));
        params.put(112 + 20, float(st.k5));
        params.put(136, st.fillColor);
        params.put(140, uint32_t(st.fillColorSize));
        ByteWriter tiles(128), gpuTiles(128);
        for (int i = 0; i < 2; ++i) {
            const raster_test::ReferenceTile& t = st.tiles[i];
            size_t o = size_t(i) * 64;
            tiles.put(o + 0, int32_t(t.fmt));
            tiles.put(o + 4, int32_t(t.siz));
            tiles.put(o + 8, int32_t(t.stride));
            tiles.put(o + 12, int32_t(t.address));
            tiles.put(o + 16, int32_t(t.palette));
            tiles.put(o + 20, int32_t(t.mask[0] ? 1 << t.mask[0] : 0));
            tiles.put(o + 24, int32_t(t.mask[1] ? 1 << t.mask[1] : 0));
            tiles.put(o + 28, shiftScale(t.shift[0]));
            tiles.put(o + 32, shiftScale(t.shift[1]));
            tiles.put(o + 36, float(t.ul[0]));
            tiles.put(o + 40, float(t.ul[1]));
            tiles.put(o + 44, float(t.lr[0]));
            tiles.put(o + 48, float(t.lr[1]));
            tiles.put(o + 52, int32_t(t.cm[0]));
            tiles.put(o + 56, int32_t(t.cm[1]));
            if (texture != nullptr) {
                for (size_t k = 0; k < 4; ++k) {
                    gpuTiles.put(o + 4 * k, texture->scale); // ulScale, tcScale
                }
                gpuTiles.put(o + 32, float(texture->width));
                gpuTiles.put(o + 36, float(texture->height));
            }
        }
        ByteWriter indices(20);
        indices.put(8, uint32_t(0));
        indices.put(12, uint32_t(st.tileCount));
        ByteWriter renderParams(20);
        renderParams.put(0, st.description.ccL);
        renderParams.put(4, st.description.ccH);
        renderParams.put(8, st.description.omL);
        renderParams.put(12, st.description.omH);
        renderParams.put(16, st.description.flags);

        auto frameBuffer = uploadBuffer(frame.bytes.data(), 16, RenderBufferFlags::CONSTANT);
        auto paramsBuffer = uploadBuffer(params.bytes.data(), 144, RenderBufferFlags::STORAGE);
        auto tilesBuffer = uploadBuffer(tiles.bytes.data(), 128, RenderBufferFlags::STORAGE);
        auto gpuTilesBuffer = uploadBuffer(gpuTiles.bytes.data(), 128, RenderBufferFlags::STORAGE);
        auto indicesBuffer = uploadBuffer(indices.bytes.data(), 20, RenderBufferFlags::STORAGE);
        auto renderParamsBuffer = uploadBuffer(renderParams.bytes.data(), 20, RenderBufferFlags::STORAGE);

        RO64::RasterDescriptorSets sets(textureSlots_);
        auto set0 = device->createDescriptorSet(sets.sets()[0]);
        auto set1 = device->createDescriptorSet(sets.sets()[1]);
        auto set2 = device->createDescriptorSet(sets.sets()[2]);
        set0->setBuffer(RO64::RasterSet0::FrameParams, frameBuffer.get(), 16);
        const RenderBufferStructuredView params144{144, 0}, tile64{64, 0}, index20{20, 0};
        set0->setBuffer(RO64::RasterSet0::RDPParams, paramsBuffer.get(), 144, &params144);
        set0->setBuffer(RO64::RasterSet0::RDPTiles, tilesBuffer.get(), 128, &tile64);
        set0->setBuffer(RO64::RasterSet0::GPUTiles, gpuTilesBuffer.get(), 128, &tile64);
        set0->setBuffer(RO64::RasterSet0::RenderIndices, indicesBuffer.get(), 20, &index20);
        set0->setBuffer(RO64::RasterSet0::RenderParams, renderParamsBuffer.get(), 20, &index20);
        set0->setSampler(RO64::RasterSet0::NearestSampler, sampler_.get());

        RenderTextureDesc tmemDesc = RenderTextureDesc::Texture2D(4096, 1, 1, RenderFormat::R8_UINT);
        tmemDesc.dimension = RenderTextureDimension::TEXTURE_1D;
        auto tmem = device->createTexture(tmemDesc);
        const DecodedTexture standIn{4, 4, std::vector<uint8_t>(64, 0)};
        const DecodedTexture& shown = texture != nullptr ? *texture : standIn;
        auto decoded = device->createTexture(
            RenderTextureDesc::Texture2D(shown.width, shown.height, 1, RenderFormat::R8G8B8A8_UNORM));
        auto tmemStaging = uploadBuffer(st.tmem.data(), st.tmem.size());
        auto decodedStaging = uploadBuffer(shown.rgba.data(), shown.rgba.size());
        const uint32_t count = textureSlots_ ? RO64::TextureSlotCount : 1;
        for (uint32_t i = 0; i < count; ++i) {
            set1->setTexture(i, decoded.get(), RenderTextureLayout::SHADER_READ);
            set2->setTexture(i, tmem.get(), RenderTextureLayout::SHADER_READ);
        }

        auto target = device->createTexture(RenderTextureDesc::Texture2D(
            Size, Size, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET));
        auto depth = device->createTexture(RenderTextureDesc::Texture2D(
            Size, Size, 1, RO64::RasterDepthFormat, RenderTextureFlags::DEPTH_TARGET));
        RenderFramebufferDesc fbDesc;
        const RenderTexture* colorTarget = target.get();
        fbDesc.colorAttachments = &colorTarget;
        fbDesc.colorAttachmentsCount = 1;
        fbDesc.depthAttachment = depth.get();
        auto framebuffer = device->createFramebuffer(fbDesc);
        auto set3 = device->createDescriptorSet(sets.sets()[3]);
        if (memoryRead_) {
            set3->setTexture(RO64::RasterSet3Memory, target.get(), RenderTextureLayout::GENERAL);
        }

        const float positions[] = {-1, -1, 0.5f, 1, 1, -1, 0.5f, 1, -1, 1, 0.5f, 1,
                                   1,  -1, 0.5f, 1, 1, 1,  0.5f, 1, -1, 1, 0.5f, 1};
        const float texcoords[] = {0, 0, Size, 0, 0, Size, Size, 0, Size, Size, 0, Size};
        float colors[24];
        for (int v = 0; v < 6; ++v) {
            colors[v * 4 + 0] = scene.shade.r / 255.0f;
            colors[v * 4 + 1] = scene.shade.g / 255.0f;
            colors[v * 4 + 2] = scene.shade.b / 255.0f;
            colors[v * 4 + 3] = scene.shade.a / 255.0f;
        }
        auto positionBuffer = uploadBuffer(positions, sizeof(positions), RenderBufferFlags::VERTEX);
        auto texcoordBuffer = uploadBuffer(texcoords, sizeof(texcoords), RenderBufferFlags::VERTEX);
        auto colorBuffer = uploadBuffer(colors, sizeof(colors), RenderBufferFlags::VERTEX);
        const RenderVertexBufferView views[3] = {{positionBuffer->at(0), sizeof(positions)},
                                                 {texcoordBuffer->at(0), sizeof(texcoords)},
                                                 {colorBuffer->at(0), sizeof(colors)}};
        RO64::RasterParams push;
        run([&](RenderCommandList& l) {
            RenderTextureBarrier toCopy[2] = {{tmem.get(), RenderTextureLayout::COPY_DEST},
                                              {decoded.get(), RenderTextureLayout::COPY_DEST}};
            l.barriers(RenderBarrierStages::COPY, nullptr, 0, toCopy, 2);
            l.copyTextureRegion(RenderTextureCopyLocation::Subresource(tmem.get()),
                                RenderTextureCopyLocation::PlacedFootprint(
                                    tmemStaging.get(), RenderFormat::R8_UINT, 4096, 1, 1, 4096));
            l.copyTextureRegion(
                RenderTextureCopyLocation::Subresource(decoded.get()),
                RenderTextureCopyLocation::PlacedFootprint(decodedStaging.get(), RenderFormat::R8G8B8A8_UNORM,
                                                           shown.width, shown.height, 1, shown.width));
            RenderTextureBarrier toDraw[4] = {{tmem.get(), RenderTextureLayout::SHADER_READ},
                                              {decoded.get(), RenderTextureLayout::SHADER_READ},
                                              {target.get(), RenderTextureLayout::COLOR_WRITE},
                                              {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
            l.barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, toDraw, 4);
            l.setFramebuffer(framebuffer.get());
            const Color8& m = scene.memory;
            l.clearColor(0, {m.r / 255.0f, m.g / 255.0f, m.b / 255.0f, m.a / 255.0f});
            l.clearDepthStencil(true, false, 1.0f);
            l.setPipeline(pipe);
            l.setGraphicsPipelineLayout(layout_.get());
            l.setGraphicsPushConstants(0, &push);
            l.setGraphicsDescriptorSet(set0.get(), 0);
            l.setGraphicsDescriptorSet(set1.get(), 1);
            l.setGraphicsDescriptorSet(set2.get(), 2);
            l.setGraphicsDescriptorSet(set3.get(), 3);
            l.setVertexBuffers(0, views, 3, RO64::rasterInputSlots);
            const RenderViewport viewport{0, 0, float(Size), float(Size), 0, 1};
            const RenderRect scissor{0, 0, int32_t(Size), int32_t(Size)};
            l.setViewports(&viewport, 1);
            l.setScissors(&scissor, 1);
            l.drawInstanced(6, 1, 0, 0);
        });
        return readTexture(target.get(), Size, Size, RenderFormat::R8G8B8A8_UNORM);
    }

    bool textureSlots_ = true;
    bool memoryRead_ = false;
    std::unique_ptr<RenderPipelineLayout> layout_;
    std::unique_ptr<RenderShader> uberVertex_, uberPixel_;
    std::unique_ptr<RenderSampler> sampler_;
    spirv_specializer::Shader vertexBase_, pixelBase_;
};

// The reference's colour of pixel (x, y) of the full-target quad, which steps one texel per pixel.
std::optional<Color8> referenceAt(const Scene& scene, uint32_t x, uint32_t y) {
    raster_test::PixelIn in;
    in.x = int(x);
    in.y = int(y);
    in.s = float(x) + 0.5f;
    in.t = float(y) + 0.5f;
    in.cornerS = float(x);
    in.cornerT = float(y);
    in.shade = scene.shade;
    return raster_test::referencePixel(scene.state, in, scene.memory);
}

struct Tolerance {
    int color = 0;
    int alpha = 0;
};

Tolerance toleranceFor(const Scene& s) {
    const RO64::ShaderDescription& d = s.state.description;
    Tolerance t;
    const bool filtered = ((d.omH >> 12) & 3) != 0 && s.state.tileCount > 0;
    if (filtered) {
        t = {2, 2};
    }
    if (RO64::rasterFixedState(d).alphaBlend && !s.state.fiveBitMemoryBlend) {
        const bool dithered = ((d.omH >> 6) & 3) < 2;
        // The GPU mixes after the shader dithered the source; the console dithers the mix: up to two
        // quantisation steps apart.
        t.color = std::max(t.color, dithered ? 16 : 2);
    }
    return t;
}

// Noise is not modelled by the reference, and where the pixel shader cannot read memory a two-cycle blender
// that reads it in its first cycle is mixed by the GPU after the second: both are compared between the
// pipelines only.
bool referenceModels(const Scene& s) {
    const RO64::ShaderDescription& d = s.state.description;
    const bool firstCycleMemory =
        ((d.omH >> 20) & 3) == 1 && (((d.omL >> 30) & 3) == 1 || ((d.omL >> 22) & 3) == 1);
    return !raster_test::usesNoise(d) && (s.state.fiveBitMemoryBlend || !firstCycleMemory);
}

// Random descriptions are drawn in batches. Lavapipe compiles each new pipeline state of the uber shader for
// many seconds, so the suite runs one short batch; RASTER_PIXEL_BATCHES=20 RASTER_PIXEL_DESCRIPTIONS=10 runs
// two hundred descriptions with every depth and coverage switch by hand.
int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::max(1, std::atoi(v)) : fallback;
}
bool longRun() {
    return std::getenv("RASTER_PIXEL_BATCHES") != nullptr;
}
int descriptionsPerBatch() {
    return envInt("RASTER_PIXEL_DESCRIPTIONS", 4);
}

class RasterPixelBatch : public RasterPixels, public testing::WithParamInterface<int> {};

TEST_P(RasterPixelBatch, UberAndSpecialisedAgreeAndMatchTheReference) {
    std::mt19937 rng(7000 + GetParam());
    int compared = 0;
    for (int k = 0; k < descriptionsPerBatch(); ++k) {
        Scene scene = randomScene(rng);
        scene.state.fiveBitMemoryBlend = memoryRead_;
        // The short run spends its few draws on descriptions the reference can judge too.
        while (!longRun() && !referenceModels(scene)) {
            scene = randomScene(rng);
            scene.state.fiveBitMemoryBlend = memoryRead_;
        }
        RO64::ShaderDescription& d = scene.state.description;
        SCOPED_TRACE(d.writeRenderParams());
        if (!longRun()) {
            // One set of fixed-function switches: lavapipe compiles the large uber shader once per set.
            scene.state.description.omL &= ~((1u << 4) | (1u << 5) | (1u << 8));
        }
        auto uber = pipeline(d, true);
        auto specialised = pipeline(d, false);
        std::vector<uint8_t> uberImage = draw(scene, uber.get());
        std::vector<uint8_t> specialisedImage = draw(scene, specialised.get());
        EXPECT_EQ(uberImage, specialisedImage);
        if (!referenceModels(scene)) {
            continue;
        }
        ++compared;
        Tolerance tolerance = toleranceFor(scene);
        int failures = 0;
        for (uint32_t y = 0; y < Size && failures < 3; ++y) {
            for (uint32_t x = 0; x < Size && failures < 3; ++x) {
                const std::optional<Color8> expected = referenceAt(scene, x, y);
                Color8 want = expected.value_or(scene.memory);
                if (expected && ((d.omL >> 8) & 1) != 0) {
                    want.a = std::min(255, want.a + scene.memory.a);
                }
                Rgba got = pixelAt(uberImage, Size, x, y);
                bool close = std::abs(got.r - want.r) <= tolerance.color &&
                             std::abs(got.g - want.g) <= tolerance.color &&
                             std::abs(got.b - want.b) <= tolerance.color &&
                             std::abs(got.a - want.a) <= tolerance.alpha;
                if (!close) {
                    ++failures;
                    ADD_FAILURE() << "pixel " << x << "," << y << " got " << int(got.r) << " " << int(got.g)
                                  << " " << int(got.b) << " " << int(got.a) << " want " << want.r << " "
                                  << want.g << " " << want.b << " " << want.a
                                  << (expected ? "" : " (rejected)");
                }
            }
        }
    }
    EXPECT_GT(compared, 0);
}

// A second specializer as the oracle: spirv-opt given the same constant values, then its own folding and
// dead-code passes, draws exactly what the specializer's module draws.
TEST_F(RasterPixels, SpirvOptWithTheSameConstantsDrawsTheSameImages) {
    std::mt19937 rng(4242);
    for (int k = 0; k < 3; ++k) {
        Scene scene = randomScene(rng);
        const RO64::ShaderDescription& d = scene.state.description;
        SCOPED_TRACE(d.writeRenderParams());
        auto specialised = pipeline(d, false);
        auto optimised = spirvOptPipeline(d);
        ASSERT_NE(optimised, nullptr);
        EXPECT_EQ(draw(scene, specialised.get()), draw(scene, optimised.get()));
    }
}

// Decoded textures larger than the tile (tile copies drawn above scale 1, replacements): the console's
// wrap, mirror and clamp apply per native texel, and inside one the larger texture's own texels show. A
// copy-mode rectangle shows texel 0 unchanged; the tile spans 4 x 4 native texels, two pixels each.
TEST_F(RasterPixels, LargerTexturesAreAddressedPerNativeTexelAndShowTheirDetail) {
    struct Case {
        const char* what;
        uint32_t scale;
        int cm;   // both axes: 0 wrap, 1 mirror, 2 clamp
        int mask; // bits
    };
    const Case cases[] = {
        {"native texture, wrapped", 1, 0, 2},  {"twice as large, wrapped", 2, 0, 2},
        {"twice as large, mirrored", 2, 1, 2}, {"four times as large, mirrored", 4, 1, 1},
        {"twice as large, clamped", 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.state.description.omH = 2u << 20; // copy cycle, point sampling
        scene.state.description.flags = RO64::RenderFlag::UsesTexture0;
        scene.state.tileCount = 1;
        raster_test::ReferenceTile& tile = scene.state.tiles[0];
        tile.shift[0] = tile.shift[1] = 1; // half a texel per pixel
        tile.lr[0] = tile.lr[1] = 3;
        tile.mask[0] = tile.mask[1] = c.mask;
        tile.cm[0] = tile.cm[1] = c.cm;
        DecodedTexture texture;
        texture.width = texture.height = 4 * c.scale;
        texture.scale = float(c.scale);
        for (uint32_t y = 0; y < texture.height; ++y) {
            for (uint32_t x = 0; x < texture.width; ++x) {
                texture.rgba.insert(texture.rgba.end(),
                                    {uint8_t(x * 16 + 1), uint8_t(y * 16 + 2), 0x5A, 0xFF});
            }
        }
        // The texture's texel for a pixel, worked out per axis as the console addresses the native texel.
        auto texelAxis = [&](uint32_t pixel) {
            const float st = (float(pixel) + 0.5f) * 0.5f * float(c.scale); // in the texture's texels
            const int h = int(std::floor(st));
            const int native = h / int(c.scale);
            int inside = h - native * int(c.scale);
            int n = native;
            if (c.cm == 2 || c.mask == 0) {
                n = std::clamp(n, 0, tile.lr[0]);
                inside = native > tile.lr[0] ? int(c.scale) - 1 : inside;
            }
            if (c.mask != 0) {
                const int period = 1 << c.mask;
                const bool mirrored = (c.cm & 1) != 0 && (n & period) != 0;
                n &= period - 1;
                if (mirrored) {
                    n = period - 1 - n;
                    inside = int(c.scale) - 1 - inside;
                }
            }
            return uint32_t(n * int(c.scale) + inside);
        };
        auto pipe = pipeline(scene.state.description, false);
        const std::vector<uint8_t> image = draw(scene, pipe.get(), &texture);
        int failures = 0;
        for (uint32_t y = 0; y < Size && failures < 3; ++y) {
            for (uint32_t x = 0; x < Size && failures < 3; ++x) {
                const uint32_t tx = texelAxis(x), ty = texelAxis(y);
                const Rgba got = pixelAt(image, Size, x, y);
                const Rgba want{uint8_t(tx * 16 + 1), uint8_t(ty * 16 + 2), 0x5A, 0xFF};
                if (!(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)) {
                    ++failures;
                    ADD_FAILURE() << "pixel " << x << "," << y << ": got texel " << (got.r - 1) / 16 << ","
                                  << (got.g - 2) / 16 << ", want " << tx << "," << ty;
                }
            }
        }
    }
}

// A filtered draw blends three texels of the square its sample lies in, or all four with flag bit 4 (the
// player's three-point filtering off): each matches its reference, and the two differ.
TEST_F(RasterPixels, LinearFilteringReplacesTheThreePointFilter) {
    Scene scene;
    RO64::ShaderDescription& d = scene.state.description;
    d.ccL = 0xFFFFFF; // (0 - 0) x 0 + texel 0, colour and alpha, both cycles
    d.ccH = 0xFFFCF279;
    d.omH = (2u << 12) | (3u << 6) | (3u << 4); // one cycle, bilinear, no dither
    scene.state.tileCount = 1;
    raster_test::ReferenceTile& tile = scene.state.tiles[0];
    tile.fmt = 4; // 8-bit intensity
    tile.siz = 1;
    tile.stride = 8;
    // A quarter texel per pixel: most pixel corners, where the filter samples, lie between texel centres.
    tile.shift[0] = tile.shift[1] = 2;
    tile.lr[0] = tile.lr[1] = 7;
    tile.mask[0] = tile.mask[1] = 3;
    std::mt19937 rng(99);
    for (uint8_t& b : scene.state.tmem) {
        b = uint8_t(rng());
    }
    std::vector<uint8_t> images[2];
    for (int linear = 0; linear < 2; ++linear) {
        SCOPED_TRACE(linear ? "linear" : "three-point");
        d.flags = RO64::RenderFlag::UsesTexture0 | RO64::RenderFlag::RawTMEM |
                  RO64::RenderFlag::SmoothShading | (linear ? RO64::RenderFlag::LinearFiltering : 0u);
        auto pipe = pipeline(d, false);
        images[linear] = draw(scene, pipe.get());
        int failures = 0;
        for (uint32_t y = 0; y < Size && failures < 3; ++y) {
            for (uint32_t x = 0; x < Size && failures < 3; ++x) {
                const Color8 want = referenceAt(scene, x, y).value();
                const Rgba got = pixelAt(images[linear], Size, x, y);
                if (std::abs(got.r - want.r) > 2 || std::abs(got.a - want.a) > 2) {
                    ++failures;
                    ADD_FAILURE() << "pixel " << x << "," << y << " got " << int(got.r) << " " << int(got.a)
                                  << " want " << want.r << " " << want.a;
                }
            }
        }
    }
    int differing = 0;
    for (size_t i = 0; i < images[0].size(); i += 4) {
        differing += std::abs(int(images[0][i]) - int(images[1][i])) > 2;
    }
    EXPECT_GT(differing, int(images[0].size() / 4 / 4));
}

// The console programs' texture filter mode (texel 0 filtered, texel 1 converted, convert-one off) gives
// the one-cycle combiner texel 0's colour squared, eight bits by eight and rounded, and its alpha as it is:
// an opaque IA16 texel of intensity 240 shows 225 there, as the console's pictures of its palette
// triangles do, 240 under the usual filter mode. The programs' alpha is the texel's times the LOD
// fraction, full in one-cycle mode, which the combiner reads as 255 / 256: 254. Each mode against its
// literal colour and the reference.
TEST_F(RasterPixels, TheFilterModeOfTexelZeroAloneSquaresItsColourInOneCycleMode) {
    struct Case {
        const char* name;
        uint32_t filterBits; // other mode high bits 9-11: convert-one, bi-lerp 1, bi-lerp 0
        uint32_t cycle;
        Color8 want;
    };
    const Case cases[] = {
        {"texel 0 filtered, texel 1 converted", 4, 0, {225, 225, 225, 254}},
        {"both filtered", 6, 0, {240, 240, 240, 254}},
        {"texel 0 filtered, texel 1 converted from it", 5, 0, {240, 240, 240, 254}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        RO64::ShaderDescription& d = scene.state.description;
        // The programs' combine: (one - zero) x texel 0 + zero, alpha texel 0 x LOD fraction (full here).
        d.ccL = 0x0000c1;
        d.ccH = 0x0f2001ff;
        d.omH = (c.cycle << 20) | (c.filterBits << 9) | (3u << 6) | (3u << 4); // point-sampled, no dither
        d.flags = RO64::RenderFlag::UsesTexture0 | RO64::RenderFlag::RawTMEM;
        scene.state.tileCount = 1;
        raster_test::ReferenceTile& tile = scene.state.tiles[0];
        tile.fmt = 3; // IA16
        tile.siz = 2;
        tile.stride = 8;
        tile.lr[0] = tile.lr[1] = 3;
        tile.mask[0] = tile.mask[1] = 2;
        for (size_t i = 0; i < scene.state.tmem.size(); i += 2) {
            scene.state.tmem[i] = 0xF0;
            scene.state.tmem[i + 1] = 0xFF;
        }
        auto pipe = pipeline(d, false);
        const std::vector<uint8_t> image = draw(scene, pipe.get());
        EXPECT_EQ(referenceAt(scene, 1, 1).value(), c.want);
        const Rgba got = pixelAt(image, Size, 1, 1);
        EXPECT_EQ(int(got.r), c.want.r);
        EXPECT_EQ(int(got.b), c.want.b);
        EXPECT_EQ(int(got.a), c.want.a);
    }
}

// Over memory the console weighs with five-bit alphas (B one step more), reads a 16-bit image's memory
// colour as its five bits, and dithers the blended colour: opaque white over black is 255 x 31 / 32 = 247
// before dithering, which the magic square rounds up to 255 except where its value is 7. A GPU blend after a
// dithered source gives 255 everywhere.
TEST_F(RasterPixels, BlendsOverMemoryThenDithersTheMix) {
    if (!memoryRead_) {
        GTEST_SKIP() << "the pixel shaders cannot read the colour target on this device";
    }
    struct Case {
        const char* name;
        Color8 pixel, memory;
        uint32_t blender; // cycle-0 selectors of the other modes' low word
        int blended;      // the blender's grey before dithering
    };
    const Case cases[] = {
        // P x A + M x (1 - A): (255 x 31 + 0 x 1) / 32.
        {"opaque white over black", {255, 255, 255, 255}, {0, 0, 0, 255}, 1u << 22, 247},
        // A = 128 over a 16-bit image's grey of five bits 6 (49), which the blender reads as 48:
        // (200 x 16 + 48 x 16) / 32.
        {"half white over grey", {200, 200, 200, 128}, {49, 49, 49, 255}, 1u << 22, 124},
        // Memory as P weighed by the pixel's alpha, the pixel as M by one: (40 x 16 + 200 x 32) / 48.
        {"memory as P, the pixel weighed by one",
         {200, 200, 200, 128},
         {41, 41, 41, 255},
         (1u << 30) | (2u << 18),
         146},
        // A transparent pixel leaves memory as it was: 231 (five bits 28) is read as 224, whose three
        // bits below are zero, so no pixel of the square steps up to 239.
        {"a transparent pixel over memory", {200, 200, 200, 0}, {231, 231, 231, 255}, 1u << 22, 224},
    };
    static const int magic[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        RO64::ShaderDescription& d = scene.state.description;
        // (0 - 0) x 0 + primitive, for colour and alpha.
        d.ccL = 15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u;
        d.ccH = 15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 3u << 15 | 7u << 12 | 3u << 9 | 3u << 6 |
                7u << 3 | 3u;
        d.omL = c.blender | (1u << 14); // force blend
        d.omH = 3u << 4;                // one cycle, magic-square colour dither, no alpha dither
        scene.state.prim = c.pixel;
        scene.state.fiveBitMemoryBlend = true;
        scene.memory = c.memory;
        for (bool uber : {true, false}) {
            SCOPED_TRACE(uber ? "uber" : "specialised");
            auto pipe = pipeline(d, uber);
            const std::vector<uint8_t> image = draw(scene, pipe.get());
            for (uint32_t y = 0; y < 4; ++y) {
                for (uint32_t x = 0; x < 4; ++x) {
                    // Up one five-bit step when the three bits below exceed the square's value.
                    const int q =
                        std::min((c.blended >> 3) + ((c.blended & 7) > magic[y * 4 + x] ? 1 : 0), 31);
                    const int want = (q << 3) | (q >> 2);
                    EXPECT_EQ(int(pixelAt(image, Size, x, y).b), want) << "at " << x << "," << y;
                    EXPECT_EQ(referenceAt(scene, x, y).value().b, want) << "reference at " << x << "," << y;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Random, RasterPixelBatch, testing::Range(0, envInt("RASTER_PIXEL_BATCHES", 1)));

} // namespace
