// The inspector in the test game's window: velto-testgame with the renderer's developer mode under a
// private X display on lavapipe, validation on. With the first graphics scene on screen, F1 (typed with
// xdotool) opens the "Game editor" over the scene and F1 closes it again:
// - with the inspector open, the picture differs from the scene only inside one rectangle, where the
//   window stands, and the whole picture matches the golden within the stated fuzz;
// - once closed, the picture is the scene's again.
// Renew the golden with VELTO_UPDATE_GOLDENS=1 (scripts/ui-goldens --inspector) and look at it first.
//
// The frame debugger on the same scene: a right click at a point computed from the scene's tables lists
// the calls there, choosing one brings the "Debugger" tab up, F4 pauses (the picture holds while the
// game's own frame count goes on), and while paused, hovering the quad's entry tints exactly the quad's
// pixels, each the CPU mix of the paused picture's pixel and the hover colour within 1; the frame drawn
// again is shown by repeat presents.
//
// The free camera on the motion scene (double-buffered, one perspective projection): paused, the picture
// holds although the game goes on swapping its two images; ticked on, the camera shows the frame as the
// game's view did; a drag with the middle button moves the quads by the pan the camera's formula gives
// for the scene's projection and depth, and leaves the rectangles (no perspective) where they were.
//
// The "Interpolation Weight" on the motion scene: the held frame is drawn again between the game's frame
// before it and itself at the weight the slider sets, as the scene's tables place its quads and strip.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "motion_geometry.h"
#include "scene_geometry.h"
#include "screen_difference.h"
#include "support/screenshot.h"
#include "support/virtual_display.h"
#include "testgame/gfx_scene_motion.h"
#include "tree_paths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGolden = fs::path(VELTO_SOURCE_DIR) / "tests/renderer/inspector/goldens/game_editor.png";
// ImageMagick's fuzz for the golden (per channel) and the pixels allowed beyond it: text edges drawn
// by another llvmpipe build may differ by a step.
constexpr const char* kFuzz = "2%";
constexpr uint64_t kPixelsBeyondFuzz = 200;
// Game frames for what the window was sent to show on the screen, and frames a held picture is watched.
constexpr uint32_t kFramesToShow = 10;
constexpr uint32_t kFramesHeld = 40;
// The weight test's editor, on the right of the window, and its "Interpolation Weight" slider.
constexpr uint32_t kEditorLeft = 300;
constexpr int kSliderX = 410, kSliderY = 137;
// The presets test's controls: the call's "Create draw call mod" at the top of the tree, and in the
// library the new preset's "Name" and "Material", "Add", "Save" and "Load".
constexpr int kCreatePresetX = 150, kCreatePresetY = 95;
constexpr int kNameX = 450, kNameY = 60, kMaterialX = 450, kMaterialY = 84, kAddX = 380, kAddY = 108;
constexpr int kSaveX = 381, kSaveY = 92, kLoadX = 425;

using velto_test::Box;
using velto_test::difference;

// The pixels that differ between two screenshots of one size from column `left` and row `top` on.
uint64_t changedFrom(const velto_test::Screenshot& a, const velto_test::Screenshot& b, uint32_t left,
                     uint32_t top) {
    uint64_t changed = 0;
    for (uint32_t y = top; y < a.height; y++) {
        for (uint32_t x = left; x < a.width; x++) {
            changed += !(a.at(x, y) == b.at(x, y));
        }
    }
    return changed;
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
    // The picture of the frame the debugger holds. The pause shows once the renderer has drawn the frame
    // it held, which on a busy machine comes after the frames still queued when the key arrived, and a
    // busy machine can also go a press's frames without a present: shots a press's frames apart until
    // three in a row agree where `same` looks. False, with the last in `shot`, when none did.
    bool
    shootHeld(velto_test::Screenshot& shot,
              const std::function<bool(const velto_test::Screenshot&, const velto_test::Screenshot&)>& same) {
        velto_test::Screenshot before;
        if (!shoot(before)) {
            return false;
        }
        for (int attempt = 0, agreeing = 0; attempt < 16; attempt++) {
            frames(kFramesToShow);
            if (!shoot(shot)) {
                return false;
            }
            agreeing = same(before, shot) ? agreeing + 1 : 0;
            if (agreeing == 2) {
                return true;
            }
            before = shot;
        }
        return false;
    }
    // A key for the game's window, then a few of the game's frames to show it.
    void press(const char* key) {
        const std::string x = "DISPLAY=" + display.name() + " ";
        EXPECT_EQ(run(x + "xdotool search --sync --name velto-testgame windowfocus --sync >/dev/null 2>&1"),
                  0);
        EXPECT_EQ(run(x + "xdotool key --delay 50 " + key), 0);
        frames(kFramesToShow);
    }

    // Runs velto-testgame's window on graphics scene `scene`; once the scene shows, `act` drives it, and
    // then the program is let go. Its output and exit status, whether the scene showed, and the game's
    // frame counts `gameFrames` asked for meanwhile, in order.
    struct Run {
        std::string output;
        int status = -1;
        bool shown = false;
        std::vector<uint32_t> frames;
    };
    Run runScene(const std::function<void()>& act, int scene = 0) {
        const fs::path hold = folder / "hold";
        const std::string command =
            "DISPLAY=" + display.name() + " XDG_DATA_HOME='" + folder.string() +
            "' VELTO_VULKAN_VALIDATION=1 VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json "
            "ASAN_OPTIONS=detect_leaks=0 '" +
            RUNNER_PATH + "' --image '" + TESTGAME_DIR + "/testgame.z64' --window --scene " +
            std::to_string(scene) + " --developer --hold '" + hold.string() + "' --frame-query '" +
            frameQuery().string() + "' --timeout 200 2>&1";
        Run r;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return r;
        }
        // The program's output is read beside the test, which waits on what it says (that the scene shows,
        // the game's frame counts) while it drives the window.
        const std::string showing = "showing graphics scene " + std::to_string(scene) + "\n";
        std::thread reader([&] {
            char line[4096];
            while (std::fgets(line, sizeof(line), pipe) != nullptr) {
                std::lock_guard lock(outputMutex);
                output += line;
                if (std::strncmp(line, "game frames ", 12) == 0) {
                    answers.push_back(uint32_t(std::strtoul(line + 12, nullptr, 10)));
                }
                shown = shown || line == showing;
                outputChanged.notify_all();
            }
            std::lock_guard lock(outputMutex);
            ended = true;
            outputChanged.notify_all();
        });
        {
            std::unique_lock lock(outputMutex);
            outputChanged.wait(lock, [&] { return shown || ended; });
            r.shown = shown;
        }
        if (r.shown) {
            frames(kFramesToShow);
            act();
            std::ofstream(hold).put('\n');
        }
        reader.join();
        const int status = ::pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.output = output;
        r.frames = asked;
        return r;
    }
    fs::path frameQuery() const { return folder / "frames"; }
    // The game's frame count: the runner prints it when the query file appears, then removes the file.
    // 0 when it did not answer.
    uint32_t query() {
        // The runner prints its answer before it removes the file: a new query waits for that.
        const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fs::exists(frameQuery()) && std::chrono::steady_clock::now() < gone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::unique_lock lock(outputMutex);
        const size_t before = answers.size();
        std::ofstream(frameQuery()).put('\n');
        const bool answered = outputChanged.wait_for(lock, std::chrono::seconds(60), [&] {
            return answers.size() > before || ended;
        }) && answers.size() > before;
        EXPECT_TRUE(answered) << "the runner did not answer";
        return answered ? answers.back() : 0;
    }
    // The game's frame count, kept for the run's `frames`.
    void gameFrames() { asked.push_back(query()); }
    // Until the game has gone on by `n` frames: what the window was sent meanwhile is shown by then (the
    // inspector builds a frame and the picture is presented at each of the game's screen updates, the
    // game's frames held or not). However slowly a loaded machine runs the game, the wait grows with it.
    void frames(uint32_t n) {
        const uint32_t start = query();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (uint32_t now = start; now != 0 && now < start + n && std::chrono::steady_clock::now() < until;
             now = query()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the queries' pace
        }
    }
    // The mouse to (x, y) and, once the inspector has seen it there, a click of `button` (0: none), then
    // frames for what follows to show.
    void mouse(int x, int y, int button) {
        const std::string xdotool = "DISPLAY=" + display.name() + " xdotool ";
        EXPECT_EQ(run(xdotool + "mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
                      " >/dev/null 2>&1"),
                  0);
        frames(kFramesToShow);
        if (button != 0) {
            EXPECT_EQ(run(xdotool + "click " + std::to_string(button) + " >/dev/null 2>&1"), 0);
            frames(kFramesToShow);
        }
    }
    // A drag with `button` held from (x, y) to (x + dx, y + dy), each step a command of its own and
    // frames between them, so that the inspector sees the button down before the mouse moves.
    void drag(int x, int y, int dx, int dy, int button) {
        const std::string xdotool = "DISPLAY=" + display.name() + " xdotool ";
        const std::string b = std::to_string(button);
        for (const std::string& step :
             {"mousemove --sync " + std::to_string(x) + " " + std::to_string(y), "mousedown " + b,
              "mousemove --sync " + std::to_string(x + dx) + " " + std::to_string(y + dy), "mouseup " + b}) {
            EXPECT_EQ(run(xdotool + step + " >/dev/null 2>&1"), 0) << step;
            frames(kFramesToShow);
        }
    }

    velto_test::VirtualDisplay display;
    fs::path folder;
    // The run's output as the reader has it, the frame counts the runner answered and those
    // `gameFrames` asked for.
    std::mutex outputMutex;
    std::condition_variable outputChanged;
    std::string output;
    std::vector<uint32_t> answers, asked;
    bool shown = false, ended = false;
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
    EXPECT_NE(r.output.find("Device Name: llvmpipe"), std::string::npos);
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
    // The hovered call's tint against the paused picture, left of the editor's windows (everything they
    // took when F1 opened them) and the popup, which opens right of and below the pick.
    const std::array<Point, 3> first = {v[0], v[1], v[2]};
    struct Tint {
        uint64_t tinted = 0, mixedWrong = 0, outsideChanged = 0;
    };
    const auto tintOf = [&](const velto_test::Screenshot& shot) {
        const Box windows = difference(scene, open);
        Tint t;
        for (uint32_t y = windows.bottom + 4; y < 480; y++) {
            for (uint32_t x = 0; x < 640; x++) {
                if (int(x) >= pickX - 4 && int(y) >= pickY - 4 && int(y) < pickY + 90) {
                    continue;
                }
                const Point p{(x + 0.5) / 2, (y + 0.5) / 2};
                const velto_test::Rgb& before = paused.at(x, y);
                const velto_test::Rgb& after = shot.at(x, y);
                if (insideBy(first, p) > 1.0) {
                    // The hover colour (1, 0, 1) over the pixel by its alpha 127 / 255.
                    auto mix = [](uint8_t c, double tint) { return c + (tint - c) * (127.0 / 255.0); };
                    t.tinted++;
                    if (std::abs(after.r - mix(before.r, 255)) > 1 ||
                        std::abs(after.g - mix(before.g, 0)) > 1 ||
                        std::abs(after.b - mix(before.b, 255)) > 1) {
                        t.mixedWrong++;
                    }
                } else if (testgame_check::insideQuadBy(p) < -1.0 && !(before == after)) {
                    t.outsideChanged++;
                }
            }
        }
        return t;
    };
    const Run r = runScene([&] {
        shoot(scene);
        press("F1");
        shoot(open);
        mouse(pickX, pickY, 3);
        mouse(entryX, entryY, 1); // chosen: the "Debugger" tab comes up
        press("F4");
        mouse(40, 300, 0); // on the fill alone, away from every window
        const uint32_t below = difference(scene, open).bottom + 4;
        EXPECT_TRUE(shootHeld(paused, [&](const velto_test::Screenshot& a, const velto_test::Screenshot& b) {
            return changedFrom(a, b, 0, below) == 0;
        })) << "the paused picture did not settle";
        gameFrames();
        frames(kFramesHeld);
        shoot(held);
        gameFrames();
        mouse(pickX, pickY, 3);
        mouse(entryX, entryY, 0);
        // The tint shows once the editor has seen the mouse on the entry and the held frame is drawn
        // again with it: on a busy machine that can take more game frames than a press does.
        for (int attempt = 0; attempt < 12 && shoot(hovered); attempt++) {
            const Tint t = tintOf(hovered);
            if (t.tinted > 5000 && t.mixedWrong == 0) {
                break;
            }
            frames(kFramesToShow);
        }
        gameFrames();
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
    EXPECT_EQ(changedFrom(paused, held, 0, difference(scene, open).bottom + 4), 0u)
        << "the paused picture changed";
    // Asked at the pause, after the frames the held picture was watched and at its end: the game went on.
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_GE(r.frames[1], r.frames[0] + kFramesHeld) << "the game stopped while the debugger held its frame";
    EXPECT_GE(r.frames[2], r.frames[1]);
    // While paused, the held frame drawn again is shown by repeat presents of the last request.
    unsigned long shown = 0, dropped = 0, thinned = 0, newer = 0, repeated = 0;
    const size_t report = r.output.rfind("[RO64] present requests: ");
    ASSERT_NE(report, std::string::npos);
    ASSERT_EQ(std::sscanf(r.output.c_str() + report,
                          "[RO64] present requests: %lu shown, %lu dropped (%lu for the target rate), %lu "
                          "showing the game's newer frame, %lu repeated",
                          &shown, &dropped, &thinned, &newer, &repeated),
              5);
    EXPECT_GT(repeated, 0u);
    const Tint t = tintOf(hovered);
    EXPECT_GT(t.tinted, 5000u);
    EXPECT_EQ(t.mixedWrong, 0u);
    EXPECT_EQ(t.outsideChanged, 0u);
}

// What the motion scene's pixels show: a quad (by its colour) or anything else.
enum class Shade { Other, Red, Green, Yellow };
Shade shadeOf(const velto_test::Rgb& c) {
    const bool r = c.r > 200, g = c.g > 200, b = c.b < 60;
    if (r && g && b) {
        return Shade::Yellow;
    }
    if (r && c.g < 60 && b) {
        return Shade::Red;
    }
    if (g && c.r < 60 && b) {
        return Shade::Green;
    }
    return Shade::Other;
}

TEST_F(InspectorOnScreen, TheFreeCameraPansTheHeldFrameAsComputed) {
    // A tall editor, so that "Free Camera Enabled" shows without scrolling; the library folded away.
    fs::create_directories(folder / "velto-testgame");
    std::ofstream(folder / "velto-testgame" / "ro64-imgui.ini")
        << "[Window][Game editor]\nPos=8,8\nSize=340,464\nCollapsed=0\n\n"
           "[Window][Draw call library]\nPos=356,8\nSize=276,130\nCollapsed=1\n";
    constexpr int kDrag = 100;
    // Several pictures of the held frame: a game that swaps two images would show one, then the other.
    velto_test::Screenshot paused, camera, panned;
    std::array<velto_test::Screenshot, 4> held;
    // The pan: the view moves by (dx * s, 0, 0) with dx the drag's share of the display's width and
    // s = (far - near) / 5 from the projection; at the quads' depth that is P00 * dx * s / depth of the
    // viewport's half width, in the window's pixels twice the picture's.
    const auto m = [](int row, int column) { return tg_motion_projection[row * 4 + column] / 65536.0; };
    const double nearPlane = (m(3, 3) + m(3, 2)) / (m(2, 2) + m(2, 3));
    const double farPlane = (m(3, 2) - m(3, 3)) / (m(2, 2) - m(2, 3));
    const double pan = double(kDrag) / 640.0 * (farPlane - nearPlane) / 5.0;
    const double shift = 2.0 * m(0, 0) * pan / -double(TG_MOTION_DEPTH) * (tg_motion_viewport[0] / 4.0);
    const int dx = int(std::lround(shift));
    struct Pan {
        uint64_t quad = 0, misplaced = 0, notMoved = 0, rectangles = 0;
    };
    const auto panOf = [dx](const velto_test::Screenshot& camera, const velto_test::Screenshot& panned) {
        Pan p;
        for (uint32_t y = 30; y < 400; y++) { // above the strip
            for (uint32_t x = uint32_t(dx); x < 640; x++) {
                const Shade after = shadeOf(panned.at(x, y));
                if (after == Shade::Other && shadeOf(camera.at(x - dx, y)) == Shade::Other) {
                    continue;
                }
                p.quad++;
                p.misplaced += after != shadeOf(camera.at(x - dx, y));
                p.notMoved += after != shadeOf(camera.at(x, y));
            }
        }
        p.rectangles = changedFrom(panned, camera, 0, 400);
        return p;
    };
    const Run r = runScene(
        [&] {
            press("F1");
            mouse(220, 45, 1); // the "Debugger" tab
            mouse(600, 300, 0);
            press("F4");
            EXPECT_TRUE(shootHeld(paused, [](const velto_test::Screenshot& a,
                                             const velto_test::Screenshot& b) {
                return changedFrom(a, b, 352, 30) == 0;
            })) << "the paused picture did not settle";
            gameFrames();
            for (velto_test::Screenshot& shot : held) {
                frames(kFramesHeld / 4);
                shoot(shot);
            }
            gameFrames();
            mouse(25, 298, 1); // "Free Camera Enabled"
            mouse(19, 17, 1);  // the editor folded to its title bar
            mouse(400, 300, 0);
            shoot(camera);
            drag(400, 300, kDrag, 0, 2);
            // The held frame is drawn again with the moved camera at the next screen update, which on a
            // busy machine can come after the drag's frames.
            velto_test::waitForScreenshot(
                display.name(),
                [&](const velto_test::Screenshot& s) {
                    const Pan p = panOf(camera, s);
                    return p.notMoved > p.quad / 2;
                },
                60, panned);
            gameFrames();
            press("F4");
            press("F1");
        },
        3);
    SCOPED_TRACE(r.output);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.find("[vulkan-validation]"), std::string::npos);
    ASSERT_TRUE(r.shown);
    for (const velto_test::Screenshot* s :
         {&paused, &held[0], &held[1], &held[2], &held[3], &camera, &panned}) {
        ASSERT_EQ(s->width, 640u);
        ASSERT_EQ(s->height, 480u);
    }
    ASSERT_TRUE(velto_test::saveScreenshot(camera, (folder / "camera.ppm").string()));
    ASSERT_TRUE(velto_test::saveScreenshot(panned, (folder / "panned.ppm").string()));
    // Asked at the pause, after the frames the held picture was watched and at its end: the game went on.
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_GE(r.frames[1], r.frames[0] + kFramesHeld) << "the game stopped while the debugger held its frame";
    EXPECT_GE(r.frames[2], r.frames[1]);
    // Right of the editor and below the library's title, the paused picture holds and the camera, set up
    // from the frame's own view and projection, shows the same.
    uint64_t moved = 0, cameraMoved = 0;
    for (uint32_t y = 30; y < 480; y++) {
        for (uint32_t x = 352; x < 640; x++) {
            for (const velto_test::Screenshot& shot : held) {
                moved += !(paused.at(x, y) == shot.at(x, y));
            }
            cameraMoved += shadeOf(paused.at(x, y)) != shadeOf(camera.at(x, y));
        }
    }
    EXPECT_EQ(moved, 0u) << "the paused picture changed";
    EXPECT_LE(cameraMoved, 20u) << "the camera does not start from the game's view";

    const auto [quad, misplaced, notMoved, rectangles] = panOf(camera, panned);
    EXPECT_GT(quad, 3000u);
    // Only the edges may differ (the shift is rounded to whole pixels).
    EXPECT_LT(misplaced, quad / 10) << "shift " << shift;
    EXPECT_GT(notMoved, quad / 2) << "the drag did not move the scene";
    EXPECT_EQ(rectangles, 0u) << "the strip moved";
}

// The presets' library on the first scene: velto-testgame reads "ro64-presets.json" from its data folder
// at its start; the quad's call, picked in the debugger, becomes a draw-call preset under a typed name
// with the file's material; "Save" writes the file as Python's json.dumps does, and "Load" takes an edit
// of it. After each full sync the workload's materials and lights hold the words the presets give (velto
// says them on standard error when they change); the raster picture stays the scene's.
TEST_F(InspectorOnScreen, TheLibraryAddsSavesAndLoadsPresetsThatReachTheWorkload) {
    if (run("command -v python3 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs python3";
    }
    using testgame_check::Point;
    using testgame_check::screenOf;
    const fs::path data = folder / "velto-testgame";
    fs::create_directories(data);
    std::ofstream(data / "ro64-imgui.ini")
        << "[Window][Game editor]\nPos=8,8\nSize=340,464\nCollapsed=0\n\n"
           "[Window][Draw call library]\nPos=356,8\nSize=276,200\nCollapsed=0\n";
    // A material that sets the specular exponent alone (attribute bit 8), and a lights preset of one.
    auto presetFile = [](double exponent) {
        return std::string(R"({"drawCalls": {}, "materials": {"Glow": {"enabled": true, "description": )") +
               R"({"specularExponent": )" + std::to_string(exponent) +
               R"(, "enabledAttributes": 256}}}, "lights": {"Lamp": {"enabled": true, "lights": )" +
               R"([{"name": "bulb", "enabled": true, "description": {"position": [1, 2, 3], )" +
               R"("diffuseColor": [0.5, 0.25, 1]}}]}}})";
    };
    const fs::path file = data / "ro64-presets.json";
    std::ofstream(file) << presetFile(9.0);
    const Point v[4] = {screenOf(0), screenOf(1), screenOf(2), screenOf(3)};
    const Point pick{(4 * v[1].x + v[2].x + v[0].x) / 6, (4 * v[1].y + v[2].y + v[0].y) / 6};
    const int pickX = int(2 * pick.x), pickY = int(2 * pick.y);
    velto_test::Screenshot scene, chosen, named, saved, closed;
    std::string savedText;
    bool dumpsAsPython = false;
    const Run r = runScene([&] {
        shoot(scene);
        press("F1");
        mouse(pickX, pickY, 3);
        mouse(pickX + 30, pickY + 12, 1); // the quad's entry: the tree opens at its call
        shoot(chosen);
        mouse(kCreatePresetX, kCreatePresetY, 1); // "Create draw call mod"
        mouse(kNameX, kNameY, 1);
        EXPECT_EQ(run("DISPLAY=" + display.name() + " xdotool type quad >/dev/null 2>&1"), 0);
        frames(kFramesToShow);
        mouse(kMaterialX, kMaterialY, 1); // the "Material" combo, then its one entry
        mouse(kMaterialX, kMaterialY + 22, 1);
        shoot(named);
        mouse(kAddX, kAddY, 1);
        mouse(kSaveX, kSaveY, 1);
        shoot(saved);
        std::ifstream in(file);
        savedText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        dumpsAsPython = run("python3 -c \"import json,sys; t=open(sys.argv[1],encoding='utf-8').read(); "
                            "sys.exit(t != json.dumps(json.loads(t), indent=4, sort_keys=True, "
                            "ensure_ascii=False) + '\\n')\" '" +
                            file.string() + "'") == 0;
        // The material edited in the file, then "Load".
        std::string edited = savedText;
        const size_t at = edited.find("\"specularExponent\": 9.0");
        if (at != std::string::npos) {
            edited.replace(at, 23, "\"specularExponent\": 7.0");
        }
        std::ofstream(file) << edited;
        mouse(kLoadX, kSaveY, 1);
        press("F1");
        shoot(closed);
    });
    SCOPED_TRACE(r.output);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.find("[vulkan-validation]"), std::string::npos);
    ASSERT_TRUE(r.shown);
    for (const auto& [name, shot] : {std::pair{"chosen", &chosen}, {"named", &named}, {"saved", &saved}}) {
        ASSERT_TRUE(velto_test::saveScreenshot(*shot, (folder / (std::string(name) + ".ppm")).string()));
    }
    // The library's lights from the start; the quad's call took the material, 9 then 7 as its exponent
    // (word 12).
    const std::string lights = "light at 1 2 3 colour 0.5 0.25 1";
    EXPECT_NE(r.output.find("[RO64] Presets: " + lights), std::string::npos);
    auto materialWith = [&](const char* exponent) {
        for (size_t at = r.output.find("[RO64] Presets: draw call "); at != std::string::npos;
             at = r.output.find("[RO64] Presets: draw call ", at + 1)) {
            const std::string line = r.output.substr(at, r.output.find('\n', at) - at);
            const size_t words = line.find(" material ");
            if (words != std::string::npos && line.size() > words + 10 + 9 * 13 &&
                line.substr(words + 10 + 9 * 12, 8) == exponent && line.find(lights) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(materialWith("41100000")) << "no call took the material with exponent 9";
    EXPECT_TRUE(materialWith("40E00000")) << "the loaded file's exponent 7 did not reach the call";
    // What "Save" wrote: the library as read, with the new preset under its name and material.
    EXPECT_TRUE(dumpsAsPython) << savedText;
    EXPECT_NE(savedText.find("\"quad\": {"), std::string::npos) << savedText;
    EXPECT_NE(savedText.find("\"materialPresetName\": \"Glow\""), std::string::npos) << savedText;
    // The presets feed only the ray tracer: the picture is the scene's.
    EXPECT_EQ(difference(scene, closed).count, 0u) << "the raster picture changed";
}

// The held frame drawn again at the "Interpolation Weight" the slider sets: on the motion scene, paused,
// the picture at weight w is the frame between the game's frame before the held one and the held one, at
// w; at 1 the held frame itself. Judged beside the editor, which stands on the right, against the scene's
// own tables for the frame its bits show.
TEST_F(InspectorOnScreen, TheHeldFrameIsDrawnAtTheSlidersWeight) {
    fs::create_directories(folder / "velto-testgame");
    std::ofstream(folder / "velto-testgame" / "ro64-imgui.ini")
        << "[Window][Game editor]\nPos=" << kEditorLeft
        << ",8\nSize=332,464\nCollapsed=0\n\n"
           "[Window][Draw call library]\nPos="
        << kEditorLeft << ",450\nSize=276,130\nCollapsed=1\n";
    // Left of the editor, in the picture's pixels (the window shows them twice their size).
    const testgame_check::PixelBox box{0, 0, kEditorLeft / 2 - 4, 240};
    auto errors = [&](const velto_test::Screenshot& shot, const testgame_check::MotionQuads& quads) {
        const auto pixel = [&](uint32_t x, uint32_t y) {
            const velto_test::Rgb& c = shot.at(2 * x + 1, 2 * y + 1);
            const uint8_t rgb[3] = {c.r, c.g, c.b};
            return testgame_check::motionSceneColour(rgb);
        };
        return testgame_check::motionPictureErrorsIn(
            pixel, quads, box, [](uint32_t, uint32_t, uint16_t, uint16_t) { return true; });
    };
    auto frameOf = [](const velto_test::Screenshot& shot) {
        return testgame_check::motionFrameBits([&](uint32_t x, uint32_t y) {
            const velto_test::Rgb& c = shot.at(2 * x + 1, 2 * y + 1);
            const uint8_t rgb[3] = {c.r, c.g, c.b};
            return testgame_check::motionSceneColour(rgb);
        });
    };
    // The fewest errors of the frame between at w, with and without the pairs' history.
    auto errorsAt = [&](const velto_test::Screenshot& shot, uint32_t frame, double w) {
        return std::min(errors(shot, testgame_check::motionQuadsAt(frame, w, true)),
                        errors(shot, testgame_check::motionQuadsAt(frame, w, false)));
    };
    constexpr uint32_t kFew = 40;
    velto_test::Screenshot paused, half, previous;
    int frame = -1;
    bool halfShown = false, previousShown = false;
    const Run r = runScene(
        [&] {
            press("F1");
            mouse(kEditorLeft + 212, 45, 1); // the "Debugger" tab
            mouse(100, 300, 0);
            const auto sameFrame = [&](const velto_test::Screenshot& a, const velto_test::Screenshot& b) {
                return frameOf(a) >= 0 && frameOf(a) == frameOf(b);
            };
            press("F4");
            EXPECT_TRUE(shootHeld(paused, sameFrame)) << "the paused picture did not settle";
            frame = frameOf(paused);
            // A cut frame shows its own picture at every weight: play on to another one.
            for (int attempt = 0; attempt < 4 && frame >= 0 && frame % TG_MOTION_SHOT_FRAMES == 0;
                 attempt++) {
                press("F4");
                press("F4");
                EXPECT_TRUE(shootHeld(paused, sameFrame)) << "the paused picture did not settle";
                frame = frameOf(paused);
            }
            if (frame < 1) {
                return;
            }
            // Ctrl and a click make the slider a text field; the number typed and Return set it.
            for (const auto& [text, shot, shown] :
                 {std::tuple{"0.5", &half, &halfShown}, std::tuple{"0", &previous, &previousShown}}) {
                const double w = std::strtod(text, nullptr);
                const std::string x = "DISPLAY=" + display.name() + " xdotool ";
                EXPECT_EQ(run(x + "mousemove --sync " + std::to_string(kSliderX) + " " +
                              std::to_string(kSliderY) + " keydown Control_L click 1 keyup Control_L " +
                              "key ctrl+a type " + text + " >/dev/null 2>&1"),
                          0);
                EXPECT_EQ(run(x + "key Return mousemove --sync 100 300 >/dev/null 2>&1"), 0);
                *shown = velto_test::waitForScreenshot(
                    display.name(),
                    [&](const velto_test::Screenshot& s) { return errorsAt(s, uint32_t(frame), w) <= kFew; },
                    60, *shot);
            }
            press("F4");
            press("F1");
        },
        3);
    SCOPED_TRACE(r.output);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.find("[vulkan-validation]"), std::string::npos);
    ASSERT_TRUE(r.shown);
    ASSERT_TRUE(velto_test::saveScreenshot(paused, (folder / "paused.ppm").string()));
    ASSERT_GE(frame, 1) << "no frame number on the paused picture";
    const uint32_t f = uint32_t(frame);
    EXPECT_LE(errors(paused, testgame_check::motionQuadsAt(f, 1.0)), kFew) << "the held frame " << f;
    ASSERT_TRUE(velto_test::saveScreenshot(half, (folder / "half.ppm").string()));
    ASSERT_TRUE(velto_test::saveScreenshot(previous, (folder / "previous.ppm").string()));
    EXPECT_TRUE(halfShown) << "at 0.5: " << errorsAt(half, f, 0.5) << " pixels off, frame " << f;
    EXPECT_TRUE(previousShown) << "at 0: " << errorsAt(previous, f, 0.0) << " pixels off, frame " << f;
    // At 0 the strip's stripes stand two texels back and the quads where the frame before had them.
    EXPECT_GT(errors(previous, testgame_check::motionQuadsAt(f, 1.0)), 4 * kFew)
        << "the picture did not move from frame " << f;
    EXPECT_EQ(frameOf(previous), frame) << "the frame bits are the held frame's";
}

} // namespace
