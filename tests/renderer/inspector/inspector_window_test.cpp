// The inspector in the test game's window: velto-testgame with the renderer's developer mode under a
// private X display on lavapipe, validation on. With the first graphics scene on screen, F1 (typed with
// xdotool) opens the "Game editor" over the scene and F1 closes it again:
// - with the inspector open, the picture differs from the scene only inside one rectangle, where the
//   window stands, and the whole picture matches the golden within the stated fuzz;
// - once closed, the picture is the scene's again.
// Renew the golden with VELTO_UPDATE_GOLDENS=1 (scripts/ui-goldens --inspector) and look at it first.
//
// The frame debugger on the same scene: a right click at a point computed from the scene's tables lists
// the calls there, choosing one brings the "Debugger" tab up, F4 pauses (the picture holds), and while
// paused, hovering the quad's entry tints exactly the quad's pixels, each the CPU mix of the paused
// picture's pixel and the hover colour within 1.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "scene_geometry.h"
#include "screen_difference.h"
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

using velto_test::Box;
using velto_test::difference;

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

    // Runs velto-testgame's window on the first scene; once the scene shows, `act` drives it, and then the
    // program is let go. Its output and exit status, and whether the scene showed.
    struct Run {
        std::string output;
        int status = -1;
        bool shown = false;
    };
    Run runScene(const std::function<void()>& act) {
        const fs::path hold = folder / "hold";
        const std::string command =
            "DISPLAY=" + display.name() + " XDG_DATA_HOME='" + folder.string() +
            "' VELTO_VULKAN_VALIDATION=1 VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json "
            "ASAN_OPTIONS=detect_leaks=0 '" +
            RUNNER_PATH + "' --image '" + TESTGAME_DIR +
            "/testgame.z64' --window --scene 0 --developer --hold '" + hold.string() + "' --timeout 200 2>&1";
        Run r;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return r;
        }
        char line[4096];
        while (std::fgets(line, sizeof(line), pipe) != nullptr) {
            r.output += line;
            if (!r.shown && std::string(line) == "showing graphics scene 0\n") {
                r.shown = true;
                std::this_thread::sleep_for(std::chrono::seconds(1));
                act();
                std::ofstream(hold).put('\n');
            }
        }
        const int status = ::pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return r;
    }
    // The mouse to (x, y), then a click of `button` (0: none), then time for frames to follow.
    void mouse(int x, int y, int button) {
        std::string command = "DISPLAY=" + display.name() + " xdotool mousemove --sync " + std::to_string(x) +
                              " " + std::to_string(y);
        if (button != 0) {
            command += " sleep 0.3 click " + std::to_string(button);
        }
        EXPECT_EQ(run(command + " >/dev/null 2>&1"), 0);
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }

    velto_test::VirtualDisplay display;
    fs::path folder;
};

TEST_F(InspectorOnScreen, F1OpensTheGameEditorOverTheSceneAndClosesIt) {
    velto_test::Screenshot scene, open, closed;
    const Run r = runScene([&] {
        shoot(scene);
        press("F1");
        shoot(open);
        press("F1");
        shoot(closed);
    });
    SCOPED_TRACE(r.output);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Device: llvmpipe"), std::string::npos);
    EXPECT_EQ(r.output.find("[vulkan-validation]"), std::string::npos);
    ASSERT_TRUE(r.shown);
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

TEST_F(InspectorOnScreen, TheDebuggerPausesPicksAndTintsThePickedCall) {
    using testgame_check::insideBy;
    using testgame_check::Point;
    using testgame_check::screenOf;
    // The window shows the 320 x 240 picture at twice its size from the top left.
    const Point v[4] = {screenOf(0), screenOf(1), screenOf(2), screenOf(3)};
    // Inside the quad's second half, under the nested triangle: the popup lists the quad first.
    const Point pick{(4 * v[3].x + v[0].x + v[2].x) / 6, (4 * v[3].y + v[0].y + v[2].y) / 6};
    const int pickX = int(2 * pick.x), pickY = int(2 * pick.y);
    const int entryX = pickX + 30, entryY = pickY + 12; // the popup's first line
    velto_test::Screenshot scene, open, paused, held, hovered;
    const Run r = runScene([&] {
        shoot(scene);
        press("F1");
        shoot(open);
        mouse(pickX, pickY, 3);
        mouse(entryX, entryY, 1); // chosen: the "Debugger" tab comes up
        press("F4");
        mouse(40, 300, 0); // on the fill alone, away from every window
        shoot(paused);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        shoot(held);
        mouse(pickX, pickY, 3);
        mouse(entryX, entryY, 0);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        shoot(hovered);
        press("Escape");
        press("F4");
        press("F1");
    });
    SCOPED_TRACE(r.output);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.find("[vulkan-validation]"), std::string::npos);
    ASSERT_TRUE(r.shown);
    for (const velto_test::Screenshot* s : {&scene, &open, &paused, &held, &hovered}) {
        ASSERT_EQ(s->width, 640u);
        ASSERT_EQ(s->height, 480u);
    }
    ASSERT_TRUE(velto_test::saveScreenshot(hovered, (folder / "hovered.ppm").string()));
    ASSERT_TRUE(velto_test::saveScreenshot(paused, (folder / "paused.ppm").string()));
    // Left out of the comparisons: the editor's windows (everything they took when F1 opened them, whatever
    // the tab shows) and the popup, which opens right of and below the pick.
    const Box windows = difference(scene, open);
    uint64_t moved = 0;
    for (uint32_t y = windows.bottom + 4; y < 480; y++) {
        for (uint32_t x = 0; x < 640; x++) {
            moved += !(paused.at(x, y) == held.at(x, y));
        }
    }
    EXPECT_EQ(moved, 0u) << "the paused picture changed";
    auto excluded = [&](uint32_t x, uint32_t y) {
        return y < windows.bottom + 4 || (int(x) >= pickX - 4 && int(y) >= pickY - 4 && int(y) < pickY + 90);
    };
    const std::array<Point, 3> first = {v[0], v[1], v[2]};
    uint64_t tinted = 0, mixedWrong = 0, outsideChanged = 0;
    for (uint32_t y = 0; y < 480; y++) {
        for (uint32_t x = 0; x < 640; x++) {
            if (excluded(x, y)) {
                continue;
            }
            const Point p{(x + 0.5) / 2, (y + 0.5) / 2};
            const velto_test::Rgb& before = paused.at(x, y);
            const velto_test::Rgb& after = hovered.at(x, y);
            if (insideBy(first, p) > 1.0) {
                // The hover colour (1, 0, 1) over the pixel by its alpha 127 / 255.
                auto mix = [](uint8_t c, double tint) { return c + (tint - c) * (127.0 / 255.0); };
                tinted++;
                if (std::abs(after.r - mix(before.r, 255)) > 1 || std::abs(after.g - mix(before.g, 0)) > 1 ||
                    std::abs(after.b - mix(before.b, 255)) > 1) {
                    mixedWrong++;
                }
            } else if (testgame_check::insideQuadBy(p) < -1.0 && !(before == after)) {
                outsideChanged++;
            }
        }
    }
    EXPECT_GT(tinted, 5000u);
    EXPECT_EQ(mixedWrong, 0u);
    EXPECT_EQ(outsideChanged, 0u);
}

} // namespace
