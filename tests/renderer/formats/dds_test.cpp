// The DDS header reader against files written by ImageMagick and DX10 headers written by Python.
#include <gtest/gtest.h>

#include "renderer/formats/dds.h"
#include "renderer/packs/pack_test_support.h"
#include "tree_paths.h"

namespace RO64::test {
namespace {

const std::string kConvert = "/usr/bin/convert-im6.q16";
const std::string kMakeDds = std::string(VELTO_SOURCE_DIR) + "/tests/renderer/formats/make_dds.py";

// One header read with what the tests need to judge it. The file's bytes are released when
// readFileHeader returns, so its size is kept here, for comparing the end of the last level with
// the end of the file.
struct Read {
    bool ok = false;
    DdsImage image;
    std::string error;
    size_t fileSize = 0;
};

// Reads the whole file and hands its bytes to the reader under test. A refusal is reported through
// ok and error rather than as a test failure, so the same helper serves the accepting and the
// refusing tests.
Read readFileHeader(const std::filesystem::path& path) {
    std::string bytes = readFile(path);
    Read result;
    result.fileSize = bytes.size();
    result.ok = readDdsHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), result.image,
                              result.error);
    return result;
}

TEST(DdsTest, ImageMagickFilesGiveTheirLevelChain) {
    struct Case {
        const char* options;
        uint32_t width, height;
        rhi::RenderFormat format;
        uint32_t levels;
        uint32_t aligned;
    };
    // The aligned count covers the leading levels whose sides are whole blocks. 64x64 BC1 has
    // seven levels, 64 down to 1, of which 64, 32, 16, 8 and 4 divide by 4, giving 5. In 128x32
    // the height reaches 2 at the fifth level, giving 4. Uncompressed levels all count.
    const Case cases[] = {
        {"-define dds:compression=dxt1 -define dds:mipmaps=6", 64, 64, rhi::RenderFormat::BC1_UNORM, 7, 5},
        {"-define dds:compression=dxt5", 128, 32, rhi::RenderFormat::BC3_UNORM, 8, 4},
        {"-define dds:compression=dxt1 -define dds:mipmaps=0", 24, 12, rhi::RenderFormat::BC1_UNORM, 1, 1},
        {"-define dds:compression=none -define dds:mipmaps=0", 100, 60, rhi::RenderFormat::B8G8R8A8_UNORM, 1,
         1},
        {"-define dds:compression=none -define dds:mipmaps=3", 16, 8, rhi::RenderFormat::B8G8R8A8_UNORM, 4,
         4},
        {"-define dds:compression=dxt1", 1024, 1024, rhi::RenderFormat::BC1_UNORM, 11, 9},
    };
    ScratchFolder scratch;
    // Every case overwrites the same file, so the last one, 1024x1024, is what remains for the
    // checks after the loop. A new case has to go before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::filesystem::path file = scratch / "image.dds";
        run(kConvert + " -size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
            " gradient:red-blue -alpha set " + c.options + " " + quoted(file));
        Read read = readFileHeader(file);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.image.format, c.format);
        EXPECT_EQ(read.image.width, c.width);
        // Stops the test on a wrong count, so back() below is not called on an empty chain.
        ASSERT_EQ(read.image.levels.size(), c.levels);
        EXPECT_EQ(read.image.alignedMipCount(), c.aligned);
        const DdsLevel& last = read.image.levels.back();
        EXPECT_EQ(last.offset + last.size, read.fileSize) << "the chain covers the file exactly";
    }
    // The large file: level 2 starts after levels 0 and 1 (524288 + 131072 bytes of blocks).
    Read large = readFileHeader(scratch / "image.dds");
    EXPECT_EQ(large.image.levels[2].offset, large.image.headerSize + 524288 + 131072);
    // Level 2 is 256x256 pixels, which is 64 blocks of 8 bytes in a row, or 512 bytes. Rows are
    // counted in blocks too, so 256 pixel rows make 64.
    EXPECT_EQ(large.image.levels[2].rowBytes, 256u * 2);
    EXPECT_EQ(large.image.levels[2].rows, 64u);
}

TEST(DdsTest, LevelRowsComeFromEachLevelsOwnHeight) {
    ScratchFolder scratch;
    // 9x9 BC1: level 1 is 4x4, one row of blocks, although the first level's rounded height (12)
    // halved would say two.
    run("python3 " + kMakeDds + " " + quoted(scratch / "odd.dds") + " 9 9 4 71");
    Read read = readFileHeader(scratch / "odd.dds");
    ASSERT_TRUE(read.ok) << read.error;
    std::vector<uint32_t> rows;
    for (const DdsLevel& level : read.image.levels) {
        rows.push_back(level.rows);
    }
    // Heights 9, 4, 2 and 1 round up to 3, 1, 1 and 1 rows of blocks.
    EXPECT_EQ(rows, (std::vector<uint32_t>{3, 1, 1, 1}));
    EXPECT_EQ(read.image.levels.back().offset + read.image.levels.back().size, read.fileSize);

    // The header asks for 20 levels, but 64x16 reaches 1x1 after seven. The payload holds exactly
    // those seven at 16 bytes a block, 1424 bytes in all, so a reader that wanted data for more
    // levels would refuse the file.
    run("python3 " + kMakeDds + " " + quoted(scratch / "many.dds") +
        " 64 16 20 98 payload=" + std::to_string(16 * 4 * 16 + 8 * 2 * 16 + 4 * 16 + 2 * 16 + 16 + 16 + 16));
    Read clamped = readFileHeader(scratch / "many.dds");
    ASSERT_TRUE(clamped.ok) << clamped.error;
    EXPECT_EQ(clamped.image.levels.size(), 7u) << "a level count past the chain is clamped";
    EXPECT_EQ(clamped.image.format, rhi::RenderFormat::BC7_UNORM);
}

TEST(DdsTest, FilesOutsideTheAcceptedSetAreRefused) {
    struct Case {
        const char* name;
        const char* arguments;
    };
    // Each entry spoils one aspect of a small BC1 texture. The last one needs 128 + 32 + 8 + 8 + 8
    // = 184 bytes for its five levels and gets 170.
    const Case cases[] = {
        {"zero width", "0 16 1 71"},
        {"too wide", "16385 4 1 71 payload=0"},
        {"unknown format", "16 16 1 200"},
        {"depth format", "16 16 1 40"},
        {"cube by misc flag", "16 16 1 71 misc=4"},
        {"cube by caps", "16 16 1 71 caps2=512"},
        {"array", "16 16 1 71 array=6"},
        {"volume", "16 16 1 71 dimension=4 depth=4"},
        {"volume by caps", "16 16 1 71 caps2=2097152"},
        {"1D", "16 1 1 71 dimension=2"},
        {"shorter than its levels", "16 16 5 71 payload=170"},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("python3 " + kMakeDds + " " + quoted(scratch / "bad.dds") + " " + c.arguments);
        Read read = readFileHeader(scratch / "bad.dds");
        EXPECT_FALSE(read.ok);
        EXPECT_FALSE(read.error.empty());
        // A refused file must leave no levels behind, so a half-built chain cannot be mistaken for
        // a usable one.
        EXPECT_TRUE(read.image.levels.empty());
    }
    // Four bytes are fewer than a header needs, so the reader has to check the size before it
    // looks at any field.
    const uint8_t notDds[] = {'P', 'K', 3, 4};
    DdsImage image;
    std::string error;
    EXPECT_FALSE(readDdsHeader(notDds, sizeof(notDds), image, error));
}

TEST(DdsTest, DxgiValuesMapToRenderFormats) {
    struct Case {
        uint32_t dxgi;
        rhi::RenderFormat format;
    };
    // Values without a counterpart give UNKNOWN, also between mapped ones, such as 19 and 29. The
    // pair 99 and 100 fixes the upper end. 40 maps to a depth format although a file carrying it
    // is refused: mapping a value does not mean accepting it.
    const Case cases[] = {
        {0, rhi::RenderFormat::UNKNOWN},         {2, rhi::RenderFormat::R32G32B32A32_FLOAT},
        {18, rhi::RenderFormat::R32G32_SINT},    {19, rhi::RenderFormat::UNKNOWN},
        {28, rhi::RenderFormat::R8G8B8A8_UNORM}, {29, rhi::RenderFormat::UNKNOWN},
        {32, rhi::RenderFormat::R8G8B8A8_SINT},  {87, rhi::RenderFormat::B8G8R8A8_UNORM},
        {40, rhi::RenderFormat::D32_FLOAT},      {41, rhi::RenderFormat::R32_FLOAT},
        {61, rhi::RenderFormat::R8_UNORM},       {64, rhi::RenderFormat::R8_SINT},
        {71, rhi::RenderFormat::BC1_UNORM},      {84, rhi::RenderFormat::BC5_SNORM},
        {94, rhi::RenderFormat::BC6H_TYPELESS},  {99, rhi::RenderFormat::BC7_UNORM_SRGB},
        {100, rhi::RenderFormat::UNKNOWN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderFormatFromDXGI(c.dxgi), c.format) << c.dxgi;
    }
}

} // namespace
} // namespace RO64::test
