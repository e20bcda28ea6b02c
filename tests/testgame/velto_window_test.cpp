// The test game on screen in `velto` as a user runs it: a stored cartridge, the automatic start, a virtual
// X display and lavapipe with validation on. After its scenes the game shows its 2D scene every frame
// (VELTO_TESTGAME_SCENE). The program's window, aspect, scale and filtering are the program's own
// settings, so the picture is found on the screen first: the game's image is the white area (the rest of
// the scene image is the first scene's fill). The scene's background image must lie where the scene puts
// it, in console pixels of that picture, its texels getting lighter from its first to its last column.
// In Original the picture keeps the console's 4:3 shape: the frame is 320 by 240 console pixels, fitted
// into the window's height and centred in it; in Expand it takes the window's shape. The background image's
// black first texel stays dark: the window smooths, so it may only take what its non-white neighbours add.
// (Pixel-exact pictures are velto-testgame's, whose window scales without smoothing.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/screenshot.h"
#include "support/virtual_display.h"
#include "testgame/gfx_scene_2d.h"
#include "tree_paths.h"

namespace fs = std::filesystem;
using velto_test::Rgb;

namespace {

const std::string kBin = VELTO_BINARY_DIR + "/bin/";

bool white(Rgb c) {
    return c.r >= 250 && c.g >= 250 && c.b >= 250;
}

// The graphics settings velto starts with; only the aspect setting changes between the runs.
std::string graphicsSettings(const std::string& aspect) {
    return R"({"api_option": "Auto", "ar_option": ")" + aspect +
           R"(", "cutscene_aspect_ratio_mode": "Clamp16x9", "developer_mode": false,
"distant_detail": "Off", "ds_option": 0, "graphics_backend": "auto", "hpfb_option": "Off",
"hr_option": "Clamp16x9", "interpolation": false, "msaa_option": "MSAA2X", "object_distance": "Original",
"res_option": "Auto", "rr_manual_value": 30, "rr_option": "Manual", "show_fps_counter": false,
"texture_streaming": "Off", "wm_option": "Windowed"})";
}

// Where a screenshot shows the game's picture (the bounding box of the white pixels) and the scene's image
// in it (of what is not white inside the picture); an empty box where there is none.
struct Box {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left; }
};
struct Places {
    Box picture, image;
};
Places placesOf(const velto_test::Screenshot& shot) {
    Places p;
    Box& b = p.picture;
    b = {shot.width, shot.height, 0, 0};
    for (uint32_t y = 0; y < shot.height; y++) {
        for (uint32_t x = 0; x < shot.width; x++) {
            if (white(shot.at(x, y))) {
                b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1),
                     std::max(b.bottom, y + 1)};
            }
        }
    }
    Box& i = p.image;
    i = {b.right, b.bottom, b.left, b.top};
    for (uint32_t y = b.top; y < b.bottom; y++) {
        for (uint32_t x = b.left; x < b.right; x++) {
            if (!white(shot.at(x, y))) {
                i = {std::min(i.left, x), std::min(i.top, y), std::max(i.right, x + 1),
                     std::max(i.bottom, y + 1)};
            }
        }
    }
    return p;
}

// The window velto opens on the 1920x1080 screen, centred.
constexpr uint32_t kScreenWidth = 1920, kScreenHeight = 1080, kWindowWidth = 1600, kWindowHeight = 900;

class VeltoOnScreen : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!display_.start("1920x1080x24")) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        char pattern[] = "/tmp/velto-screen-XXXXXX";
        folder_ = mkdtemp(pattern);
        auto environment = velto_test::veltoEnvironment(folder_);
        environment.insert(
            {{"VELTO_AUTO_START", "1"}, {"VELTO_TESTGAME_SCENE", "2"}, {"VELTO_VULKAN_VALIDATION", "1"}});
        program_.emplace(folder_, environment);
    }
    void TearDown() override {
        program_.reset();
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
    }

    velto_test::VirtualDisplay display_;
    fs::path folder_;
    std::optional<velto_test::ProgramRun> program_;
};

TEST_P(VeltoOnScreen, ShowsTheTwoDimensionalSceneInItsPlace) {
    program_->start(kBin + "velto-store-rom", {VELTO_BINARY_DIR + "/testgame/testgame.z64"});
    ASSERT_EQ(program_->wait(60), 0) << program_->output();
    const fs::path settings = folder_ / "data" / "VeltoRecompiled";
    fs::create_directories(settings);
    std::ofstream(settings / "graphics.json") << graphicsSettings(GetParam());

    program_->start(kBin + "velto", {});
    ASSERT_TRUE(program_->waitFor("finished its scenes", 400)) << program_->output();
    // The scene's frames follow; a loaded machine may still show the last of the other scenes, or the
    // scene's fill before its image. The screen is judged once it shows a white picture with an image in
    // it, the same on two screenshots in a row (the scene stands still).
    velto_test::Screenshot shot, previous;
    const bool settled = velto_test::waitForScreenshot(
        display_.name(),
        [&](const velto_test::Screenshot& s) {
            const bool same = s.pixels == previous.pixels;
            previous = s;
            // Both boxes: with no white on the screen the image box spans it, and a busy machine can
            // hold a black screen over two screenshots.
            const Places places = placesOf(s);
            return same && !places.picture.empty() && !places.image.empty();
        },
        300, shot);
    program_->stop();
    const std::string text = program_->output();
    SCOPED_TRACE(text);
    ASSERT_FALSE(shot.pixels.empty()) << "no screenshot of the display";
    EXPECT_TRUE(settled) << "in 300 s the screen never showed one white picture with an image in it on two "
                            "screenshots in a row";
    // What the test saw stays beside the build for a look when a check below fails.
    const std::string seen = std::string(VELTO_BINARY_DIR + "/Testing/velto_window_") + GetParam() + ".ppm";
    struct SaveOnFailure {
        const velto_test::Screenshot& shot;
        const std::string& path;
        ~SaveOnFailure() {
            if (::testing::Test::HasFailure() && velto_test::saveScreenshot(shot, path)) {
                std::fprintf(stderr, "the screen as the test saw it: %s\n", path.c_str());
            }
        }
    } saveOnFailure{shot, seen};
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos);
    EXPECT_EQ(text.find("Validation requested but"), std::string::npos);

    const Places places = placesOf(shot);
    const auto [left, top, right, bottom] = places.picture;
    ASSERT_LT(left, right) << "no white picture on the screen";
    // As high as the window and centred on the screen: 4:3 in Original; in Expand the target widens to the
    // window's shape and the scene's full-screen fill widens with it.
    const bool expanded = GetParam() == "Expand";
    EXPECT_NEAR(bottom - top, kWindowHeight, 1.0);
    EXPECT_NEAR(right - left, expanded ? kWindowWidth : kWindowHeight * 4.0 / 3.0, 1.0);
    EXPECT_NEAR((left + right) / 2.0, kScreenWidth / 2.0, 1.0);
    EXPECT_NEAR((top + bottom) / 2.0, kScreenHeight / 2.0, 1.0);
    const double sx = (right - left) / 320.0, sy = (bottom - top) / 240.0;
    ASSERT_GE(sx, 1.0);
    ASSERT_GE(sy, 1.0);
    // The scene's image in console pixels.
    const auto [imageLeft, imageTop, imageRight, imageBottom] = places.image;
    ASSERT_LT(imageLeft, imageRight) << "the picture is white all over";
    if (!expanded) {
        // In Expand a rectangle's horizontal place depends on the shape of what its framebuffer draws.
        EXPECT_NEAR((imageLeft - left) / sx, TG_2D_FRAME_X, 1.0);
        EXPECT_NEAR((imageRight - left) / sx, TG_2D_FRAME_X + TG_2D_IMAGE_WIDTH, 1.0);
    }
    EXPECT_NEAR((imageTop - top) / sy, TG_2D_FRAME_Y, 1.0);
    EXPECT_NEAR((imageBottom - top) / sy, TG_2D_FRAME_Y + TG_2D_IMAGE_HEIGHT, 1.0);
    // The image's texels on the screen, from the image's own box (its size on the screen may differ from
    // the picture's scale horizontally in Expand).
    const double texelWidth = double(imageRight - imageLeft) / TG_2D_IMAGE_WIDTH;
    const double texelHeight = double(imageBottom - imageTop) / TG_2D_IMAGE_HEIGHT;
    // Its texels darken towards the top left: the image's first texel is black, its last nearly white.
    auto luminance = [&](uint32_t tx, uint32_t ty) {
        const Rgb c = shot.at(imageLeft + uint32_t((tx + 0.5) * texelWidth),
                              imageTop + uint32_t((ty + 0.5) * texelHeight));
        return c.r + c.g + c.b;
    };
    // The black texel: its darkest window pixel is no brighter, channel by channel, than the brightest of
    // the texels smoothing mixes into it (itself and those right of and below it), within one step.
    const auto expand = [](uint32_t bits) { return (bits << 3) | (bits >> 2); };
    Rgb limit;
    for (uint32_t ty = 0; ty < 2; ty++) {
        for (uint32_t tx = 0; tx < 2; tx++) {
            const uint16_t p = tg_2d_pixel(tx, ty);
            limit.r = std::max<uint8_t>(limit.r, uint8_t(expand((p >> 11) & 31)));
            limit.g = std::max<uint8_t>(limit.g, uint8_t(expand((p >> 6) & 31)));
            limit.b = std::max<uint8_t>(limit.b, uint8_t(expand((p >> 1) & 31)));
        }
    }
    Rgb darkest{255, 255, 255};
    for (uint32_t y = imageTop; y < imageTop + uint32_t(texelHeight); y++) {
        for (uint32_t x = imageLeft; x < imageLeft + uint32_t(texelWidth); x++) {
            const Rgb c = shot.at(x, y);
            if (c.r + c.g + c.b < darkest.r + darkest.g + darkest.b) {
                darkest = c;
            }
        }
    }
    EXPECT_LE(darkest.r, limit.r + 1);
    EXPECT_LE(darkest.g, limit.g + 1);
    EXPECT_LE(darkest.b, limit.b + 1);
    EXPECT_LT(luminance(0, 0), luminance(TG_2D_IMAGE_WIDTH / 2, 0));
    EXPECT_LT(luminance(TG_2D_IMAGE_WIDTH / 2, 0), luminance(TG_2D_IMAGE_WIDTH - 1, 0));
}

INSTANTIATE_TEST_SUITE_P(Aspect, VeltoOnScreen, ::testing::Values("Original", "Expand"));

} // namespace
