// Frames between the game's frames in `velto` as a player runs it (a stored cartridge, the automatic start,
// a virtual X display, lavapipe with validation on), on the test game's motion scene with a Manual 60 Hz
// target: at 30 frames a second two display frames per game frame, the first halfway, and at 20 three, at
// a third and two thirds, and the scene's camera cuts counted (its first cut comes 16 game frames in).
// With the camera-cut test switched off no cut is counted; with the player's interpolation off the target
// is 30 and no frame is generated between two game frames. A loaded machine makes the game miss
// retraces, and a renderer too slow for the target holds it back: the rate the renderer detects from the
// game's swaps holds through most of that, and a picture may show any weight j / n of the rates the game
// passes through. Refresh Original, chosen on the game editor's Configuration tab, shows each game frame
// once and no frame between two.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "screen_text.h"
#include "support/screenshot.h"
#include "testgame/motion_geometry.h"
#include "testgame/results.h"
#include "tree_paths.h"
#include "velto_editor_run.h"
#include "velto_motion_run.h"

using testgame_check::MotionQuads;
using testgame_check::Point;
using velto_test::Rgb;

namespace {

// The scene's colours as the window shows them (RGBA16 widened to 8 bits a channel): the three quads and
// the limb, background, the set and the clear bit, the strip's two stripes.
Rgb widened(uint16_t pixel) {
    auto channel = [](uint32_t five) { return uint8_t(five << 3 | five >> 2); };
    return {channel(pixel >> 11), channel((pixel >> 6) & 31), channel((pixel >> 1) & 31)};
}
constexpr int kBackground = TG_MOTION_QUADS, kBitSet = TG_MOTION_QUADS + 1, kBitClear = TG_MOTION_QUADS + 2,
              kStripes = TG_MOTION_QUADS + 3;

// The scene colour a window pixel shows, or -1 for a blend of two.
int colourOf(Rgb c) {
    const uint16_t palette[] = {tg_motion_pixels[0], tg_motion_pixels[1],  tg_motion_pixels[2],
                                tg_motion_pixels[3], TG_MOTION_BACKGROUND, TG_MOTION_BIT_SET,
                                TG_MOTION_BIT_CLEAR, tg_motion_stripes[0], tg_motion_stripes[1]};
    for (int i = 0; i < int(std::size(palette)); i++) {
        const Rgb p = widened(palette[i]);
        if (std::abs(c.r - p.r) + std::abs(c.g - p.g) + std::abs(c.b - p.b) <= 24) {
            return i;
        }
    }
    return -1;
}

// The weights a display frame may have so far in a run: its game frame's own (1), first, then those
// between two game frames at each rate the renderer has held the game at (its state lines say which; a
// loaded machine holds the game back, at times to a few frames a second).
std::vector<double> weightsShown(const std::string& output) {
    std::vector<double> weights{1.0};
    for (double w : velto_test::weightsBetween(velto_test::detectedGameRates(output))) {
        weights.push_back(w);
    }
    return weights;
}

// Where the first frame between two game frames that `state` led to is described: after the "first
// interpolated render" line that follows one of its state lines before any other state line. The rate
// may change again before such a frame is drawn, and that frame then belongs to the later state. npos
// when no such line follows.
size_t firstRenderOf(const std::string& text, const std::string& state) {
    const std::string stateLine = "[velto-interp] workload=";
    const std::string firstLine = "first interpolated render since last state change: ";
    for (size_t at = text.find(state); at != std::string::npos; at = text.find(state, at + 1)) {
        const size_t first = text.find(firstLine, at);
        if (first != std::string::npos && first < text.find(stateLine, at + state.size())) {
            return first + firstLine.size();
        }
    }
    return std::string::npos;
}

// One screenshot of the scene: the game frame its bits name, and how well it matches the scene at each
// of `weights`, each between two paired frames and as a first pair: of the pixels judged at that
// weight, how many differ.
struct ShotVerdict {
    int frame = -1;
    std::vector<uint32_t> compared, comparedFresh; // by weight
    std::vector<uint32_t> wrong, wrongFresh;       // by weight
};

constexpr double kBand = 0.75; // console pixels

ShotVerdict judge(const velto_test::Screenshot& shot, const std::vector<double>& weights) {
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
    const size_t n = weights.size();
    std::vector<MotionQuads> quads, fresh;
    for (double w : weights) {
        quads.push_back(testgame_check::motionQuadsAt(f, w));
        fresh.push_back(testgame_check::motionQuadsAt(f, w, false));
    }
    v.compared.assign(n, 0);
    v.comparedFresh.assign(n, 0);
    v.wrong.assign(n, 0);
    v.wrongFresh.assign(n, 0);
    for (uint32_t y = top; y < bottom; y += 3) {
        for (uint32_t x = left; x < right; x += 3) {
            const Point p{(x + 0.5 - left) / sx, (y + 0.5 - top) / sy};
            if (p.y < TG_MOTION_BIT_Y + TG_MOTION_BIT_HEIGHT + 2) {
                continue;
            }
            const int got = colourOf(shot.at(x, y));
            if (got < 0) {
                continue;
            }
            // The window's filter blends the picture's pixels across each edge: at each weight the band
            // along the edges of its quads, strip and stripes is not judged. The strip, drawn last,
            // covers the quads.
            auto judgeAt = [&](const MotionQuads& q, uint32_t& compared, uint32_t& wrong) {
                bool quadEdge = false, stripEdge = false;
                const int cover = q.coverAt(p, kBand, quadEdge);
                const int stripe = q.stripeAt(p, kBand, stripEdge);
                if (stripEdge || (stripe < 0 && quadEdge)) {
                    return;
                }
                compared++;
                wrong += got != (stripe >= 0 ? kStripes + stripe : cover < 0 ? kBackground : cover);
            };
            for (size_t j = 0; j < n; j++) {
                judgeAt(quads[j], v.compared[j], v.wrong[j]);
                judgeAt(fresh[j], v.comparedFresh[j], v.wrongFresh[j]);
            }
        }
    }
    return v;
}

class VeltoInterpolation : public velto_test::VeltoMotionRun {
protected:
    VeltoInterpolation() : VeltoMotionRun("velto-interpolation") {}
    void runVelto(bool interpolation, const std::map<std::string, std::string>& extra) {
        writeGraphics(graphicsSettings(interpolation, 60));
        startVelto(extra);
    }
};

struct SceneRun {
    const char* name;
    uint32_t gameRate;
    bool interpolation;
    std::map<std::string, std::string> environment;
    const char* state;  // the workload thread's state line once the scene runs
    const char* firstW; // the first frame between game frames after it, or nothing when none is generated
    bool cuts;          // "[velto-interp] camera cuts=1" is printed
    bool pictures;      // screenshots are judged (not with cuts blended)
};

TEST_F(VeltoInterpolation, MotionSceneWithASixtyHertzTarget) {
    const SceneRun runs[] = {
        {"30 frames a second",
         30,
         true,
         {{"VELTO_DIAG_P09_CAMERA_CUT", ""}},
         "generate=1 targetRate=60 viRate=30 displayFrames=2",
         "frame=0 curW=0.500 prevW=0.000 endpointCurrent=0",
         true,
         true},
        {"20 frames a second",
         20,
         true,
         {},
         "generate=1 targetRate=60 viRate=20 displayFrames=3",
         "frame=0 curW=0.333 prevW=0.000 endpointCurrent=0",
         true,
         true},
        {"camera-cut test off",
         30,
         true,
         {{"VELTO_TEST_P09_CAMERA_CUT", "0"}},
         "generate=1 targetRate=60 viRate=30 displayFrames=2",
         "frame=0 curW=0.500",
         false,
         false},
        {"interpolation off", 20, false, {}, "targetRate=30 viRate=", nullptr, false, true},
    };
    for (const SceneRun& run : runs) {
        SCOPED_TRACE(run.name);
        std::map<std::string, std::string> environment = run.environment;
        environment["VELTO_TESTGAME_GAME_RATE"] = std::to_string(run.gameRate);
        runVelto(run.interpolation, environment);
        const bool stateSeen = program_->waitFor(run.state, 300);
        // The scene is let run past more than three of its cuts (one every 16 frames), told by the game
        // frame its pictures name: what the cut lines say, or that none is said, holds for those.
        if (stateSeen) {
            constexpr int kFramesPastThreeCuts = 3 * 16 + 1;
            int first = -1, last = -1;
            velto_test::Screenshot shot;
            const bool past = velto_test::waitForScreenshot(
                display_.name(),
                [&](const velto_test::Screenshot& s) {
                    const int frame = judge(s, {1.0}).frame;
                    if (frame >= 0) {
                        first = first < 0 ? frame : first;
                        last = frame;
                    }
                    const int gone =
                        (last - first + (1 << TG_MOTION_FRAME_BITS)) % (1 << TG_MOTION_FRAME_BITS);
                    return first >= 0 && gone >= kFramesPastThreeCuts;
                },
                300, shot);
            EXPECT_TRUE(past) << "the scene's pictures did not go on by " << kFramesPastThreeCuts
                              << " frames (first " << first << ", last " << last << ")";
        }
        if (run.cuts) {
            EXPECT_TRUE(program_->waitFor("[velto-interp] camera cuts=1\n", 30));
        }
        // Screenshots of the scene past its third frame: each shows its quads where the scene's tables put
        // them at the weight of some display frame of its game frame (j / n), and with frames generated
        // some show one between two game frames.
        const bool generates = run.firstW != nullptr;
        uint32_t judged = 0, matched = 0, betweenShown = 0;
        std::string verdicts;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        while (run.pictures && stateSeen && std::chrono::steady_clock::now() < deadline &&
               (judged < 8 || (generates && betweenShown == 0))) {
            velto_test::Screenshot shot;
            std::string error;
            if (!velto_test::takeScreenshot(display_.name(), shot, error)) {
                continue;
            }
            const std::vector<double> weights = weightsShown(program_->output());
            const ShotVerdict v = judge(shot, weights);
            if (v.frame < 3 || v.compared[0] < 10000) {
                continue;
            }
            judged++;
            // The picture at the right weight differs from it in a few pixels at most (a screenshot of a
            // window being presented); the pictures at neighbouring weights differ in hundreds.
            const uint32_t wrongCurrent = v.wrong[0];
            const bool current = wrongCurrent <= v.compared[0] / 1000;
            bool between = false;
            verdicts += "frame " + std::to_string(v.frame) + ": wrong at";
            for (size_t j = 0; j < weights.size(); j++) {
                const bool paired = v.wrong[j] <= v.compared[j] / 1000;
                const bool first = v.wrongFresh[j] <= v.comparedFresh[j] / 1000;
                const uint32_t wrong = std::min(v.wrong[j], v.wrongFresh[j]);
                between |= j > 0 && generates && (paired || first) && wrong + 40 < wrongCurrent;
                char weight[16];
                std::snprintf(weight, sizeof(weight), " %.3f ", weights[j]);
                verdicts += weight + std::to_string(v.wrong[j]) + "/" + std::to_string(v.compared[j]) +
                            " (fresh " + std::to_string(v.wrongFresh[j]) + "/" +
                            std::to_string(v.comparedFresh[j]) + ")";
            }
            verdicts += "\n";
            matched += current || between;
            betweenShown += between;
            if (!(current || between) && std::getenv("VELTO_TEST_DUMP")) {
                velto_test::saveScreenshot(shot, std::string(std::getenv("VELTO_TEST_DUMP")) + "-" +
                                                     std::to_string(v.frame) + ".ppm");
            }
        }
        program_->stop();
        const std::string text = program_->output();
        ASSERT_TRUE(stateSeen) << text;
        if (run.pictures) {
            EXPECT_GE(judged, 8u) << verdicts;
            // A screenshot may catch the window while a present is replacing it.
            EXPECT_GE(matched, judged * 9 / 10) << verdicts;
            EXPECT_EQ(betweenShown > 0, generates) << verdicts;
        }
        // The first frame between two game frames after the state line is the first of that schedule.
        // With interpolation off frames are still generated for a game slower than 30, but they show the
        // current positions.
        if (generates) {
            const size_t first = firstRenderOf(text, run.state);
            ASSERT_NE(first, std::string::npos) << text;
            EXPECT_EQ(text.compare(first, std::strlen(run.firstW), run.firstW), 0) << text;
        }
        EXPECT_EQ(text.find("endpointCurrent=0 generate=1") != std::string::npos, generates) << text;
        EXPECT_EQ(text.find("endpointCurrent=0\n") != std::string::npos, generates) << text;
        // The cut's line (its diagnostic set, even to nothing): the view turned half a turn about its axis
        // (the first axis decides) and the camera back from x 21 to -24.
        EXPECT_EQ(text.find("[p09-cut] cos=-1.000,1.000,1.000 dist=45.0 prevPos=21.0,") != std::string::npos,
                  run.cuts && run.environment.count("VELTO_DIAG_P09_CAMERA_CUT") != 0)
            << text;
        if (!run.cuts) {
            EXPECT_EQ(text.find("camera cuts="), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos) << text;
        EXPECT_EQ(text.find("Validation requested but"), std::string::npos);
    }
}

// The present count the present log printed last within `text` ("[velto-present] count=N"), if any.
std::optional<uint64_t> lastPresentCount(const std::string& text) {
    const std::string line = "[velto-present] count=";
    const size_t at = text.rfind(line);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::strtoull(text.c_str() + at + line.size(), nullptr, 10);
}

// A failing run keeps its folder (velto's output and the last screens) for a look.
class VeltoRefreshOriginal : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure()) {
            run.keep();
        }
    }
    velto_test::VeltoEditorRun run;
};

// Refresh Original chosen on the game editor's Configuration tab (developer mode on), with the game at 20
// frames a second on the motion scene: the renderer draws no frame between the game's frames, and the
// window shows each game frame once, in the game's order. Between two screenshots the present log counts
// no more presents than the game frames their bits name apart (and a few for the log's period), and at
// least one for each game frame they showed; every screenshot shows its game frame's own picture, and
// none a frame before the one shown last.
TEST_F(VeltoRefreshOriginal, EachGameFrameIsPresentedOnceInTheGamesOrder) {
    if (const auto missing = run.prepare(TG_CONFIG_SCENE_MOTION, "velto-refresh-original")) {
        GTEST_SKIP() << *missing;
    }
    run.program().environment()["VELTO_TESTGAME_GAME_RATE"] = "20";
    // The editor tall enough to show the refresh rate's row and its list.
    run.writeEditorLayout("[Window][Game editor]\nPos=170,100\nSize=900,860\nCollapsed=0\n\n"
                          "[Window][Draw call library]\nPos=1200,760\nSize=276,130\nCollapsed=1\n");
    ASSERT_TRUE(run.start(true));
    run.key("F1");
    ASSERT_TRUE(run.clickText("Configuration"));
    const std::optional<velto_test::TextPlace> label = run.waitForText("Refresh Rate Mode");
    ASSERT_TRUE(label);
    // The combo's box lies left of its label and opens its list under itself; a click a slow frame missed
    // is repeated. The box then shows the choice.
    const auto boxShows = [&](const velto_test::Screenshot& s, const char* choice) {
        return velto_test::findText(s, choice, 0, label->top, label->left, label->top + label->height)
            .has_value();
    };
    bool original = false;
    for (int attempt = 0; attempt < 3 && !original; attempt++) {
        run.click(label->left - 40, label->centerY());
        std::optional<velto_test::TextPlace> choice;
        velto_test::Screenshot shot;
        run.waitForScreen(
            [&](const velto_test::Screenshot& s) {
                choice = velto_test::findText(s, "Original", 0, label->top + label->height, label->left,
                                              label->top + 200);
                return choice.has_value();
            },
            10, shot);
        if (choice) {
            run.click(choice->centerX(), choice->centerY());
            original = run.waitForScreen(
                [&](const velto_test::Screenshot& s) { return boxShows(s, "Original"); }, 10, shot);
        }
    }
    ASSERT_TRUE(original);
    // Closed again: while the editor is open every screen update is presented, to follow its windows.
    run.key("F1");
    velto_test::Screenshot closed;
    ASSERT_TRUE(run.waitForScreen(
        [](const velto_test::Screenshot& s) { return !velto_test::findText(s, "Configuration"); }, 60,
        closed));
    ASSERT_TRUE(run.program().waitFor(" generate=0 targetRate=0 ", 60)) << run.output();
    const size_t chosenAt = run.output().find(" generate=0 targetRate=0 ");

    struct Shot {
        int frame;
        uint64_t presents; // the present log's count before the screenshot was taken
    };
    std::vector<Shot> shots;
    uint32_t taken = 0, own = 0, distinct = 0;
    std::string verdicts, order;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (std::chrono::steady_clock::now() < deadline && shots.size() < 40) {
        const std::optional<uint64_t> presents = lastPresentCount(run.output());
        const velto_test::Screenshot shot = run.shoot();
        const ShotVerdict v = judge(shot, {1.0});
        if (!presents || v.frame < 3 || v.compared[0] < 10000) {
            continue;
        }
        taken++;
        own += v.wrong[0] <= v.compared[0] / 1000;
        verdicts += "frame " + std::to_string(v.frame) + ": " + std::to_string(v.wrong[0]) + "/" +
                    std::to_string(v.compared[0]) + " wrong\n";
        if (!shots.empty() && v.frame < shots.back().frame) {
            order +=
                "frame " + std::to_string(v.frame) + " after " + std::to_string(shots.back().frame) + "\n";
        }
        distinct += shots.empty() || v.frame != shots.back().frame;
        shots.push_back({v.frame, *presents});
    }
    // The present count once the last screenshot was taken.
    const size_t lastShotAt = run.output().size();
    ASSERT_TRUE(run.program().waitFor("[velto-present] count=", 10));
    std::optional<uint64_t> after;
    for (int attempt = 0; attempt < 50 && !after; attempt++) {
        const std::string text = run.output();
        if (text.find("[velto-present] count=", lastShotAt) != std::string::npos) {
            after = lastPresentCount(text);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    run.stop();
    const std::string text = run.output();
    ASSERT_GE(shots.size(), 10u) << verdicts;
    ASSERT_TRUE(after);
    // A screenshot may catch the window while a present is replacing it.
    EXPECT_GE(own, taken * 9 / 10) << verdicts;
    EXPECT_EQ(order, "");
    // The presents counted span the screenshots and up to a log period and a screenshot's time on either
    // side: at 20 game frames a second, a few more than the frames the screenshots lie apart. A frame
    // between two game frames, or one shown twice, would add one for each game frame.
    const uint64_t frames = uint64_t(shots.back().frame - shots.front().frame);
    const uint64_t presents = *after - shots.front().presents;
    std::printf("%llu presents over %llu game frames\n", static_cast<unsigned long long>(presents),
                static_cast<unsigned long long>(frames));
    EXPECT_GE(frames, 60u) << verdicts;
    EXPECT_LE(presents, frames + frames / 10 + 20) << verdicts;
    // A present thread behind the game drops a request that has a newer one waiting: a loaded machine
    // shows fewer, but every game frame a screenshot showed after the first was presented in the span.
    EXPECT_GE(presents + 1, distinct) << verdicts;
    // No frame between two game frames since the choice.
    EXPECT_EQ(text.find(" generate=1 ", chosenAt), std::string::npos) << text;
    EXPECT_EQ(text.find("first interpolated render", chosenAt), std::string::npos) << text;
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos) << text;
}

} // namespace
