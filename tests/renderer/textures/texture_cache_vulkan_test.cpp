// The upload thread on lavapipe with validation on: the TMEM bytes and the decoded pixels of each load,
// read back from the slot table's textures, equal the load's bytes and the CPU decoder's pixels, both
// when a decode program runs on the GPU and when the cache decodes on the CPU.
#include <gtest/gtest.h>

#include <random>

#include "renderer/textures/texture_cache.h"
#include "rhi/vulkan_test_support.h"
#include "shaders/texture_decode_stub_comp.h"

namespace RO64::test {
namespace {

using rhi::test::VulkanTest;

class TextureCacheVulkanTest : public VulkanTest {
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

} // namespace
} // namespace RO64::test
