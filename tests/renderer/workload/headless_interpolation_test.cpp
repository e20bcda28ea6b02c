// Frames between the game's frames headless: velto-testgame draws the test game's motion scene with no
// window (lavapipe, validation on) at a Manual target above the game's rate, and keeps every picture it
// presents while it measures. Each picture names its game frame in its bits and must show the scene where
// the scene's own tables put it at a weight j / n of that frame (the rates a loaded machine may hold the
// game at give the n), a 1-pixel band along every edge excepted; most game frames past the third show
// some weight between 0 and 1, the scene camera's cut frames too: the strip's own camera does not cut, so
// its texture still scrolls part of the way while the quads stay. A headless run has no display to hold
// the target to its rate: 120 works.
// With the world-lerp guards off the limb joining the turning quad to its held child tears: some
// pictures match no weight; with the camera-cut test off a cut's frames blend its two shots and match none.
// The shine scene's quads show the texel their coordinates name: one generated from a turning look-at, one
// scrolled by its vertices; between game frames both show the texel of their coordinate at an allowed weight,
// most frames some weight inside (0, 1), and with the frames drawn at their current game frame (the control)
// none; on OpenGL (llvmpipe) alike. A game of one frame a second on a 240 Hz target plays on, each of its
// frames shown as 17 display frames, the most a present table holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

namespace {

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

struct HeadlessRun {
    const char* name;
    uint32_t gameRate;
    uint32_t refreshRate;
    const char* state; // the workload thread's state line (a loaded machine may hold the game's rate lower)
    // A control with one test switched off, which some pictures must then fail: the world-lerp guards (the
    // held child stays, and the limb tears) or the camera-cut test (a cut's frames blend the two shots).
    enum Control { kNone, kGuardsOff, kCameraCutOff } control = kNone;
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
    void runScene(uint32_t scene, uint32_t gameRate, uint32_t refreshRate,
                  const std::map<std::string, std::string>& extra, std::string& output,
                  std::vector<fs::path>& files) {
        const fs::path kept = folder_ / "kept";
        fs::create_directories(kept);
        auto environment = velto_test::veltoEnvironment(folder_);
        environment["VELTO_VULKAN_VALIDATION"] = "1";
        for (const auto& [name, value] : extra) {
            environment[name] = value;
        }
        velto_test::ProgramRun program(folder_, environment);
        program.start(RUNNER_PATH, {"--image", TESTGAME_DIR + std::string("/testgame.z64"), "--draw",
                                    "--scene", std::to_string(scene), "--game-rate", std::to_string(gameRate),
                                    "--refresh-rate", std::to_string(refreshRate), "--measure-frames", "3",
                                    "--keep-presents", kept.string()});
        ASSERT_EQ(program.wait(400), 0) << program.output();
        output = program.output();
        EXPECT_EQ(output.find("[vulkan-validation]"), std::string::npos) << output;
        files.clear();
        for (const auto& entry : fs::directory_iterator(kept)) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
    }

    fs::path folder_;
};

using HeadlessInterpolation = KeptPresentsTest<HeadlessRun>;

TEST_P(HeadlessInterpolation, EveryPresentedPictureShowsTheSceneAtAnAllowedWeight) {
    const HeadlessRun& run = GetParam();
    std::map<std::string, std::string> extra;
    if (run.control == HeadlessRun::kCameraCutOff) {
        extra["VELTO_TEST_P09_CAMERA_CUT"] = "0";
    }
    if (run.control == HeadlessRun::kGuardsOff) {
        for (const char* name : {"VELTO_TEST_P09_TRANSLATION_COHERENCE", "VELTO_TEST_P09_SEGMENT_COHERENCE",
                                 "VELTO_TEST_P09_JOINT_COHERENCE", "VELTO_TEST_P09_SPIKE_GUARD"}) {
            extra[name] = "0";
        }
    }
    // The red and the green quad trade places in the drawing order every four frames: the matching
    // reassigns them, and says so.
    extra["VELTO_DIAG_P09_REORDER"] = "1";
    std::string text;
    std::vector<fs::path> files;
    ASSERT_NO_FATAL_FAILURE(
        runScene(TG_CONFIG_SCENE_MOTION, run.gameRate, run.refreshRate, extra, text, files));
    EXPECT_NE(text.find(run.state), std::string::npos) << text;
    EXPECT_NE(text.find("[velto-interp] reorder hash="), std::string::npos) << text;

    const std::vector<double> weights = allowedWeights(text, run.refreshRate);
    constexpr uint32_t kTolerance = 4; // pixels, beyond the band along the edges
    uint32_t judged = 0;
    std::map<int, bool> betweenShown; // per game frame past the third: a weight inside (0, 1) was shown
    std::string failures;
    uint32_t cutFailures = 0;
    for (const fs::path& file : files) {
        Picture picture;
        int frame = 0;
        if (!readJudgedPicture(file, picture, frame)) {
            continue;
        }
        judged++;
        const auto [best, bestWeight] = testgame_check::motionBestWeight(
            [&](uint32_t x, uint32_t y) { return sceneColour(picture, x, y); }, uint32_t(frame), weights,
            kTolerance);
        betweenShown[frame] |= best <= kTolerance && bestWeight < 1.0;
        if (best > kTolerance) {
            cutFailures += frame % TG_MOTION_SHOT_FRAMES == 0;
            failures += file.filename().string() + " (frame " + std::to_string(frame) +
                        "): " + std::to_string(best) + " pixels wrong at the best weight\n";
        }
    }
    EXPECT_GE(judged, 30u) << text;
    if (run.control == HeadlessRun::kGuardsOff) {
        EXPECT_NE(failures, "") << "the limb stayed whole without the guards";
        return;
    }
    if (run.control == HeadlessRun::kCameraCutOff) {
        EXPECT_GT(cutFailures, 0u) << "no cut frame blended its shots without the camera-cut test";
        return;
    }
    EXPECT_EQ(failures, "");
    uint32_t framesBetween = 0, framesSeen = 0, cutsBetween = 0, cutsSeen = 0;
    for (const auto& [frame, between] : betweenShown) {
        const bool cut = frame % TG_MOTION_SHOT_FRAMES == 0;
        (cut ? cutsSeen : framesSeen)++;
        (cut ? cutsBetween : framesBetween) += between;
    }
    EXPECT_GT(framesBetween * 2, framesSeen) << framesBetween << " of " << framesSeen;
    ASSERT_GT(cutsSeen, 0u);
    EXPECT_GT(cutsBetween, 0u) << "none of " << cutsSeen << " cut frames showed a weight inside (0, 1)";
}

INSTANTIATE_TEST_SUITE_P(
    Rates, HeadlessInterpolation,
    ::testing::Values(HeadlessRun{"thirty_at_sixty", 30, 60, "generate=1 targetRate=60 viRate="},
                      HeadlessRun{"twenty_at_sixty", 20, 60, "generate=1 targetRate=60 viRate="},
                      HeadlessRun{"twenty_at_one_twenty", 20, 120, "generate=1 targetRate=120 viRate="},
                      HeadlessRun{"guards_off", 20, 60,
                                  "generate=1 targetRate=60 viRate=", HeadlessRun::kGuardsOff},
                      HeadlessRun{"camera_cut_off", 30, 60,
                                  "generate=1 targetRate=60 viRate=", HeadlessRun::kCameraCutOff}),
    [](const ::testing::TestParamInfo<HeadlessRun>& info) { return std::string(info.param.name); });

// The game at one frame a second on a 240 Hz target: a workload's display frames are capped at the 17 its
// present tables hold, the rest counted as skipped, and the game plays on to the end of its scenes.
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
    std::vector<fs::path> files;
    ASSERT_NO_FATAL_FAILURE(
        runScene(TG_CONFIG_SCENE_SHINE, run.gameRate, run.refreshRate, extra, text, files));
    const std::vector<double> weights = allowedWeights(text, run.refreshRate);
    uint32_t judged = 0;
    std::map<int, std::array<bool, 2>> betweenShown; // per game frame: a weight inside (0, 1) was shown
    std::string failures;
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
            auto names = [&](double w) { return testgame_check::shineShows(shown, q, uint32_t(frame), w); };
            const bool own = names(1.0);
            const bool some = own || std::any_of(weights.begin(), weights.end(), names);
            betweenShown[frame][q] |= some && !own;
            if (!some || (run.current && !own)) {
                failures += file.filename().string() + " (frame " + std::to_string(frame) + ", quad " +
                            std::to_string(q) + "): texel " + std::to_string(shown) + "\n";
            }
        }
    }
    EXPECT_GE(judged, 30u) << text;
    EXPECT_EQ(failures, "");
    for (uint32_t q = 0; q < TG_SHINE_QUADS; q++) {
        SCOPED_TRACE(q);
        uint32_t framesBetween = 0;
        for (const auto& [frame, between] : betweenShown) {
            framesBetween += between[q];
        }
        if (run.current) {
            EXPECT_EQ(framesBetween, 0u);
        } else {
            EXPECT_GT(framesBetween * 2, betweenShown.size())
                << framesBetween << " of " << betweenShown.size();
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
