// The inspector in the test game's window: velto-testgame with the renderer's developer mode under a
// private X display on lavapipe, validation on. With the first graphics scene on screen, F1 (typed with
// xdotool) opens the "Game editor" over the scene and F1 closes it again:
// - with the inspector open, the picture differs from the scene only inside one rectangle, where the
//   window stands, and the whole picture matches the golden within the stated fuzz;
// - once closed, the picture is the scene's again.
// Renew the golden with VELTO_UPDATE_GOLDENS=1 (scripts/ui-goldens --inspector) and look at it first.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/screenshot.h"
#include "support/virtual_display.h"
#include "tree_paths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGolden = fs::path(VELTO_SOURCE_DIR) / "tests/renderer/inspector/goldens/game_editor.png";
// ImageMagick's fuzz for the golden (per channel) and the pixels allowed beyond it: text edges drawn
// by another llvmpipe build may differ by a step.
constexpr const char* kFuzz = "2%";
constexpr uint64_t kPixelsBeyondFuzz = 200;

struct Box {
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    uint64_t count = 0;
};

// Where two screenshots of one size differ.
Box difference(const velto_test::Screenshot& a, const velto_test::Screenshot& b) {
    Box box;
    for (uint32_t y = 0; y < a.height; y++) {
        for (uint32_t x = 0; x < a.width; x++) {
            if (!(a.at(x, y) == b.at(x, y))) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
                box.count++;
            }
        }
    }
    return box;
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

class InspectorOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xwd", "compare", "convert"}) {
            if (run(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0) {
                GTEST_SKIP() << "needs " << tool;
            }
        }
        if (!display.start("640x480x24")) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        folder = fs::temp_directory_path() / ("velto-inspector-window-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (!HasFailure()) {
            fs::remove_all(folder);
        }
    }

    bool shoot(velto_test::Screenshot& shot) {
        std::string error;
        const bool ok = velto_test::takeScreenshot(display.name(), shot, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // A key for the game's window, then time for a few frames to show it.
    void press(const char* key) {
        const std::string x = "DISPLAY=" + display.name() + " ";
        EXPECT_EQ(run(x + "xdotool search --sync --name velto-testgame windowfocus --sync >/dev/null 2>&1"),
                  0);
        EXPECT_EQ(run(x + "xdotool key --delay 50 " + key), 0);
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }

    velto_test::VirtualDisplay display;
    fs::path folder;
};

TEST_F(InspectorOnScreen, F1OpensTheGameEditorOverTheSceneAndClosesIt) {
    const fs::path hold = folder / "hold";
    const std::string command =
        "DISPLAY=" + display.name() + " XDG_DATA_HOME='" + folder.string() +
        "' VELTO_VULKAN_VALIDATION=1 VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json "
        "ASAN_OPTIONS=detect_leaks=0 '" RUNNER_PATH "' --image '" TESTGAME_DIR
        "/testgame.z64' --window --scene 0 --developer --hold '" +
        hold.string() + "' --timeout 200 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    velto_test::Screenshot scene, open, closed;
    bool shown = false;
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        output += line;
        if (!shown && std::string(line) == "showing graphics scene 0\n") {
            shown = true;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            shoot(scene);
            press("F1");
            shoot(open);
            press("F1");
            shoot(closed);
            std::ofstream(hold).put('\n');
        }
    }
    const int status = ::pclose(pipe);
    SCOPED_TRACE(output);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), 0);
    EXPECT_NE(output.find("Device: llvmpipe"), std::string::npos);
    EXPECT_EQ(output.find("[vulkan-validation]"), std::string::npos);
    ASSERT_TRUE(shown);
    ASSERT_EQ(scene.width, 640u);
    ASSERT_EQ(open.width, 640u);
    ASSERT_EQ(closed.width, 640u);

    // The window stands in one rectangle; everything around it is the scene.
    const Box editor = difference(scene, open);
    ASSERT_GT(editor.count, 1000u) << "the inspector did not open";
    EXPECT_LT(uint64_t(editor.right - editor.left) * (editor.bottom - editor.top), 640u * 480u / 2);
    EXPECT_EQ(difference(scene, closed).count, 0u) << "the inspector did not close";

    const fs::path shot = folder / "open.ppm";
    ASSERT_TRUE(velto_test::saveScreenshot(open, shot.string()));
    if (std::getenv("VELTO_UPDATE_GOLDENS") != nullptr) {
        ASSERT_EQ(run("convert '" + shot.string() + "' '" + kGolden.string() + "'"), 0);
    }
    const std::string compare = "compare -metric AE -fuzz " + std::string(kFuzz) + " '" + shot.string() +
                                "' '" + kGolden.string() + "' '" + (folder / "difference.png").string() +
                                "' 2>&1";
    FILE* metric = ::popen(compare.c_str(), "r");
    ASSERT_NE(metric, nullptr);
    char figure[256] = {};
    const bool read = std::fgets(figure, sizeof(figure), metric) != nullptr;
    ::pclose(metric);
    ASSERT_TRUE(read);
    EXPECT_LE(std::strtoull(figure, nullptr, 10), kPixelsBeyondFuzz) << "pixels beyond the fuzz: " << figure;
}

} // namespace
