// Frames between the game's frames headless: velto-testgame draws the test game's motion scene with no
// window (lavapipe, validation on) at a Manual target above the game's rate, and keeps every picture it
// presents while it measures. Each picture names its game frame in its bits and must show the scene where
// the scene's own tables put it at a weight j / n of that frame (the rates a loaded machine may hold the
// game at give the n), a 1-pixel band along every edge excepted; most game frames past the third show
// some weight between 0 and 1, the scene camera's cut frames too: the strip's own camera does not cut, so
// its texture still scrolls part of the way while the quads stay. A headless run has no display to hold
// the target to its rate: 120 works. With the camera-cut test off (the control) a cut frame blends its quads
// and camera across the cut. At the game's own rate (Refresh Original) every picture is a game frame at
// its own weight; at 1 frame a second on a 240 Hz target the frames a game frame asks beyond a present table
// are skipped, said once, and the game plays on.
// With the world-lerp guards off the limb joining the turning quad to its held child tears: some
// pictures match no weight. The shine scene's quads show the texel their coordinates name: one generated
// from a turning look-at, one scrolled by its vertices; between game frames both show the texel of their
// coordinate at an allowed weight, most frames some weight inside (0, 1), and with the frames drawn at their
// current game frame (the control) none; on OpenGL (llvmpipe) alike.
// With the targets at 4 samples a pixel every frame, the game's own among them, is drawn multisampled and
// resolved before it is shown: the same pictures at the same weights, and the quads' edges blended, which
// single-sampled pictures never are.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "game_rates.h"
#include "support/program_run.h"
#include "testgame/motion_geometry.h"
#include "testgame/results.h"
#include "testgame/shine_geometry.h"
#include "tree_paths.h"

namespace fs = std::filesystem;
using testgame_check::MotionQuads;
using testgame_check::Point;

namespace {

// Game frames that must show a weight inside (0, 1): interpolation that makes no frame between shows
// none, while a machine too busy to keep the renderer ahead of the game still shows a dozen or more.
constexpr uint32_t kFramesBetweenShown = 5;

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

bool readPicture(const fs::path& path, Picture& picture) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    uint32_t maxValue = 0;
    in >> magic >> picture.width >> picture.height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255 || picture.width != 320 || picture.height != 240) {
        return false;
    }
    picture.rgb.resize(size_t(picture.width) * picture.height * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), std::streamsize(picture.rgb.size()));
    return bool(in);
}

// The scene's 16-bit colour a presented pixel shows, 0 for none of them (a blend, or a wrong colour).
uint16_t sceneColour(const Picture& picture, uint32_t x, uint32_t y) {
    return testgame_check::motionSceneColour(&picture.rgb[(size_t(y) * picture.width + x) * 3]);
}

// The weights a display frame may have in a run at `target`: its game frame's own (1) and those between
// two game frames at each rate the renderer held the game at (a loaded machine holds it below its own).
std::vector<double> allowedWeights(const std::string& output, uint32_t target) {
    std::set<double> weights =
        velto_test::weightsBetween(velto_test::detectedGameRates(output, target), target);
    weights.insert(1.0);
    return {weights.begin(), weights.end()};
}

// Pixels within `box` that differ from the scene at `quads`; counting stops past `limit`.
uint32_t wrongPixels(const Picture& picture, const MotionQuads& quads, testgame_check::PixelBox box,
                     uint32_t limit) {
    return testgame_check::motionPictureErrorsIn(
        [&](uint32_t x, uint32_t y) { return sceneColour(picture, x, y); }, quads, box,
        [&, wrong = 0u](uint32_t, uint32_t, uint16_t, uint16_t) mutable { return ++wrong <= limit; });
}

// The fewest pixels any of `candidates` (weight, quads) gets wrong, past `tolerance` counted only as far as
// needed, and that candidate's weight. Pixels outside every candidate's quads and strip show the
// background in each: they are judged once.
uint32_t bestCandidate(const Picture& picture, const std::vector<std::pair<double, MotionQuads>>& candidates,
                       uint32_t tolerance, double& bestWeight) {
    testgame_check::PixelBox extent{320, 240, 0, 0};
    for (const auto& candidate : candidates) {
        const testgame_check::PixelBox box = testgame_check::motionPictureExtent(candidate.second);
        extent = {std::min(extent.x0, box.x0), std::min(extent.y0, box.y0), std::max(extent.x1, box.x1),
                  std::max(extent.y1, box.y1)};
    }
    uint32_t outside = 0;
    for (uint32_t y = TG_MOTION_BIT_Y + TG_MOTION_BIT_HEIGHT + 2; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            outside += !extent.contains(x, y) && sceneColour(picture, x, y) != TG_MOTION_BACKGROUND;
        }
    }
    uint32_t best = UINT32_MAX;
    for (const auto& [w, quads] : candidates) {
        const uint32_t wrong = outside + wrongPixels(picture, quads, extent, std::min(best, tolerance));
        if (wrong < best) {
            best = wrong;
            bestWeight = w;
        }
    }
    return best;
}

// Reads a kept picture and the game frame its bits name. False for a picture that is not judged: one of the
// first three frames, or one that could not be read or names no frame (a failure).
bool readJudgedPicture(const fs::path& file, Picture& picture, int& frame) {
    if (!readPicture(file, picture)) {
        ADD_FAILURE() << file << ": not a 320 x 240 picture";
        return false;
    }
    frame =
        testgame_check::motionFrameBits([&](uint32_t x, uint32_t y) { return sceneColour(picture, x, y); });
    EXPECT_GE(frame, 0) << file << ": no frame bits";
    return frame >= 3;
}

// Whether the renderer held the game at the target rate (`target`, or above) for some of the stretch in
// which velto-testgame kept its pictures, and so drew no frame between two game frames then: its
// workload thread prints a state line whenever the rates it works with change, and the runner marks the
// stretch's start and end on the same stream. On a loaded machine the game's frames can come at every
// retrace the renderer counts, and it then takes the game for one at the display's rate.
bool heldAtTheTargetWhileKept(const std::string& output, uint32_t target) {
    const size_t began = output.find("[velto-testgame] keeping presented pictures from game frame ");
    if (began == std::string::npos) {
        return false;
    }
    const size_t ended = output.find("[velto-testgame] kept ", began);
    const std::string state = "[velto-interp] workload=";
    bool held = false, inEffect = false; // the state in effect at the stretch's start, then any after it
    for (size_t at = output.find(state); at != std::string::npos && at < ended;
         at = output.find(state, at + 1)) {
        const size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end - at);
        unsigned generate = 0, targetRate = 0, viRate = 0;
        const size_t fields = line.find(" generate=");
        if (fields == std::string::npos ||
            std::sscanf(line.c_str() + fields, " generate=%u targetRate=%u viRate=%u", &generate, &targetRate,
                        &viRate) != 3) {
            continue; // another line of the workload's (a cap)
        }
        const bool atTarget = generate == 0 && targetRate == target && viRate >= target;
        if (at < began) {
            inEffect = atTarget;
        } else {
            held |= atTarget;
        }
    }
    return held || inEffect;
}

// What a run of the motion scene switches off, and so what its pictures must show.
enum class Control {
    none,      // every picture at an allowed weight, cut frames' quads their own
    guardsOff, // the world-lerp guards: the held child stays, and the limb tears
    cutsOff,   // the camera-cut test: a cut frame blends its quads and camera across the cut
};

struct HeadlessRun {
    const char* name;
    uint32_t gameRate;
    uint32_t refreshRate;
    const char* state; // the workload thread's state line (a loaded machine may hold the game's rate lower)
    Control control;
    uint32_t samples = 1; // of the render targets (the antialiasing setting)
};

void PrintTo(const HeadlessRun& run, std::ostream* out) {
    *out << run.name;
}

// A headless run of velto-testgame on one of the test game's scenes at a Manual target, lavapipe with
// validation on, keeping every picture it presents in a folder of the test's own.
template <typename Run> class KeptPresentsTest : public ::testing::TestWithParam<Run> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velto-headless-interpolation-XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    void TearDown() override {
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
    }

    // Runs the scene with `extra` in the environment; `output` is what the program printed, `files` the kept
    // pictures in the order presented.
    // A refresh rate of 0 leaves the renderer at its default target, the game's own rate. `samples`: of the
    // render targets.
    void runScene(uint32_t scene, uint32_t gameRate, uint32_t refreshRate,
                  const std::map<std::string, std::string>& extra, std::string& output,
                  std::vector<fs::path>& files, uint32_t seconds = 3, uint32_t samples = 1) {
        // Each run starts from an empty folder: no pictures, saves or output of an earlier run.
        for (const auto& entry : fs::directory_iterator(folder_)) {
            fs::remove_all(entry.path());
        }
        const fs::path kept = folder_ / "kept";
        fs::create_directories(kept);
        auto environment = velto_test::veltoEnvironment(folder_);
        environment["VELTO_VULKAN_VALIDATION"] = "1";
        for (const auto& [name, value] : extra) {
            environment[name] = value;
        }
        velto_test::ProgramRun program(folder_, environment);
        std::vector<std::string> arguments{"--image",
                                           TESTGAME_DIR + std::string("/testgame.z64"),
                                           "--draw",
                                           "--scene",
                                           std::to_string(scene),
                                           "--game-rate",
                                           std::to_string(gameRate),
                                           "--measure-frames",
                                           std::to_string(seconds),
                                           "--keep-presents",
                                           kept.string()};
        if (refreshRate != 0) {
            arguments.insert(arguments.end(), {"--refresh-rate", std::to_string(refreshRate)});
        }
        // The runner's own waits for the scenes and for enough pictures, at a slow machine's pace (its
        // default is 60 s).
        arguments.insert(arguments.end(), {"--timeout", "300"});
        if (samples > 1) {
            arguments.insert(arguments.end(), {"--msaa", std::to_string(samples)});
        }
        program.start(RUNNER_PATH, arguments);
        ASSERT_EQ(program.wait(400), 0) << program.output();
        output = program.output();
        EXPECT_EQ(output.find("[vulkan-validation]"), std::string::npos) << output;
        files.clear();
        for (const auto& entry : fs::directory_iterator(kept)) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
    }

    // Runs `attempt` (a run of the scene, judged: true when it showed what it checks of the frames
    // between game frames; `output` what velto printed) again while a run fell short because the renderer
    // held the game at `target` while its pictures were kept, until a deadline. A run that fell short
    // while the renderer made frames between is kept, and judged. False, with a failure naming what was
    // awaited, when the deadline passed first.
    bool runUntilInterpolated(uint32_t target, const std::function<bool(std::string& output)>& attempt) {
        // Each run may take its runner's 300 s and the test's 900: no run begins past this.
        constexpr auto kDeadline = std::chrono::seconds(450);
        const auto began = std::chrono::steady_clock::now();
        for (uint32_t run = 1;; run++) {
            std::string output;
            const bool shown = attempt(output);
            if (::testing::Test::HasFatalFailure() || shown || !heldAtTheTargetWhileKept(output, target)) {
                return true;
            }
            const auto spent = std::chrono::steady_clock::now() - began;
            if (spent > kDeadline) {
                ADD_FAILURE() << "awaited a run in which the renderer drew frames between the game's frames "
                                 "while the pictures were kept: in each of "
                              << run << " runs over "
                              << std::chrono::duration_cast<std::chrono::seconds>(spent).count()
                              << " s it held the game at the target rate " << target << " then\n"
                              << output;
                return false;
            }
            std::printf("run %u: the renderer held the game at the target rate %u while the pictures were "
                        "kept; the scene runs again\n",
                        run, target);
            std::fflush(stdout);
        }
    }

    fs::path folder_;
};

using HeadlessInterpolation = KeptPresentsTest<HeadlessRun>;

TEST_P(HeadlessInterpolation, EveryPresentedPictureShowsTheSceneAtAnAllowedWeight) {
    const HeadlessRun& run = GetParam();
    std::map<std::string, std::string> extra;
    const bool cuts = run.control != Control::cutsOff;
    if (!cuts) {
        extra["VELTO_TEST_P09_CAMERA_CUT"] = "0";
    }
    if (run.control == Control::guardsOff) {
        for (const char* name : {"VELTO_TEST_P09_TRANSLATION_COHERENCE", "VELTO_TEST_P09_SEGMENT_COHERENCE",
                                 "VELTO_TEST_P09_JOINT_COHERENCE", "VELTO_TEST_P09_SPIKE_GUARD"}) {
            extra[name] = "0";
        }
    }
    // The red and the green quad trade places in the drawing order every four frames: the matching
    // reassigns them, and says so.
    extra["VELTO_DIAG_P09_REORDER"] = "1";
    constexpr uint32_t kTolerance = 4; // pixels, beyond the band along the edges
    std::string text;
    uint32_t judged = 0, blendedPictures = 0;
    uint32_t framesBetween = 0, framesSeen = 0, cutsBetween = 0, cutsSeen = 0;
    std::string failures;
    // What the row checks of the frames between game frames, which only a renderer that drew them shows.
    const auto betweenShown = [&] {
        switch (run.control) {
        case Control::none:
            return framesBetween >= kFramesBetweenShown && cutsBetween > 0 &&
                   text.find("[velto-interp] camera cuts=1\n") != std::string::npos;
        case Control::guardsOff:
            return !failures.empty();
        case Control::cutsOff:
            return cutsBetween > 0;
        }
        return false;
    };
    const bool awaited = runUntilInterpolated(run.refreshRate, [&](std::string& output) {
        std::vector<fs::path> files;
        runScene(TG_CONFIG_SCENE_MOTION, run.gameRate, run.refreshRate, extra, text, files, 3, run.samples);
        output = text;
        judged = blendedPictures = framesBetween = framesSeen = cutsBetween = cutsSeen = 0;
        failures.clear();
        if (HasFatalFailure()) {
            return false;
        }
        const std::vector<double> weights = allowedWeights(text, run.refreshRate);
        std::map<int, bool> between; // per game frame past the third: a weight inside (0, 1) was shown
        for (const fs::path& file : files) {
            Picture picture;
            int frame = 0;
            if (!readJudgedPicture(file, picture, frame)) {
                continue;
            }
            // With the cut test off only the cut frames are judged: the frames after them pair quads that
            // jumped with the cut, which the scene's tables do not follow.
            if (!cuts && frame % TG_MOTION_SHOT_FRAMES != 0) {
                continue;
            }
            judged++;
            blendedPictures += testgame_check::motionBlendedPixels(
                                   [&](uint32_t x, uint32_t y) { return sceneColour(picture, x, y); }) > 0;
            // The best weight, between two paired frames or as a first pair.
            std::vector<std::pair<double, MotionQuads>> candidates;
            for (double w : weights) {
                for (bool history : {true, false}) {
                    candidates.emplace_back(w,
                                            testgame_check::motionQuadsAt(uint32_t(frame), w, history, cuts));
                }
            }
            double bestWeight = 0;
            const uint32_t best = bestCandidate(picture, candidates, kTolerance, bestWeight);
            between[frame] |= best <= kTolerance && bestWeight < 1.0;
            if (best > kTolerance) {
                failures += file.filename().string() + " (frame " + std::to_string(frame) +
                            "): " + std::to_string(best) + " pixels wrong at the best weight\n";
            }
        }
        for (const auto& [frame, shown] : between) {
            const bool cut = frame % TG_MOTION_SHOT_FRAMES == 0;
            (cut ? cutsSeen : framesSeen)++;
            (cut ? cutsBetween : framesBetween) += shown;
        }
        return betweenShown();
    });
    if (!awaited || HasFatalFailure()) {
        return;
    }
    EXPECT_NE(text.find(run.state), std::string::npos) << text;
    EXPECT_NE(text.find("[velto-interp] reorder hash="), std::string::npos) << text;
    EXPECT_GE(judged, cuts ? 30u : 2u) << text;
    if (run.control == Control::guardsOff) {
        EXPECT_NE(failures, "") << "the limb stayed whole without the guards\n" << text;
        return;
    }
    EXPECT_EQ(failures, "");
    if (run.samples > 1) {
        EXPECT_GT(blendedPictures * 2, judged)
            << blendedPictures << " of " << judged << " pictures blend edges";
    } else {
        EXPECT_EQ(blendedPictures, 0u);
    }
    ASSERT_GT(cutsSeen, 0u) << text;
    EXPECT_GT(cutsBetween, 0u) << "none of " << cutsSeen << " cut frames showed a weight inside (0, 1)\n"
                               << text;
    if (cuts) {
        // How many game frames get a frame between depends on how far the renderer ran ahead of the
        // game, which a busy machine lowers; a few show that they are made and judged.
        EXPECT_GE(framesBetween, kFramesBetweenShown) << framesBetween << " of " << framesSeen << "\n"
                                                      << text;
        EXPECT_NE(text.find("[velto-interp] camera cuts=1\n"), std::string::npos) << text;
    } else {
        EXPECT_EQ(text.find("[velto-interp] camera cuts="), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, HeadlessInterpolation,
    ::testing::Values(
        HeadlessRun{"thirty_at_sixty", 30, 60, "generate=1 targetRate=60 viRate=", Control::none},
        HeadlessRun{"twenty_at_sixty", 20, 60, "generate=1 targetRate=60 viRate=", Control::none},
        HeadlessRun{"twenty_at_one_twenty", 20, 120, "generate=1 targetRate=120 viRate=", Control::none},
        HeadlessRun{"guards_off", 20, 60, "generate=1 targetRate=60 viRate=", Control::guardsOff},
        HeadlessRun{"camera_cut_off", 30, 60, "generate=1 targetRate=60 viRate=", Control::cutsOff},
        HeadlessRun{"thirty_at_sixty_msaa4", 30, 60, "generate=1 targetRate=60 viRate=", Control::none, 4},
        HeadlessRun{"twenty_at_one_twenty_msaa4", 20, 120, "generate=1 targetRate=120 viRate=", Control::none,
                    4}),
    [](const ::testing::TestParamInfo<HeadlessRun>& info) { return std::string(info.param.name); });

// The motion scene at the game's own rate.
using HeadlessOriginalRate = KeptPresentsTest<int>;

// Refresh Original (no target set): the renderer draws no frame between the game's frames; every picture
// presented shows a game frame at its own weight.
TEST_F(HeadlessOriginalRate, RefreshOriginalPresentsTheGameFramesThemselves) {
    std::string text;
    std::vector<fs::path> files;
    ASSERT_NO_FATAL_FAILURE(runScene(TG_CONFIG_SCENE_MOTION, 30, 0, {}, text, files));
    EXPECT_NE(text.find(" generate=0 "), std::string::npos) << text;
    EXPECT_EQ(text.find(" generate=1 "), std::string::npos) << text;
    EXPECT_EQ(text.find("first interpolated render"), std::string::npos) << text;
    std::set<int> frames;
    std::string failures;
    int latest = 0;
    for (const fs::path& file : files) {
        Picture picture;
        int frame = 0;
        if (!readJudgedPicture(file, picture, frame)) {
            continue;
        }
        frames.insert(frame);
        // The screen never steps back: on a slow machine the VI updates come after the game's next
        // task, and the swap to the frame before, shown after that frame, must not show again.
        if (frame < latest) {
            failures += file.filename().string() + " shows frame " + std::to_string(frame) + " after frame " +
                        std::to_string(latest) + "\n";
        }
        latest = std::max(latest, frame);
        double weight = 0;
        if (bestCandidate(picture, {{1.0, testgame_check::motionQuadsAt(uint32_t(frame), 1.0)}}, 4, weight) >
            4) {
            failures += file.filename().string() + " does not show its frame " + std::to_string(frame) + "\n";
        }
    }
    EXPECT_GE(frames.size(), 30u) << text;
    EXPECT_EQ(failures, "");
    std::printf("%zu presents of %zu game frames\n", files.size(), frames.size());
}

// The game at one frame a second on a 240 Hz target: a workload's display frames are capped at the 17 its
// present tables hold, the rest counted as skipped and said once, and the game plays on to the end of its
// scenes.
TEST(HeadlessGameRate, OneFrameASecondIsCappedAtWhatATableHoldsAndPlaysOn) {
    char pattern[] = "/tmp/velto-headless-rate-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    auto environment = velto_test::veltoEnvironment(folder);
    environment["VELTO_VULKAN_VALIDATION"] = "1";
    velto_test::ProgramRun program(folder, environment);
    program.start(RUNNER_PATH, {"--image", TESTGAME_DIR + std::string("/testgame.z64"), "--draw", "--scene",
                                std::to_string(TG_CONFIG_SCENE_MOTION), "--game-rate", "1", "--refresh-rate",
                                "240", "--measure-frames", "3"});
    const int status = program.wait(400);
    const std::string output = program.output();
    fs::remove_all(folder);
    ASSERT_EQ(status, 0) << output;
    uint32_t most = 0;
    const std::string frames = " displayFrames=";
    for (size_t at = output.find(frames); at != std::string::npos; at = output.find(frames, at + 1)) {
        most = std::max(most, uint32_t(std::strtoul(output.c_str() + at + frames.size(), nullptr, 10)));
    }
    EXPECT_EQ(most, 17u) << output;
    // The cap is said once for each rate the renderer holds the game at (a loaded machine may measure
    // another), not at every game frame, with what a game frame skips at that rate.
    const std::string capped = " display frames capped at 17 a game frame: ";
    const std::string generating = " generate=1 targetRate=240 ";
    uint32_t said = 0, states = 0;
    for (size_t at = output.find(generating); at != std::string::npos; at = output.find(generating, at + 1)) {
        states++;
    }
    for (size_t at = output.find(capped); at != std::string::npos; at = output.find(capped, at + 1)) {
        unsigned skipped = 0, target = 0, rate = 0;
        ASSERT_EQ(std::sscanf(output.c_str() + at + capped.size(), "%u skipped (targetRate=%u viRate=%u)",
                              &skipped, &target, &rate),
                  3)
            << output;
        ASSERT_GT(rate, 0u);
        EXPECT_EQ(skipped, target / rate - 17) << output;
        said++;
    }
    EXPECT_GE(said, 1u) << output;
    EXPECT_LE(said, states) << output;
    EXPECT_NE(output.find("generate=1 targetRate=240 "), std::string::npos) << output;
    EXPECT_NE(output.find("[velto-interp] first interpolated render since last state change: "),
              std::string::npos)
        << output;
    // The game's report: every scene passed.
    const size_t report = output.find("scenes: ");
    ASSERT_NE(report, std::string::npos) << output;
    unsigned passed = 0, scenes = 0;
    EXPECT_EQ(std::sscanf(output.c_str() + report, "scenes: %u of %u pass", &passed, &scenes), 2);
    EXPECT_EQ(passed, scenes);
    EXPECT_EQ(output.find("[vulkan-validation]"), std::string::npos) << output;
}

struct ShineRun {
    const char* name;
    uint32_t gameRate;
    uint32_t refreshRate;
    bool current;         // every display frame drawn at its current game frame: nothing in between shows
    const char* api = ""; // the graphics interface asked for (empty: the first that works, Vulkan)
};

void PrintTo(const ShineRun& run, std::ostream* out) {
    *out << run.name;
}

using HeadlessShine = KeptPresentsTest<ShineRun>;

TEST_P(HeadlessShine, BothQuadsShowTheirCoordinatesAtAnAllowedWeight) {
    const ShineRun& run = GetParam();
    std::map<std::string, std::string> extra;
    if (run.current) {
        extra["VELTO_DIAG_RSP_FORCE_ENDPOINT_CURRENT"] = "1";
    }
    if (run.api[0] != '\0') {
        extra["VX64_GRAPHICS_API"] = run.api;
    }
    std::string text;
    uint32_t judged = 0;
    std::array<uint32_t, TG_SHINE_QUADS> framesBetween{};
    size_t framesSeen = 0;
    std::string failures;
    const bool awaited = runUntilInterpolated(run.refreshRate, [&](std::string& output) {
        std::vector<fs::path> files;
        runScene(TG_CONFIG_SCENE_SHINE, run.gameRate, run.refreshRate, extra, text, files);
        output = text;
        judged = 0;
        framesBetween.fill(0);
        failures.clear();
        if (HasFatalFailure()) {
            return false;
        }
        const std::vector<double> weights = allowedWeights(text, run.refreshRate);
        std::map<int, std::array<bool, TG_SHINE_QUADS>> between; // per game frame: a weight in (0, 1) shown
        for (const fs::path& file : files) {
            Picture picture;
            int frame = 0;
            if (!readJudgedPicture(file, picture, frame)) {
                continue;
            }
            judged++;
            for (uint32_t q = 0; q < TG_SHINE_QUADS; q++) {
                const int shown = testgame_check::shineTexelAround(
                    [&](uint32_t x, uint32_t y) { return &picture.rgb[(size_t(y) * picture.width + x) * 3]; },
                    testgame_check::kShineCentreX[q], testgame_check::kShineCentreY);
                auto names = [&](double w) {
                    return testgame_check::shineShows(shown, q, uint32_t(frame), w);
                };
                const bool own = names(1.0);
                const bool some = own || std::any_of(weights.begin(), weights.end(), names);
                between[frame][q] |= some && !own;
                if (!some || (run.current && !own)) {
                    failures += file.filename().string() + " (frame " + std::to_string(frame) + ", quad " +
                                std::to_string(q) + "): texel " + std::to_string(shown) + "\n";
                }
            }
        }
        framesSeen = between.size();
        for (const auto& [frame, shown] : between) {
            for (uint32_t q = 0; q < TG_SHINE_QUADS; q++) {
                framesBetween[q] += shown[q];
            }
        }
        // Drawn at the current frame, nothing between shows whatever the renderer's rates.
        return run.current || std::all_of(framesBetween.begin(), framesBetween.end(),
                                          [](uint32_t n) { return n >= kFramesBetweenShown; });
    });
    if (!awaited || HasFatalFailure()) {
        return;
    }
    EXPECT_GE(judged, 30u) << text;
    EXPECT_EQ(failures, "");
    for (uint32_t q = 0; q < TG_SHINE_QUADS; q++) {
        SCOPED_TRACE(q);
        if (run.current) {
            EXPECT_EQ(framesBetween[q], 0u);
        } else {
            EXPECT_GE(framesBetween[q], kFramesBetweenShown)
                << framesBetween[q] << " of " << framesSeen << "\n"
                << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, HeadlessShine,
                         ::testing::Values(ShineRun{"thirty_at_sixty", 30, 60, false},
                                           ShineRun{"twenty_at_sixty", 20, 60, false},
                                           ShineRun{"drawn_at_the_current_frame", 30, 60, true},
                                           ShineRun{"thirty_at_sixty_on_opengl", 30, 60, false, "opengl"}),
                         [](const ::testing::TestParamInfo<ShineRun>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
