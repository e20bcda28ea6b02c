// velto-dlrun's command line: the contract of its arguments, its output line, its exit codes and the PNG
// it writes (16-bit pixels expanded by bit replication, the alpha bit to 0 or 255).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The PNG reader's implementation comes with the renderer's image decoders.
#include <stb/stb_image.h>

#include "dlrun/display_list_runner.h"
#include "testgame/gfx.h"
#include "tree_paths.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class DlrunCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("velto-dlrun-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        // A 16-bit frame 8 pixels wide filled with one colour, and an F3DEX2 list doing it at 0x1000.
        memoryPath = writeList("memory.bin",
                               {tg_set_color_image(0, 2, 8, 0x10000), tg_set_scissor(0, 0, 0, 8 * 4, 6 * 4),
                                tg_set_other_mode(3u << 20, 0), tg_set_fill_color(kFill << 16 | kFill),
                                tg_fill_rect(0, 0, 7 * 4, 5 * 4), tg_full_sync(), tg_f3dex2_end()});
    }
    // A 128 KiB memory image in the test folder with `commands` at 0x1000; its path.
    std::string writeList(const std::string& name, const std::vector<TgGfx>& commands) {
        std::vector<uint8_t> memory(0x20000, 0);
        uint32_t cursor = 0x1000;
        for (const TgGfx& g : commands) {
            for (uint32_t w : {g.w0, g.w1}) {
                for (int i = 0; i < 4; i++) {
                    memory[cursor++] = uint8_t(w >> (24 - 8 * i));
                }
            }
        }
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(memory.data()), std::streamsize(memory.size()));
        return path;
    }
    // A 16 x 8 frame, its first five columns magenta (0xF83F) and the rest green (0x07C1).
    std::string edgeFrame() {
        return writeList("edge.bin",
                         {tg_set_color_image(0, 2, 16, 0x10000), tg_set_scissor(0, 0, 0, 16 * 4, 8 * 4),
                          tg_set_other_mode(3u << 20, 0), tg_set_fill_color(0xF83FF83F),
                          tg_fill_rect(0, 0, 4 * 4, 7 * 4), tg_pipe_sync(), tg_set_fill_color(0x07C107C1),
                          tg_fill_rect(5 * 4, 0, 15 * 4, 7 * 4), tg_full_sync(), tg_f3dex2_end()});
    }
    void TearDown() override { fs::remove_all(folder); }

    // The PNG at `path` as rows of 8-bit RGBA, with its size; empty when it cannot be read.
    static std::vector<uint8_t> readPng(const std::string& path, int& w, int& h) {
        int channels = 0;
        stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
        if (pixels == nullptr) {
            w = h = 0;
            return {};
        }
        std::vector<uint8_t> rgba(pixels, pixels + size_t(w) * size_t(h) * 4);
        stbi_image_free(pixels);
        return rgba;
    }

    Outcome run(const std::string& arguments) {
        const std::string out = (folder / "stdout.txt").string(), err = (folder / "stderr.txt").string();
        // The software driver keeps its allocations until exit; they are not the runner's leaks.
        const std::string command = "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json "
                                    "ASAN_OPTIONS=detect_leaks=0 '" +
                                    VELTO_BINARY_DIR + "/bin/velto-dlrun' " + arguments + " >'" + out +
                                    "' 2>'" + err + "'";
        Outcome o;
        const int status = std::system(command.c_str());
        o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        auto slurp = [](const std::string& path) {
            std::ifstream in(path);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        o.out = slurp(out);
        o.err = slurp(err);
        return o;
    }

    static constexpr uint16_t kFill = 0xF83F; // red 31, green 0, blue 31, alpha 1
    fs::path folder;
    std::string memoryPath;
};

TEST_F(DlrunCommandLine, WritesTheColourImageAndCountsDrawsOnEitherAPI) {
    for (const std::string api : {"vulkan", "opengl"}) {
        const std::string png = (folder / ("out-" + api + ".png")).string();
        const Outcome o =
            run("'" + memoryPath + "' --dl 0x80001000 --family f3dex2 --api " + api + " --out '" + png + "'");
        ASSERT_EQ(o.exitCode, 0) << api << "\n" << o.err;
        EXPECT_EQ(o.out, "draws=1\n") << api;
        int w = 0, h = 0;
        const std::vector<uint8_t> image = readPng(png, w, h);
        ASSERT_FALSE(image.empty()) << api;
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 6); // the scissor's lower edge
        for (int i = 0; i < w * h; i++) {
            ASSERT_EQ(image[4 * i + 0], 0xFF) << api;
            ASSERT_EQ(image[4 * i + 1], 0x00) << api;
            ASSERT_EQ(image[4 * i + 2], 0xFF) << api;
            ASSERT_EQ(image[4 * i + 3], 0xFF) << api;
        }
    }
}

// A frame that draws one 8 x 6 RGBA16 framebuffer and then reads it as a texture into another, as it is
// (every pixel the fill colour) or as 8-bit intensity texels into a 32-bit image twice as wide (each
// pixel the high or the low byte of the fill colour): on both APIs the texture holds what was drawn
// (through a GPU copy of it, reinterpreted for the intensity read).
TEST_F(DlrunCommandLine, ReadsWhatItDrewAsATextureOnEitherAPI) {
    struct Case {
        const char* name;
        uint32_t siz, width, fmt; // of the second image and of the texels read
        std::array<uint8_t, 4> even, odd;
    };
    const Case cases[] = {
        {"copy", 2, 8, 0, {0xFF, 0x00, 0xFF, 0xFF}, {0xFF, 0x00, 0xFF, 0xFF}},
        {"intensity", 3, 16, 4, {0xF8, 0xF8, 0xF8, 0xF8}, {0x3F, 0x3F, 0x3F, 0x3F}},
    };
    for (const Case& c : cases) {
        const uint32_t texelSiz = c.siz == 3 ? 1 : 2;
        const std::string path = writeList(
            std::string(c.name) + ".bin",
            {tg_set_color_image(0, 2, 8, 0x10000), tg_set_scissor(0, 0, 0, 8 * 4, 6 * 4),
             tg_set_other_mode(3u << 20, 0), tg_set_fill_color(kFill << 16 | kFill),
             tg_fill_rect(0, 0, 7 * 4, 5 * 4), tg_pipe_sync(),
             // The second image starts dark, then gets the first one's bytes as texels.
             tg_set_color_image(0, c.siz, c.width, 0x11000), tg_set_scissor(0, 0, 0, c.width * 4, 6 * 4),
             tg_set_fill_color(0x00010001), tg_fill_rect(0, 0, (c.width - 1) * 4, 5 * 4), tg_pipe_sync(),
             tg_set_other_mode(2u << 20, 0), tg_set_texture_image(c.fmt, texelSiz, c.width, 0x10000),
             tg_set_tile(c.fmt, texelSiz, 2, 0, 7, 0, 0, 0, 0, 0, 0, 0),
             tg_tile_command(TG_G_LOADTILE, 7, 0, 0, (c.width - 1) << 2, 5 << 2), tg_pipe_sync(),
             tg_set_tile(c.fmt, texelSiz, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0),
             tg_tile_command(TG_G_SETTILESIZE, 0, 0, 0, (c.width - 1) << 2, 5 << 2),
             tg_tex_rect(0, 0, (c.width - 1) * 4, 5 * 4, 0, 0), tg_f3dex2_rdp_half_1(0),
             tg_gfx(0xF1000000u, 0x1000u << 16 | 0x400u), tg_full_sync(), tg_f3dex2_end()});
        for (const std::string api : {"vulkan", "opengl"}) {
            SCOPED_TRACE(std::string(c.name) + " on " + api);
            const std::string png = (folder / (std::string(c.name) + "-" + api + ".png")).string();
            const Outcome o =
                run("'" + path + "' --dl 0x80001000 --family f3dex2 --api " + api + " --out '" + png + "'");
            ASSERT_EQ(o.exitCode, 0) << o.err;
            int w = 0, h = 0;
            const std::vector<uint8_t> image = readPng(png, w, h);
            ASSERT_FALSE(image.empty());
            ASSERT_EQ(w, int(c.width));
            ASSERT_EQ(h, 6);
            for (int i = 0; i < w * h; i++) {
                const std::array<uint8_t, 4>& expected = (i % 2) == 0 ? c.even : c.odd;
                for (int k = 0; k < 4; k++) {
                    ASSERT_EQ(image[4 * i + k], expected[k]) << "pixel " << i << " channel " << k;
                }
            }
        }
    }
}

// A frame that fills the left half of a 16 x 6 RGBA16 framebuffer and, in the same pair, loads that half
// as a texture and copies it into the right half: on both APIs the right half holds the fill colour (the
// load ends the pair, so it reads what was drawn), not the zeros console memory held.
TEST_F(DlrunCommandLine, ReadsWhatItDrewInTheSamePairOnEitherAPI) {
    const std::string path =
        writeList("same-pair.bin",
                  {tg_set_color_image(0, 2, 16, 0x10000), tg_set_scissor(0, 0, 0, 16 * 4, 6 * 4),
                   tg_set_other_mode(3u << 20, 0), tg_set_fill_color(kFill << 16 | kFill),
                   tg_fill_rect(0, 0, 7 * 4, 5 * 4), tg_pipe_sync(), tg_set_other_mode(2u << 20, 0),
                   tg_set_texture_image(0, 2, 16, 0x10000), tg_set_tile(0, 2, 2, 0, 7, 0, 0, 0, 0, 0, 0, 0),
                   tg_tile_command(TG_G_LOADTILE, 7, 0, 0, 7 << 2, 5 << 2), tg_pipe_sync(),
                   tg_set_tile(0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                   tg_tile_command(TG_G_SETTILESIZE, 0, 0, 0, 7 << 2, 5 << 2),
                   tg_tex_rect(8 * 4, 0, 15 * 4, 5 * 4, 0, 0), tg_f3dex2_rdp_half_1(0),
                   tg_gfx(0xF1000000u, 0x1000u << 16 | 0x400u), tg_full_sync(), tg_f3dex2_end()});
    for (const std::string api : {"vulkan", "opengl"}) {
        SCOPED_TRACE(api);
        const std::string png = (folder / ("same-pair-" + api + ".png")).string();
        const Outcome o =
            run("'" + path + "' --dl 0x80001000 --family f3dex2 --api " + api + " --out '" + png + "'");
        ASSERT_EQ(o.exitCode, 0) << o.err;
        int w = 0, h = 0;
        const std::vector<uint8_t> image = readPng(png, w, h);
        ASSERT_FALSE(image.empty());
        ASSERT_EQ(w, 16);
        ASSERT_EQ(h, 6);
        const std::array<uint8_t, 4> fill = {0xFF, 0x00, 0xFF, 0xFF};
        for (int i = 0; i < w * h; i++) {
            for (int k = 0; k < 4; k++) {
                ASSERT_EQ(image[4 * i + k], fill[k]) << "pixel " << i % w << "," << i / w << " channel " << k;
            }
        }
    }
}

TEST_F(DlrunCommandLine, HeightOverridesTheScissor) {
    const std::string png = (folder / "out.png").string();
    const Outcome o =
        run("'" + memoryPath + "' --dl 0x1000 --family f3dex2 --height 3 --api vulkan --out '" + png + "'");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(png.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    stbi_image_free(pixels);
    EXPECT_EQ(h, 3);
}

// The picture as the player sees it: the edge frame shown 3.25 times as large. Nearest switches colour at the
// pixel whose centre passes the edge (16.25 window pixels in); the pixel scaling blends that one pixel and
// copies nearest everywhere else; linear blends a band of pixels around the edge.
TEST_F(DlrunCommandLine, ShowsThePictureThroughEachFilter) {
    const std::string path = edgeFrame();
    // Red of row 13's pixels, left to right.
    auto row = [&](const std::string& filter) {
        const std::string png = (folder / (filter + ".png")).string();
        const Outcome o = run("'" + path + "' --dl 0x1000 --family f3dex2 --filter " + filter +
                              " --window 52x26 --out '" + png + "'");
        EXPECT_EQ(o.exitCode, 0) << filter << "\n" << o.err;
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = stbi_load(png.c_str(), &w, &h, &channels, 4);
        std::vector<int> reds;
        if (pixels != nullptr && w == 52 && h == 26) {
            for (int x = 0; x < w; x++) {
                reds.push_back(pixels[(13 * w + x) * 4]);
            }
        }
        stbi_image_free(pixels);
        return reds;
    };
    const std::vector<int> nearest = row("Nearest"), scaled = row("AntiAliasedPixelScaling"),
                           linear = row("Linear");
    ASSERT_EQ(nearest.size(), 52u);
    ASSERT_EQ(scaled.size(), 52u);
    ASSERT_EQ(linear.size(), 52u);
    for (int x = 0; x < 52; x++) {
        EXPECT_EQ(nearest[x], x < 16 ? 255 : 0) << "nearest, pixel " << x;
        if (x != 16) {
            EXPECT_NEAR(scaled[x], nearest[x], 1) << "pixel scaling, pixel " << x;
        }
    }
    EXPECT_GT(scaled[16], 20);
    EXPECT_LT(scaled[16], 235);
    int blended = 0;
    for (int red : linear) {
        blended += red > 20 && red < 235;
    }
    EXPECT_GE(blended, 2);
}

// The same frame drawn again at scale 4 on each API: every pixel is its native pixel's colour, four by
// four, and the three APIs agree byte for byte.
TEST_F(DlrunCommandLine, DrawsAtScaleAlikeOnEveryAPI) {
    const std::string path = edgeFrame();
    std::vector<std::vector<uint8_t>> images;
    for (const std::string api : {"vulkan", "opengl", "opengles"}) {
        SCOPED_TRACE(api);
        const std::string png = (folder / (api + ".png")).string();
        const Outcome o =
            run("'" + path + "' --dl 0x1000 --family f3dex2 --scale 4 --api " + api + " --out '" + png + "'");
        ASSERT_EQ(o.exitCode, 0) << o.err;
        int w = 0, h = 0;
        images.push_back(readPng(png, w, h));
        ASSERT_FALSE(images.back().empty());
        ASSERT_EQ(w, 64);
        ASSERT_EQ(h, 32);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                const uint8_t* p = &images.back()[(y * w + x) * 4];
                const bool magenta = x < 5 * 4;
                ASSERT_EQ(p[0], magenta ? 255 : 0) << x << "," << y;
                ASSERT_EQ(p[1], magenta ? 0 : 255) << x << "," << y;
            }
        }
    }
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0], images[1]);
    EXPECT_EQ(images[0], images[2]);
}

TEST_F(DlrunCommandLine, RefusesBadInvocations) {
    const std::string out = " --out '" + (folder / "out.png").string() + "'";
    const std::string mem = "'" + memoryPath + "'";
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"", "required"},
        {mem + " --family f3dex2" + out, "required"},
        {mem + " --dl 0x1000 --family f3dex9" + out, "unknown family"},
        {mem + " --dl zz --family f3dex2" + out, "not a number"},
        {mem + " --dl 0x1000 --family rdp" + out, "--end"},
        {mem + " --dl 0x1000 --family f3dex2 --api metal" + out, "unknown graphics API"},
        {mem + " --dl 0x1000 --family f3dex2 --height 0" + out, "--height"},
        {mem + " --dl 0x1000 --family f3dex2 --noise maybe" + out, "--noise"},
        {mem + " --dl 0x1000 --family f3dex2 --upscale-2d all" + out, "--upscale-2d"},
        {mem + " --dl 0x1000 --family f3dex2 --filter Bilinear" + out, "unknown filter"},
        {mem + " --dl 0x1000 --family f3dex2 --filter Linear --window 0x9" + out, "--window"},
        {mem + " --dl 0x1000 --family f3dex2 --bogus" + out, "unknown option"},
        {"'" + (folder / "missing.bin").string() + "' --dl 0x1000 --family f3dex2" + out, "cannot read"},
        {mem + " --dl 0x1004 --family f3dex2" + out, "aligned"},
        {mem + " --dl 0x1000 --family f3dex2 --out '" + (folder / "no" / "such" / "x.png").string() + "'",
         "cannot write"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.arguments);
        EXPECT_NE(o.exitCode, 0) << c.arguments;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.arguments << "\n" << o.err;
    }
}

TEST_F(DlrunCommandLine, RefusesAnImageLargerThanConsoleMemory) {
    const std::string big = (folder / "big.bin").string();
    fs::resize_file(fs::path(memoryPath), RO64::dlrun::kConsoleMemorySize + 4);
    const Outcome o =
        run("'" + memoryPath + "' --dl 0x1000 --family f3dex2 --out '" + (folder / "out.png").string() + "'");
    EXPECT_NE(o.exitCode, 0);
    EXPECT_NE(o.err.find("larger than console memory"), std::string::npos) << o.err;
}

} // namespace
