// The upload thread on lavapipe with validation on: the TMEM bytes and the decoded pixels of each load,
// read back from the slot table's textures, equal the load's bytes and the CPU decoder's pixels, both
// when a decode program runs on the GPU and when the cache decodes on the CPU.
#include <gtest/gtest.h>

#include <random>

#include "renderer/formats/dds.h"
#include "renderer/packs/pack_test_support.h"
#include "renderer/textures/texture_cache.h"
#include "renderer/textures/texture_loader.h"
#include "rhi/vulkan_test_support.h"
#include "shaders/texture_decode_stub_comp.h"

namespace RO64::test {
namespace {

using rhi::test::VulkanTest;

class TextureCacheVulkanTest : public VulkanTest {
public:
    void runCommands(const std::function<void(rhi::RenderCommandList&)>& record) { VulkanTest::run(record); }

protected:
    void SetUp() override {
        VulkanTest::SetUp();
        const rhi::RenderPushConstantRange push{0, 0, 0, sizeof(TextureDecodeConstants),
                                                rhi::RenderShaderStageFlags::COMPUTE};
        rhi::RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &push;
        layoutDesc.pushConstantRangesCount = 1;
        layoutDesc.descriptorSetDescs = &TextureDecodeDescriptorSet::description();
        layoutDesc.descriptorSetDescsCount = 1;
        layout = device->createPipelineLayout(layoutDesc);
        shaderCode = shader(spv_texture_decode_stub_comp, sizeof(spv_texture_decode_stub_comp));
        pipeline = device->createComputePipeline({layout.get(), shaderCode.get()});
        direct = std::make_unique<RenderWorker>(device, "Texture Direct", rhi::RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(device, "Texture Copy", rhi::RenderCommandListType::COPY);
    }

    void TearDown() override {
        copy.reset();
        direct.reset();
        pipeline.reset();
        shaderCode.reset();
        layout.reset();
        VulkanTest::TearDown();
    }

    std::unique_ptr<rhi::RenderPipelineLayout> layout;
    std::unique_ptr<rhi::RenderShader> shaderCode;
    std::unique_ptr<rhi::RenderPipeline> pipeline;
    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
};

TEST_F(TextureCacheVulkanTest, ReadBackEqualsTheBytesAndTheCpuDecoder) {
    struct Case {
        const char* name;
        uint8_t fmt, siz;
        uint16_t tmemWords, lineWords;
        int32_t width, height;
    };
    // The decode program of the tests knows 16-bit colour and 8-bit intensity.
    const Case cases[] = {
        {"rgba16 8x4", 0, 2, 0, 2, 8, 4},
        {"rgba16 13x7 at word 40", 0, 2, 40, 4, 13, 7},
        {"i8 16x8", 4, 1, 0, 2, 16, 8},
        {"i8 5x3 wrapping past the end", 4, 1, 508, 1, 5, 3},
    };
    for (bool onGpu : {true, false}) {
        TextureCache cache(direct.get(), copy.get(), 1,
                           onGpu ? TextureDecodeProgram{layout.get(), pipeline.get()}
                                 : TextureDecodeProgram{});
        std::mt19937 random(7);
        std::vector<std::vector<uint8_t>> tmems;
        for (size_t i = 0; i < std::size(cases); i++) {
            std::vector<uint8_t> tmem(kTmemSize);
            for (uint8_t& b : tmem) {
                b = uint8_t(random());
            }
            TileDescriptor tile;
            tile.fmt = cases[i].fmt;
            tile.siz = cases[i].siz;
            tile.tmem = cases[i].tmemWords;
            tile.line = cases[i].lineWords;
            cache.queueTmemUpload(i + 1, 0, tmem.data(), int32_t(tmem.size()), cases[i].width,
                                  cases[i].height, 0, tile, true);
            tmems.push_back(std::move(tmem));
        }
        cache.waitForUploads();
        for (size_t i = 0; i < std::size(cases); i++) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.name) + (onGpu ? " on the GPU" : " on the CPU"));
            TextureUse use;
            ASSERT_TRUE(cache.getTextureIndex(i + 1, 0, use));
            const Texture* texture = cache.getTexture(use.slot);
            EXPECT_EQ(readTexture(texture->tmemTexture.get(), kTmemSize, 1, rhi::RenderFormat::R8_UINT),
                      tmems[i]);
            std::vector<uint8_t> expected(size_t(c.width) * c.height * 4);
            decodeTextureMemory(
                tmems[i].data(), kTmemSize,
                TextureDecodeConstants::of(uint32_t(c.width), uint32_t(c.height), 0, texture->tile),
                expected.data());
            EXPECT_EQ(readTexture(texture->texture.get(), uint32_t(c.width), uint32_t(c.height),
                                  rhi::RenderFormat::R8G8B8A8_UNORM),
                      expected);
        }
    }
}

// Level `level` of a texture read back with rows `rowBytes` apart (one row of blocks for BC formats).
std::vector<uint8_t> readLevel(TextureCacheVulkanTest& test, rhi::RenderDevice* device,
                               rhi::RenderTexture* texture, rhi::RenderFormat format, uint32_t level,
                               uint32_t width, uint32_t height, uint32_t rows, uint32_t rowBytes) {
    const uint32_t pitch = (rowBytes + 255) / 256 * 256;
    const uint32_t block = rhi::RenderFormatIsBlockCompressed(format) ? 4 : 1;
    auto readback = device->createBuffer(
        rhi::RenderBufferDesc::Make(uint64_t(pitch) * rows, rhi::RenderHeapType::READBACK));
    test.runCommands([&](rhi::RenderCommandList& l) {
        const rhi::RenderTextureBarrier barrier{texture, rhi::RenderTextureLayout::COPY_SOURCE};
        l.barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
        l.copyTextureRegion(
            rhi::RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1,
                                                            pitch / rhi::RenderFormatSize(format) * block),
            rhi::RenderTextureCopyLocation::Subresource(texture, level));
        const rhi::RenderBufferBarrier bufferBarrier{readback.get(), rhi::RenderBufferAccess::READ};
        l.barriers(rhi::RenderBarrierStages::COPY, &bufferBarrier, 1, nullptr, 0);
    });
    std::vector<uint8_t> bytes;
    const auto* mapped = static_cast<const uint8_t*>(readback->map());
    for (uint32_t row = 0; row < rows; row++) {
        bytes.insert(bytes.end(), mapped + uint64_t(row) * pitch, mapped + uint64_t(row) * pitch + rowBytes);
    }
    readback->unmap();
    return bytes;
}

TEST_F(TextureCacheVulkanTest, EachLoadedDdsLevelReadsBackAsTheFilesBytes) {
    struct Case {
        const char* options;
        uint32_t width, height, firstMip;
    };
    // Uncompressed rows of 400 bytes go one by one to 512-byte staging rows; BC1 rows are whole blocks.
    const Case cases[] = {
        {"-define dds:compression=none -define dds:mipmaps=3", 100, 60, 0},
        {"-define dds:compression=dxt1", 64, 32, 1},
        {"-define dds:compression=dxt5 -define dds:mipmaps=4", 32, 32, 2},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::filesystem::path file = scratch / "image.dds";
        RO64::test::run("/usr/bin/convert-im6.q16 -size " + std::to_string(c.width) + "x" +
                        std::to_string(c.height) + " plasma:fractal -seed 3 -alpha set " + c.options + " " +
                        quoted(file));
        const std::string bytes = readFile(file);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        DdsImage image;
        std::string error;
        ASSERT_TRUE(readDdsHeader(data, bytes.size(), image, error)) << error;

        std::unique_ptr<rhi::RenderBuffer> staging;
        std::unique_ptr<Texture> texture;
        runCommands([&](rhi::RenderCommandList& l) {
            texture = createTextureFromFile(device, &l, data, bytes.size(), staging, c.firstMip);
        });
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->firstMip, c.firstMip);
        ASSERT_EQ(texture->mipmaps, image.levels.size() - c.firstMip);
        for (uint32_t j = 0; j < texture->mipmaps; j++) {
            SCOPED_TRACE(j);
            const DdsLevel& level = image.levels[c.firstMip + j];
            std::vector<uint8_t> expected(data + level.offset, data + level.offset + level.size);
            EXPECT_EQ(readLevel(*this, device, texture->texture.get(), image.format, j,
                                std::max(1u, texture->width >> j), std::max(1u, texture->height >> j),
                                level.rows, level.rowBytes),
                      expected);
        }
    }
}

} // namespace
} // namespace RO64::test
