// Frames between the game's frames in `velto` as a player runs it (a stored cartridge, the automatic start,
// a virtual X display, lavapipe with validation on), on the test game's motion scene at 20 frames a second
// with a Manual 40 Hz target: two display frames per game frame, the first halfway, and the scene's camera
// cuts counted (its first cut comes 16 game frames in). (Forty rather than sixty: a sanitizer build on
// lavapipe draws too slowly for sixty, and a game held back by the renderer misses retraces, which makes
// its detected rate come and go.) With the camera-cut test switched off no cut is
// counted; with the player's interpolation off the target is 30 and no frame is generated between two
// game frames. The frame rate the renderer detects from the game's swaps may change while a loaded
// machine makes the game miss retraces, so the runs look for the state line rather than wait for quiet.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/screenshot.h"
#include "support/virtual_display.h"
#include "testgame/motion_geometry.h"
#include "tree_paths.h"

namespace fs = std::filesystem;
using testgame_check::MotionQuads;
using testgame_check::Point;
using velto_test::Rgb;

namespace {

const std::string kBin = VELTO_BINARY_DIR "/bin/";

std::string graphicsSettings(bool interpolation, uint32_t refreshRate) {
    return std::string(R"({"api_option": "Auto", "ar_option": "Original", "graphics_backend": "auto",
"hpfb_option": "Off", "hr_option": "Original", "interpolation": )") +
           (interpolation ? "true" : "false") + R"(, "msaa_option": "None", "res_option": "Original",
"rr_manual_value": )" +
           std::to_string(refreshRate) +
           R"(, "rr_option": "Manual", "texture_streaming": "Off", "wm_option": "Windowed"})";
}

// The scene's colours as the window shows them (RGBA16 widened to 8 bits a channel): background, the three
// quads, the set and the clear bit.
Rgb widened(uint16_t pixel) {
    auto channel = [](uint32_t five) { return uint8_t(five << 3 | five >> 2); };
    return {channel(pixel >> 11), channel((pixel >> 6) & 31), channel((pixel >> 1) & 31)};
}
constexpr int kBackground = TG_MOTION_OBJECTS, kBitSet = TG_MOTION_OBJECTS + 1,
              kBitClear = TG_MOTION_OBJECTS + 2;

// The scene colour a window pixel shows, or -1 for a blend of two.
int colourOf(Rgb c) {
    const uint16_t palette[] = {tg_motion_pixels[0],  tg_motion_pixels[1], tg_motion_pixels[2],
                                TG_MOTION_BACKGROUND, TG_MOTION_BIT_SET,   TG_MOTION_BIT_CLEAR};
    for (int i = 0; i < 6; i++) {
        const Rgb p = widened(palette[i]);
        if (std::abs(c.r - p.r) + std::abs(c.g - p.g) + std::abs(c.b - p.b) <= 24) {
            return i;
        }
    }
    return -1;
}

// One screenshot of the scene: the game frame its bits name, and how well it matches the quads at each
// weight the renderer may have shown it at.
struct ShotVerdict {
    int frame = -1;
    uint32_t compared = 0;
    uint32_t wrongCurrent = 0, wrongHalfway = 0, wrongHalfwayFresh = 0;
};

constexpr double kBand = 0.75; // console pixels

ShotVerdict judge(const velto_test::Screenshot& shot) {
    ShotVerdict v;
    // The picture: where the middle row and the middle column stop being black (the window around the
    // picture is; inside it only the clear bits are, away from the middle).
    auto lit = [](Rgb c) { return c.r > 8 || c.g > 8 || c.b > 8; };
    uint32_t left = shot.width, top = shot.height, right = 0, bottom = 0;
    for (uint32_t x = 0; x < shot.width; x++) {
        if (lit(shot.at(x, shot.height / 2))) {
            left = std::min(left, x);
            right = x + 1;
        }
    }
    for (uint32_t y = 0; y < shot.height; y++) {
        if (lit(shot.at(shot.width / 2, y))) {
            top = std::min(top, y);
            bottom = y + 1;
        }
    }
    if (right <= left + 320 || bottom <= top + 240) {
        return v;
    }
    const double sx = (right - left) / 320.0, sy = (bottom - top) / 240.0;
    auto windowPixel = [&](double cx, double cy) {
        return shot.at(left + uint32_t(cx * sx), top + uint32_t(cy * sy));
    };
    int frame = 0;
    for (uint32_t i = 0; i < TG_MOTION_FRAME_BITS; i++) {
        const int c = colourOf(windowPixel(TG_MOTION_BIT_X(i) + TG_MOTION_BIT_SIZE / 2.0,
                                           TG_MOTION_BIT_Y + TG_MOTION_BIT_HEIGHT / 2.0));
        if (c != kBitSet && c != kBitClear) {
            return v;
        }
        frame |= (c == kBitSet ? 1 : 0) << i;
    }
    v.frame = frame;
    const uint32_t f = uint32_t(frame);
    const MotionQuads current = testgame_check::motionQuadsAt(f, 1.0);
    const MotionQuads halfway = testgame_check::motionQuadsAt(f, 0.5);
    const MotionQuads fresh = testgame_check::motionQuadsAt(f, 0.5, false);
    for (uint32_t y = top; y < bottom; y += 3) {
        for (uint32_t x = left; x < right; x += 3) {
            const Point p{(x + 0.5 - left) / sx, (y + 0.5 - top) / sy};
            if (p.y < TG_MOTION_BIT_Y + TG_MOTION_BIT_HEIGHT + 2) {
                continue;
            }
            const int got = colourOf(shot.at(x, y));
            bool e0 = false, e1 = false, e2 = false;
            // The window's filter blends the picture's pixels across each edge: the band along the
            // edges is not judged.
            const int a = current.coverAt(p, kBand, e0), b = halfway.coverAt(p, kBand, e1),
                      c = fresh.coverAt(p, kBand, e2);
            if (e0 || e1 || e2 || got < 0) {
                continue;
            }
            auto colour = [](int cover) { return cover < 0 ? kBackground : cover; };
            v.compared++;
            v.wrongCurrent += got != colour(a);
            v.wrongHalfway += got != colour(b);
            v.wrongHalfwayFresh += got != colour(c);
        }
    }
    return v;
}

class VeltoInterpolation : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.start("1280x960x24")) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        char pattern[] = "/tmp/velto-interpolation-XXXXXX";
        folder_ = mkdtemp(pattern);
        auto environment = velto_test::veltoEnvironment(folder_);
        environment.insert({{"VELTO_AUTO_START", "1"},
                            {"VELTO_TESTGAME_SCENE", "3"},
                            {"VELTO_TESTGAME_GAME_RATE", "20"},
                            {"VELTO_VULKAN_VALIDATION", "1"}});
        program_.emplace(folder_, environment);
        program_->start(kBin + "velto-store-rom", {VELTO_BINARY_DIR "/testgame/testgame.z64"});
        ASSERT_EQ(program_->wait(60), 0) << program_->output();
    }
    void TearDown() override {
        program_.reset();
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
    }

    void runVelto(bool interpolation, const std::map<std::string, std::string>& extra) {
        const fs::path settings = folder_ / "data" / "VeltoRecompiled";
        fs::create_directories(settings);
        std::ofstream(settings / "graphics.json") << graphicsSettings(interpolation, 40);
        // Each run has the set-up's environment and its own additions only.
        if (baseEnvironment_.empty()) {
            baseEnvironment_ = program_->environment();
        }
        program_->environment() = baseEnvironment_;
        for (const auto& [name, value] : extra) {
            program_->environment()[name] = value;
        }
        // Each run reads only what it wrote: the graphics workers' logs of earlier runs go.
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().filename().string().rfind("worker-", 0) == 0) {
                fs::remove(entry.path());
            }
        }
        program_->start(kBin + "velto", {});
    }

    velto_test::VirtualDisplay display_;
    fs::path folder_;
    std::optional<velto_test::ProgramRun> program_;
    std::map<std::string, std::string> baseEnvironment_;
};

struct SceneRun {
    const char* name;
    bool interpolation;
    std::map<std::string, std::string> environment;
    const char* state; // the workload thread's state line once the scene runs
    bool generates;    // frames between game frames are rendered
    bool cuts;         // "[velto-interp] camera cuts=1" is printed
    bool pictures;     // screenshots are judged (not with cuts blended)
};

TEST_F(VeltoInterpolation, MotionSceneAtTwentyWithAFortyHertzTarget) {
    const SceneRun runs[] = {
        {"interpolation on",
         true,
         {{"VELTO_DIAG_P09_CAMERA_CUT", ""}},
         "generate=1 targetRate=40 viRate=20 displayFrames=2",
         true,
         true,
         true},
        {"camera-cut test off",
         true,
         {{"VELTO_TEST_P09_CAMERA_CUT", "0"}},
         "generate=1 targetRate=40 viRate=20 displayFrames=2",
         true,
         false},
        {"interpolation off", false, {}, "targetRate=30 viRate=", false, false, true},
    };
    for (const SceneRun& run : runs) {
        SCOPED_TRACE(run.name);
        runVelto(run.interpolation, run.environment);
        const bool stateSeen = program_->waitFor(run.state, 300);
        // Three seconds of the scene hold more than five of its cuts.
        if (stateSeen) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
        if (run.cuts) {
            EXPECT_TRUE(program_->waitFor("[velto-interp] camera cuts=1\n", 30));
        }
        // Screenshots of the scene past its third frame: each shows its quads where the scene's tables put
        // them at the weight of some display frame of its game frame (1, or halfway when frames are
        // generated), and with frames generated some show one halfway.
        uint32_t judged = 0, matched = 0, halfwayShown = 0;
        std::string verdicts;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        while (run.pictures && stateSeen && std::chrono::steady_clock::now() < deadline &&
               (judged < 12 || (run.generates && halfwayShown == 0))) {
            velto_test::Screenshot shot;
            std::string error;
            if (!velto_test::takeScreenshot(display_.name(), shot, error)) {
                continue;
            }
            const ShotVerdict v = judge(shot);
            if (v.frame < 3 || v.compared < 10000) {
                continue;
            }
            judged++;
            // The picture at the right weight differs from it in a few pixels at most (a screenshot of a
            // window being presented); the pictures at 1 and halfway differ in hundreds.
            const uint32_t allowed = v.compared / 1000;
            const uint32_t wrongHalfway = std::min(v.wrongHalfway, v.wrongHalfwayFresh);
            const bool current = v.wrongCurrent <= allowed;
            const bool halfway =
                run.generates && wrongHalfway <= allowed && wrongHalfway + 40 < v.wrongCurrent;
            matched += current || halfway;
            halfwayShown += halfway;
            verdicts += "frame " + std::to_string(v.frame) + ": wrong at 1 " +
                        std::to_string(v.wrongCurrent) + ", halfway " + std::to_string(v.wrongHalfway) +
                        " (fresh " + std::to_string(v.wrongHalfwayFresh) + ") of " +
                        std::to_string(v.compared) + "\n";
            if (!(current || halfway) && std::getenv("VELTO_TEST_DUMP")) {
                velto_test::saveScreenshot(shot, std::string(std::getenv("VELTO_TEST_DUMP")) + "-" +
                                                     std::to_string(v.frame) + ".ppm");
            }
        }
        program_->stop();
        const std::string text = program_->output();
        ASSERT_TRUE(stateSeen) << text;
        if (run.pictures) {
            EXPECT_GE(judged, 12u) << verdicts;
            // A screenshot may catch the window while a present is replacing it.
            EXPECT_GE(matched, judged * 9 / 10) << verdicts;
            EXPECT_EQ(halfwayShown > 0, run.generates) << verdicts;
        }
        EXPECT_EQ(
            text.find("first interpolated render since last state change: frame=0 curW=0.500 prevW=0.000 "
                      "endpointCurrent=0") != std::string::npos,
            run.generates)
            << text;
        // With interpolation off frames are still generated for a game slower than 30 (a loaded machine),
        // but they show the current positions.
        EXPECT_EQ(text.find("endpointCurrent=0 generate=1") != std::string::npos, run.generates) << text;
        // The cut's line (its diagnostic set, even to nothing): the view turned half a turn about its axis
        // (the first axis decides) and the camera back from x 21 to -24.
        EXPECT_EQ(text.find("[p09-cut] cos=-1.000,1.000,1.000 dist=45.0 prevPos=21.0,") != std::string::npos,
                  run.cuts)
            << text;
        if (!run.cuts) {
            EXPECT_EQ(text.find("camera cuts="), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos) << text;
        EXPECT_EQ(text.find("Validation requested but"), std::string::npos);
    }
}

} // namespace
