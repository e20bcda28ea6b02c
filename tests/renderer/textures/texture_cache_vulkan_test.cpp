// The upload thread on lavapipe with validation on: the TMEM bytes and the decoded pixels of each load,
// read back from the slot table's textures, equal the load's bytes and the CPU decoder's pixels, both
// when the built-in set's decode program runs on the GPU (over every format, size and palette mode) and
// when the cache decodes on the CPU. Replacement files: each
// DDS level reads back as the file's blocks, and block-compressed textures, as the sampler decodes them,
// match ImageMagick's decode, or for the formats it cannot read (BC4, BC5, BC7) block decoders of the
// test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "renderer/formats/dds.h"
#include "renderer/packs/pack_test_support.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "renderer/textures/bc7_block_decoder.h"
#include "renderer/textures/dds_test_file.h"
#include "renderer/textures/texture_cache.h"
#include "renderer/textures/texture_loader.h"
#include "rhi/vulkan_test_support.h"
#include "shaders/sample_level_comp.h"
#include "tree_paths.h"

namespace RO64::test {
namespace {

using rhi::test::VulkanTest;

class TextureCacheVulkanTest : public VulkanTest {
public:
    void runCommands(const std::function<void(rhi::RenderCommandList&)>& record) { VulkanTest::run(record); }

    // Level `level` of `texture` (left in the copy-destination layout by its load), `width` x `height`
    // texels as the sampler reads them, in RGBA8.
    std::vector<uint8_t> sampleLevel(rhi::RenderTexture* texture, uint32_t level, uint32_t width,
                                     uint32_t height) {
        auto sampled = device->createTexture(rhi::RenderTextureDesc::Texture2D(
            width, height, 1, rhi::RenderFormat::R8G8B8A8_UNORM,
            rhi::RenderTextureFlags::STORAGE | rhi::RenderTextureFlags::UNORDERED_ACCESS));
        TextureDecodeDescriptorSet set(device);
        set.set->setTexture(TextureDecodeDescriptorSet::kTmemRange, texture,
                            rhi::RenderTextureLayout::SHADER_READ);
        set.set->setTexture(TextureDecodeDescriptorSet::kOutputRange, sampled.get(),
                            rhi::RenderTextureLayout::GENERAL);
        TextureDecodeConstants constants;
        constants.width = width;
        constants.height = height;
        constants.fmt = level; // the third constant is the level for this program
        run([&](rhi::RenderCommandList& l) {
            const rhi::RenderTextureBarrier before[] = {{texture, rhi::RenderTextureLayout::SHADER_READ},
                                                        {sampled.get(), rhi::RenderTextureLayout::GENERAL}};
            l.barriers(rhi::RenderBarrierStages::COMPUTE, nullptr, 0, before, 2);
            l.setPipeline(samplePipeline.get());
            l.setComputePipelineLayout(layout.get());
            l.setComputePushConstants(0, &constants);
            l.setComputeDescriptorSet(set.set.get(), 0);
            l.dispatch((width + 7) / 8, (height + 7) / 8, 1);
        });
        return readTexture(sampled.get(), width, height, rhi::RenderFormat::R8G8B8A8_UNORM);
    }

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
        builtins = std::make_unique<BuiltinShaderSet>(false);
        ASSERT_TRUE(builtins->setup(device, rhi::RenderFormat::B8G8R8A8_UNORM));
        sampleCode = shader(spv_sample_level_comp, sizeof(spv_sample_level_comp));
        samplePipeline = device->createComputePipeline({layout.get(), sampleCode.get()});
        direct = std::make_unique<RenderWorker>(device, "Texture Direct", rhi::RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(device, "Texture Copy", rhi::RenderCommandListType::COPY);
    }

    void TearDown() override {
        copy.reset();
        direct.reset();
        samplePipeline.reset();
        sampleCode.reset();
        builtins.reset();
        layout.reset();
        VulkanTest::TearDown();
    }

    std::unique_ptr<rhi::RenderPipelineLayout> layout; // the sample program's
    std::unique_ptr<BuiltinShaderSet> builtins;        // its TextureDecode is the cache's program
    std::unique_ptr<rhi::RenderShader> sampleCode;
    std::unique_ptr<rhi::RenderPipeline> samplePipeline; // level `level` of a texture into RGBA8
    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
};

TEST_F(TextureCacheVulkanTest, ReadBackEqualsTheBytesAndTheCpuDecoder) {
    struct Case {
        uint8_t fmt, siz;
        uint32_t tlut;
        uint8_t palette;
        uint16_t tmemWords, lineWords;
        int32_t width, height;
    };
    // Every format code (and one past them) at every size, without a palette and with each palette mode
    // (an unknown one too); odd sizes, starts that wrap past the half or the whole of TMEM, and a zero
    // row stride. Random TMEM bytes.
    std::vector<Case> cases;
    struct Shape {
        uint8_t palette;
        uint16_t tmemWords, lineWords;
        int32_t width, height;
    };
    const Shape shapes[] = {{0, 0, 2, 8, 4}, {5, 40, 4, 13, 7}, {15, 500, 3, 9, 5}, {2, 250, 0, 6, 3}};
    for (uint8_t fmt = 0; fmt <= 5; fmt++) {
        for (uint8_t siz = 0; siz <= 3; siz++) {
            for (uint32_t tlut : {0u, 0x8000u, 0xC000u, 0x4000u}) {
                for (const Shape& shape : shapes) {
                    cases.push_back({fmt, siz, tlut, shape.palette, shape.tmemWords, shape.lineWords,
                                     shape.width, shape.height});
                }
            }
        }
    }
    for (bool onGpu : {true, false}) {
        TextureCache cache(direct.get(), copy.get(), 1,
                           onGpu ? TextureDecodeProgram::of(*builtins) : TextureDecodeProgram{});
        ASSERT_TRUE(!onGpu || TextureDecodeProgram::of(*builtins).available());
        std::mt19937 random(7);
        std::vector<std::vector<uint8_t>> tmems;
        for (size_t i = 0; i < cases.size(); i++) {
            std::vector<uint8_t> tmem(kTmemSize);
            for (uint8_t& b : tmem) {
                b = uint8_t(random());
            }
            TileDescriptor tile;
            tile.fmt = cases[i].fmt;
            tile.siz = cases[i].siz;
            tile.tmem = cases[i].tmemWords;
            tile.line = cases[i].lineWords;
            tile.palette = cases[i].palette;
            cache.queueTmemUpload(i + 1, 0, tmem.data(), int32_t(tmem.size()), cases[i].width,
                                  cases[i].height, cases[i].tlut, tile, true);
            tmems.push_back(std::move(tmem));
        }
        cache.waitForUploads();
        for (size_t i = 0; i < cases.size(); i++) {
            const Case& c = cases[i];
            SCOPED_TRACE(testing::Message()
                         << "fmt " << int(c.fmt) << " siz " << int(c.siz) << " tlut " << std::hex << c.tlut
                         << std::dec << " palette " << int(c.palette) << " at word " << c.tmemWords << ", "
                         << c.width << "x" << c.height << (onGpu ? " on the GPU" : " on the CPU"));
            TextureUse use;
            ASSERT_TRUE(cache.getTextureIndex(i + 1, 0, use));
            const Texture* texture = cache.getTexture(use.slot);
            EXPECT_EQ(readTexture(texture->tmemTexture.get(), kTmemSize, 1, rhi::RenderFormat::R8_UINT),
                      tmems[i]);
            std::vector<uint8_t> expected(size_t(c.width) * c.height * 4);
            decodeTextureMemory(
                tmems[i].data(), kTmemSize,
                TextureDecodeConstants::of(uint32_t(c.width), uint32_t(c.height), c.tlut, texture->tile),
                expected.data());
            EXPECT_EQ(readTexture(texture->texture.get(), uint32_t(c.width), uint32_t(c.height),
                                  rhi::RenderFormat::R8G8B8A8_UNORM),
                      expected);
        }
    }
}

// A load shorter than TMEM reads zeros past its end on the GPU as the CPU decoder does.
TEST_F(TextureCacheVulkanTest, AShortLoadDecodesZerosPastItsEnd) {
    TextureCache cache(direct.get(), copy.get(), 1, TextureDecodeProgram::of(*builtins));
    const std::vector<uint8_t> bytes = {0xF8, 0x01, 0x07, 0xC1, 0xFF, 0xFF};
    TileDescriptor tile;
    tile.siz = 2;
    tile.line = 1;
    cache.queueTmemUpload(1, 0, bytes.data(), int32_t(bytes.size()), 6, 2, 0, tile, true);
    cache.waitForUploads();
    TextureUse use;
    ASSERT_TRUE(cache.getTextureIndex(1, 0, use));
    std::vector<uint8_t> expected(6 * 2 * 4);
    decodeTextureMemory(bytes.data(), uint32_t(bytes.size()), TextureDecodeConstants::of(6, 2, 0, tile),
                        expected.data());
    EXPECT_EQ(readTexture(cache.getTexture(use.slot)->texture.get(), 6, 2, rhi::RenderFormat::R8G8B8A8_UNORM),
              expected);
    EXPECT_EQ((std::vector<uint8_t>(expected.begin(), expected.begin() + 8)),
              (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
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
    // The largest file comes first, so the others reuse its staging buffer.
    const Case cases[] = {
        {"-define dds:compression=none -define dds:mipmaps=3", 100, 60, 0},
        {"-define dds:compression=dxt1", 64, 32, 1},
        {"-define dds:compression=dxt5 -define dds:mipmaps=4", 32, 32, 2},
    };
    ScratchFolder scratch;
    StagingBuffer staging; // reused from file to file, as a stream worker does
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

// The published BC4 block: two 8-bit endpoints, then sixteen 3-bit indices, texel 0 in the lowest bits.
// Six interpolated values between them when the first is larger, else four and then 0 and 255.
void decodeBc4Block(const uint8_t* block, uint8_t values[16]) {
    const int a = block[0], b = block[1];
    int palette[8] = {a, b};
    for (int i = 1; i < 7; i++) {
        palette[i + 1] = a > b ? ((7 - i) * a + i * b + 3) / 7 : i < 5 ? ((5 - i) * a + i * b + 2) / 5 : 0;
    }
    if (a <= b) {
        palette[6] = 0;
        palette[7] = 255;
    }
    uint64_t indices = 0;
    for (int i = 0; i < 6; i++) {
        indices |= uint64_t(block[2 + i]) << (8 * i);
    }
    for (int texel = 0; texel < 16; texel++) {
        values[texel] = uint8_t(palette[(indices >> (3 * texel)) & 7]);
    }
}

// A level of BC4 (one channel: red) or BC5 (two: red, then green) blocks as RGBA8, `width` x `height`.
std::vector<uint8_t> decodeBc45(const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t channels) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    const uint32_t blocksWide = (width + 3) / 4;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t* block = blocks + (size_t(y / 4) * blocksWide + x / 4) * 8 * channels;
            uint8_t* pixel = pixels.data() + (size_t(y) * width + x) * 4;
            pixel[1] = pixel[2] = 0;
            pixel[3] = 255;
            for (uint32_t c = 0; c < channels; c++) {
                uint8_t values[16];
                decodeBc4Block(block + 8 * c, values);
                pixel[c] = values[(y % 4) * 4 + x % 4];
            }
        }
    }
    return pixels;
}

// Texels whose channels differ from the reference's by more than 4, reported by position.
void expectWithin4(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected, uint32_t width) {
    ASSERT_EQ(actual.size(), expected.size());
    int mismatches = 0;
    for (size_t i = 0; i < actual.size(); i++) {
        if (std::abs(int(actual[i]) - int(expected[i])) > 4 && mismatches++ < 8) {
            ADD_FAILURE() << "texel (" << i / 4 % width << ", " << i / 4 / width << ") channel " << i % 4
                          << ": " << int(actual[i]) << ", reference " << int(expected[i]);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(TextureCacheVulkanTest, SampledBlockCompressedTexturesMatchAReferenceDecode) {
    ScratchFolder scratch;
    const std::filesystem::path file = scratch / "image.dds";
    // BC1 and BC3 made and decoded by ImageMagick, one size not a whole number of blocks.
    struct MagickCase {
        const char* compression;
        uint32_t width, height;
    };
    for (const MagickCase& c : {MagickCase{"dxt1", 64, 32}, MagickCase{"dxt5", 30, 18}}) {
        SCOPED_TRACE(c.compression);
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        RO64::test::run("/usr/bin/convert-im6.q16 -size " + size +
                        " plasma:fractal -seed 5 -alpha set -channel A -fx "
                        "'(i+j)/(w+h)' +channel -define dds:mipmaps=0 -define dds:compression=" +
                        c.compression + " " + quoted(file));
        const std::string expected = output("/usr/bin/convert-im6.q16 " + quoted(file) + " -depth 8 rgba:-");
        ASSERT_EQ(expected.size(), size_t(c.width) * c.height * 4);
        const std::string bytes = readFile(file);
        StagingBuffer staging;
        std::unique_ptr<Texture> texture;
        runCommands([&](rhi::RenderCommandList& l) {
            texture = createTextureFromFile(device, &l, reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size(), staging, 0);
        });
        ASSERT_NE(texture, nullptr);
        expectWithin4(sampleLevel(texture->texture.get(), 0, c.width, c.height),
                      std::vector<uint8_t>(expected.begin(), expected.end()), c.width);
    }

    // BC4 and BC5, which ImageMagick does not read: arbitrary blocks in two levels, loaded from level 0
    // and from level 1, against the block decoder above.
    struct BlockCase {
        uint32_t dxgi, channels, firstMip;
    };
    for (const BlockCase& c : {BlockCase{80, 1, 0}, BlockCase{83, 2, 0}, BlockCase{83, 2, 1}}) {
        SCOPED_TRACE("DXGI format " + std::to_string(c.dxgi) + " from level " + std::to_string(c.firstMip));
        RO64::test::run(
            "python3 " +
            quoted(std::filesystem::path(VELTO_SOURCE_DIR) / "tests/renderer/formats/make_dds.py") + " " +
            quoted(file) + " 24 16 2 " + std::to_string(c.dxgi));
        const std::string bytes = readFile(file);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        DdsImage image;
        std::string error;
        ASSERT_TRUE(readDdsHeader(data, bytes.size(), image, error)) << error;
        StagingBuffer staging;
        std::unique_ptr<Texture> texture;
        runCommands([&](rhi::RenderCommandList& l) {
            texture = createTextureFromFile(device, &l, data, bytes.size(), staging, c.firstMip);
        });
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->firstMip, c.firstMip);
        for (uint32_t j = 0; j < texture->mipmaps; j++) {
            SCOPED_TRACE("level " + std::to_string(j));
            const uint32_t width = texture->width >> j, height = texture->height >> j;
            expectWithin4(sampleLevel(texture->texture.get(), j, width, height),
                          decodeBc45(data + image.levels[c.firstMip + j].offset, width, height, c.channels),
                          width);
        }
    }
}

// A DDS file with a DX10 header: `levels` levels of `width` x `height` halving, of 16-byte blocks.
std::string blockDds(uint32_t width, uint32_t height, uint32_t levels, uint32_t dxgi,
                     const std::vector<uint8_t>& blocks) {
    return dx10DdsHeader(width, height, levels, dxgi) + std::string(blocks.begin(), blocks.end());
}

// A level of BC7 blocks as RGBA8, `width` x `height` (whole blocks).
std::vector<uint8_t> decodeBc7(const uint8_t* blocks, uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t by = 0; by < height / 4; by++) {
        for (uint32_t bx = 0; bx < width / 4; bx++) {
            uint8_t texels[16][4];
            decodeBc7Block(blocks + (size_t(by) * (width / 4) + bx) * 16, texels);
            for (uint32_t t = 0; t < 16; t++) {
                std::memcpy(&pixels[((size_t(by) * 4 + t / 4) * width + bx * 4 + t % 4) * 4], texels[t], 4);
            }
        }
    }
    return pixels;
}

TEST_F(TextureCacheVulkanTest, SampledBc7TexturesMatchHandBuiltBlocksAndTheBlockDecoder) {
    // Loads a DDS file from `firstMip` and compares each level the sampler reads with `expected`.
    auto check =
        [&](const std::string& file, uint32_t firstMip,
            const std::function<std::vector<uint8_t>(uint32_t level, uint32_t width, uint32_t height)>&
                expected) {
            StagingBuffer staging;
            std::unique_ptr<Texture> texture;
            runCommands([&](rhi::RenderCommandList& l) {
                texture = createTextureFromFile(device, &l, reinterpret_cast<const uint8_t*>(file.data()),
                                                file.size(), staging, firstMip);
            });
            ASSERT_NE(texture, nullptr);
            ASSERT_EQ(texture->format, uint32_t(rhi::RenderFormat::BC7_UNORM));
            ASSERT_EQ(texture->firstMip, firstMip);
            for (uint32_t j = 0; j < texture->mipmaps; j++) {
                SCOPED_TRACE("level " + std::to_string(firstMip + j));
                const uint32_t width = texture->width >> j, height = texture->height >> j;
                expectWithin4(sampleLevel(texture->texture.get(), j, width, height),
                              expected(firstMip + j, width, height), width);
            }
        };

    // Blocks built field by field, whose texels are known without a decoder, side by side in a 12 x 4
    // texture.
    Bc7BlockWriter mode6; // red from 0 to 255 over the 4-bit indices (texel 0, the anchor, has index 0)
    mode6.put(1u << 6, 7);
    for (uint32_t value : {0u, 127u, 0u, 0u, 0u, 0u, 127u, 127u}) { // red, green, blue, alpha ends
        mode6.put(value, 7);
    }
    mode6.put(0, 1); // P-bits: red ends 0 and 255; green and blue end at 1, alpha at 254 and 255
    mode6.put(1, 1);
    mode6.put(0, 3);
    for (uint32_t texel = 1; texel < 16; texel++) {
        mode6.put(texel, 4);
    }
    Bc7BlockWriter mode5; // rotation 1: red 255 and alpha 10 trade places
    mode5.put(1u << 5, 6);
    mode5.put(1, 2);
    for (uint32_t value : {127u, 127u, 0u, 0u, 0u, 0u}) {
        mode5.put(value, 7);
    }
    mode5.put(10, 8);
    mode5.put(10, 8);
    Bc7BlockWriter mode1; // partition 0: the left two columns black, the right two (second subset) white
    mode1.put(1u << 1, 2);
    mode1.put(0, 6);
    for (int channel = 0; channel < 3; channel++) {
        for (uint32_t value : {0u, 0u, 63u, 63u}) {
            mode1.put(value, 6);
        }
    }
    mode1.put(0, 1); // shared P-bits: 63 and 1 widen to 255
    mode1.put(1, 1);
    EXPECT_EQ(mode6.position(), 128u);
    EXPECT_EQ(mode5.position(), 128u - 62u);
    EXPECT_EQ(mode1.position(), 128u - 46u);
    std::vector<uint8_t> hand;
    for (const Bc7BlockWriter* writer : {&mode6, &mode5, &mode1}) {
        hand.insert(hand.end(), writer->block, writer->block + 16);
    }
    const uint8_t ramp[16] = {0, 16, 36, 52, 68, 84, 104, 120, 136, 152, 171, 187, 203, 219, 239, 255};
    std::vector<uint8_t> known;
    for (uint32_t y = 0; y < 4; y++) {
        for (uint32_t x = 0; x < 12; x++) {
            const uint8_t side = x % 4 < 2 ? 0 : 255;
            const uint8_t texels[3][4] = {
                {ramp[y * 4 + x % 4], 0, 0, 255}, {10, 0, 0, 255}, {side, side, side, 255}};
            known.insert(known.end(), texels[x / 4], texels[x / 4] + 4);
        }
    }
    {
        SCOPED_TRACE("hand-built blocks");
        expectWithin4(decodeBc7(hand.data(), 12, 4), known, 12);
        check(blockDds(12, 4, 1, 98, hand), 0, [&](uint32_t, uint32_t, uint32_t) { return known; });
    }

    // Arbitrary blocks of every mode, each partitioned mode with each of its partitions, and blocks
    // without a mode, in a 128 x 64 level and a 64 x 32 one; loaded from level 0 and from level 1.
    std::mt19937 random(11);
    std::vector<uint8_t> blocks(size_t(32 * 16 + 16 * 8) * 16);
    for (size_t k = 0; k < blocks.size() / 16; k++) {
        uint8_t* block = &blocks[k * 16];
        for (int i = 0; i < 16; i++) {
            block[i] = uint8_t(random());
        }
        if (k % 41 == 40) {
            block[0] = 0;
            continue;
        }
        const uint32_t mode = k % 8;
        // The mode's bits, then the partition number (4 bits in mode 0, 6 in modes 1, 2, 3 and 7).
        const uint32_t partitionBits = mode == 0 ? 4 : (mode <= 3 || mode == 7) ? 6 : 0;
        const uint32_t field = (1u << mode) | (uint32_t(k / 8 % 64 % (1u << partitionBits)) << (mode + 1));
        const uint32_t fieldBits = mode + 1 + partitionBits;
        for (uint32_t bit = 0; bit < fieldBits; bit++) {
            block[bit / 8] =
                uint8_t((block[bit / 8] & ~(1u << (bit % 8))) | (((field >> bit) & 1) << (bit % 8)));
        }
    }
    const std::string file = blockDds(128, 64, 2, 98, blocks);
    auto reference = [&](uint32_t level, uint32_t width, uint32_t height) {
        return decodeBc7(blocks.data() + (level == 0 ? 0 : 32 * 16 * 16), width, height);
    };
    for (uint32_t firstMip : {0u, 1u}) {
        SCOPED_TRACE("arbitrary blocks from level " + std::to_string(firstMip));
        check(file, firstMip, reference);
    }
}

} // namespace
} // namespace RO64::test
