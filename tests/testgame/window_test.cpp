// The test game on screen: velto-testgame under a private X display with the renderer in its window on
// lavapipe, validation on. After its scenes the game draws one graphics scene every frame into the image
// the screen shows; once it has been on screen a while, a screenshot of the display is compared with a
// picture this file computes from the scene's own tables, not from any shader:
// - the first scene: the background fill everywhere but its quad and its texture rectangle, which both
//   draw black (the quad's texel is read before any texture is loaded, the rectangle has no shade colour
//   to multiply its texel by). A band of one console pixel along the quad's edges is not compared, so the
//   picture holds whether the window shows the frame from console memory or drawn at the window's scale;
// - the 2D scene: its background image copied texel for texel, each console pixel two by two window
//   pixels, within one step of 255 per channel (5-bit colour widened by bit replication or by scaling).
// The run passes every scene and exits 0, and the validation layer reports nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/screenshot.h"
#include "support/virtual_display.h"
#include "testgame/gfx_scene_2d.h"
#include "testgame/scene_geometry.h"
#include "tree_paths.h"

namespace fs = std::filesystem;
using velto_test::Rgb;

namespace {

constexpr int kScale = 2; // a 640 x 480 window over the console's 320 x 240

struct SceneRun {
    int exit_code = -1;
    std::string output;
    bool shown = false;
    velto_test::Screenshot shot;
    std::string screenshot_error;
};

uint8_t widen5(uint32_t v) {
    return uint8_t(v << 3 | v >> 2);
}

Rgb rgb16(uint16_t pixel) {
    return {widen5(pixel >> 11 & 31), widen5(pixel >> 6 & 31), widen5(pixel >> 1 & 31)};
}

std::string describe(Rgb c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

class TestGameOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display = new velto_test::VirtualDisplay();
        if (!display->start("640x480x24")) {
            delete display;
            display = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }

    void SetUp() override {
        if (display == nullptr) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        folder_ = fs::temp_directory_path() / ("velto-testgame-window-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs the game showing graphics scene `scene`, takes the screenshot while it holds the scene on
    // screen, then lets it end.
    SceneRun show(int scene) {
        const fs::path hold = folder_ / "hold";
        const std::string command =
            "XDG_DATA_HOME='" + folder_.string() +
            "' VELTO_VULKAN_VALIDATION=1 VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json "
            // The graphics driver's own allocations outlive the modules that made them.
            "ASAN_OPTIONS=detect_leaks=0 '" +
            RUNNER_PATH + "' --image '" + TESTGAME_DIR + "/testgame.z64' --window --scene " +
            std::to_string(scene) + " --hold '" + hold.string() + "' --timeout 150 2>&1";
        SceneRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return run;
        }
        const std::string shown = "showing graphics scene " + std::to_string(scene) + "\n";
        char line[4096];
        while (std::fgets(line, sizeof(line), pipe) != nullptr) {
            run.output += line;
            if (!run.shown && run.output.size() >= shown.size() &&
                run.output.compare(run.output.size() - shown.size(), shown.size(), shown) == 0) {
                run.shown = true;
                velto_test::takeScreenshot(display->name(), run.shot, run.screenshot_error);
                std::ofstream(hold).put('\n');
            }
        }
        const int status = ::pclose(pipe);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }

    // The run went through and the screenshot is of the whole 640 x 480 display.
    static void expectCleanRun(const SceneRun& run) {
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.output.find("Device Name: llvmpipe"), std::string::npos) << "not drawn on lavapipe";
        EXPECT_EQ(run.output.find("[vulkan-validation]"), std::string::npos);
        EXPECT_EQ(run.output.find("Validation requested but"), std::string::npos);
        ASSERT_TRUE(run.shown) << "the scene never reached the screen";
        ASSERT_TRUE(run.screenshot_error.empty()) << run.screenshot_error;
        ASSERT_EQ(run.shot.width, 640u);
        ASSERT_EQ(run.shot.height, 480u);
    }

    static inline velto_test::VirtualDisplay* display = nullptr;
    fs::path folder_;
};

TEST_F(TestGameOnScreen, FirstSceneShowsItsFillQuadAndRectangle) {
    const SceneRun run = show(0);
    SCOPED_TRACE(run.output);
    expectCleanRun(run);
    if (HasFatalFailure()) {
        return;
    }
    const Rgb background = rgb16(uint16_t(TG_SCENE_FILL_COLOR)), black{};
    uint32_t wrong = 0, quad = 0, rectangle = 0;
    for (uint32_t y = 0; y < 480; y++) {
        for (uint32_t x = 0; x < 640; x++) {
            // The window pixel's centre in console pixels.
            const testgame_check::Point p{(x + 0.5) / kScale, (y + 0.5) / kScale};
            const double in = testgame_check::insideQuadBy(p);
            Rgb want = background;
            if (testgame_check::inTextureRectangle(int(p.x), int(p.y))) {
                want = black;
                rectangle++;
            } else if (in > 1.0) {
                want = black;
                quad++;
            } else if (in > -1.0) {
                continue; // the quad's edge
            }
            const Rgb got = run.shot.at(x, y);
            if (got != want && wrong++ < 8) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << describe(got) << ", want "
                              << describe(want);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(rectangle, 16u * 16 * kScale * kScale);
    EXPECT_GT(quad, 50000u);
}

TEST_F(TestGameOnScreen, TwoDimensionalSceneShowsItsImageTexelForTexel) {
    const SceneRun run = show(2);
    SCOPED_TRACE(run.output);
    expectCleanRun(run);
    if (HasFatalFailure()) {
        return;
    }
    uint32_t wrong = 0;
    for (uint32_t ty = 0; ty < TG_2D_IMAGE_HEIGHT; ty++) {
        for (uint32_t tx = 0; tx < TG_2D_IMAGE_WIDTH; tx++) {
            const Rgb want = rgb16(tg_2d_pixel(tx, ty));
            for (int dy = 0; dy < kScale; dy++) {
                for (int dx = 0; dx < kScale; dx++) {
                    const uint32_t x = (TG_2D_FRAME_X + tx) * kScale + dx,
                                   y = (TG_2D_FRAME_Y + ty) * kScale + dy;
                    const Rgb got = run.shot.at(x, y);
                    const bool close = std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 &&
                                       std::abs(got.b - want.b) <= 1;
                    if (!close && wrong++ < 8) {
                        ADD_FAILURE() << "texel " << tx << "," << ty << " at " << x << "," << y << ": "
                                      << describe(got) << ", want " << describe(want);
                    }
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

} // namespace
