// F1 in the real velto as a player runs it: the stored cartridge started at once, the first graphics
// scene on screen, a virtual X display and lavapipe with validation on. With developer mode on in the
// stored graphics settings, F1 opens the "Game editor" over the picture at the window's top left and F1
// closes it again; with it off, F1 says that the inspector is not available and the picture stays.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "screen_difference.h"
#include "support/program_run.h"
#include "support/virtual_display.h"
#include "tree_paths.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = VELTO_BINARY_DIR + "/bin/";
// The window velto opens on the 1920x1080 screen, centred.
constexpr uint32_t kWindowLeft = 160, kWindowTop = 90, kWindowRight = 1760, kWindowBottom = 990;

std::string graphicsSettings(bool developerMode) {
    return std::string(
               R"({"api_option": "Auto", "ar_option": "Original", "cutscene_aspect_ratio_mode": "Clamp16x9",
"developer_mode": )") +
           (developerMode ? "true" : "false") +
           R"(, "distant_detail": "Off", "ds_option": 0, "graphics_backend": "auto", "hpfb_option": "Off",
"hr_option": "Clamp16x9", "interpolation": false, "msaa_option": "None", "object_distance": "Original",
"res_option": "Auto", "rr_manual_value": 30, "rr_option": "Manual", "show_fps_counter": false,
"texture_streaming": "Off", "wm_option": "Windowed"})";
}

class VeltoInspector : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "needs xdotool";
        }
        if (!display_.start("1920x1080x24")) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        char pattern[] = "/tmp/velto-inspector-XXXXXX";
        folder_ = mkdtemp(pattern);
        auto environment = velto_test::veltoEnvironment(folder_);
        environment.insert(
            {{"VELTO_AUTO_START", "1"}, {"VELTO_TESTGAME_SCENE", "0"}, {"VELTO_VULKAN_VALIDATION", "1"}});
        program_.emplace(folder_, environment);
    }
    void TearDown() override {
        program_.reset();
        if (!folder_.empty() && !HasFailure()) {
            fs::remove_all(folder_);
        }
    }

    velto_test::Screenshot shoot() {
        velto_test::Screenshot shot;
        std::string error;
        EXPECT_TRUE(velto_test::takeScreenshot(display_.name(), shot, error)) << error;
        return shot;
    }
    void pressF1() {
        const std::string x = "DISPLAY=" + display_.name() + " xdotool ";
        EXPECT_EQ(std::system((x + "search --sync --name 'Pomki-Velto: Recompiled' windowfocus --sync "
                                   ">/dev/null 2>&1")
                                  .c_str()),
                  0);
        EXPECT_EQ(std::system((x + "key F1").c_str()), 0);
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }

    velto_test::VirtualDisplay display_;
    fs::path folder_;
    std::optional<velto_test::ProgramRun> program_;
};

TEST_P(VeltoInspector, F1FollowsTheStoredDeveloperMode) {
    const bool developerMode = GetParam();
    program_->start(kBin + "velto-store-rom", {VELTO_BINARY_DIR + "/testgame/testgame.z64"});
    ASSERT_EQ(program_->wait(60), 0) << program_->output();
    const fs::path settings = folder_ / "data" / "VeltoRecompiled";
    fs::create_directories(settings);
    std::ofstream(settings / "graphics.json") << graphicsSettings(developerMode);

    program_->start(kBin + "velto", {});
    ASSERT_TRUE(program_->waitFor("finished its scenes", 400)) << program_->output();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const velto_test::Screenshot scene = shoot();
    pressF1();
    const velto_test::Screenshot open = shoot();
    pressF1();
    const velto_test::Screenshot closed = shoot();
    program_->stop();
    const std::string text = program_->output();
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos);
    ASSERT_EQ(scene.width, 1920u);
    ASSERT_EQ(open.width, 1920u);
    ASSERT_EQ(closed.width, 1920u);
    const bool refused =
        text.find("Inspector is not available: developer mode is not enabled in the configuration.") !=
        std::string::npos;
    const velto_test::Box editor = velto_test::difference(scene, open);
    if (!developerMode) {
        EXPECT_TRUE(refused);
        EXPECT_EQ(editor.count, 0u) << "nothing opened";
        return;
    }
    EXPECT_FALSE(refused);
    ASSERT_GT(editor.count, 1000u) << "the inspector did not open";
    // Its windows stand at the window's top left, inside the window.
    EXPECT_GE(editor.left, kWindowLeft);
    EXPECT_LE(editor.left, kWindowLeft + 16);
    EXPECT_GE(editor.top, kWindowTop);
    EXPECT_LE(editor.top, kWindowTop + 16);
    EXPECT_LE(editor.right, kWindowRight);
    EXPECT_LE(editor.bottom, kWindowBottom);
    EXPECT_EQ(velto_test::difference(scene, closed).count, 0u) << "the inspector did not close";
}

INSTANTIATE_TEST_SUITE_P(DeveloperMode, VeltoInspector, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

} // namespace
