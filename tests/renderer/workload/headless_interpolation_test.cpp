// Frames between the game's frames headless: velto-testgame draws the test game's motion scene with no
// window (lavapipe, validation on) at a Manual target above the game's rate, and keeps every picture it
// presents while it measures. Each picture names its game frame in its bits and must show the scene where
// the scene's own tables put it at a weight j / n of that frame (the rates a loaded machine may hold the
// game at give the n), a 1-pixel band along every edge excepted; most game frames past the third show
// some weight between 0 and 1. A headless run has no display to hold the target to its rate: 120 works.
// With the world-lerp guards off the limb joining the turning quad to its held child tears: some
// pictures match no weight.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "testgame/motion_geometry.h"
#include "tree_paths.h"

namespace fs = std::filesystem;
using testgame_check::MotionQuads;
using testgame_check::Point;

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
    static const uint16_t palette[] = {tg_motion_pixels[0], tg_motion_pixels[1],  tg_motion_pixels[2],
                                       tg_motion_pixels[3], TG_MOTION_BACKGROUND, TG_MOTION_BIT_SET,
                                       TG_MOTION_BIT_CLEAR, tg_motion_stripes[0], tg_motion_stripes[1]};
    const uint8_t* p = &picture.rgb[(size_t(y) * picture.width + x) * 3];
    auto widened = [](uint32_t five) { return int(five << 3 | five >> 2); };
    for (uint16_t c : palette) {
        const int d = std::abs(p[0] - widened(c >> 11)) + std::abs(p[1] - widened((c >> 6) & 31)) +
                      std::abs(p[2] - widened((c >> 1) & 31));
        if (d <= 12) {
            return c;
        }
    }
    return 0;
}

// Weights j / n for the display frames a game frame may have: n = target / game rate for the rates a loaded
// machine passes through (60, 30, 20, 15 at 60 Hz; 60, 30, 20, 15 at 120 Hz).
std::vector<double> allowedWeights() {
    std::set<double> weights{1.0};
    for (uint32_t n : {2u, 3u, 4u, 6u, 8u}) {
        for (uint32_t j = 1; j < n; j++) {
            weights.insert(double(j) / n);
        }
    }
    return {weights.begin(), weights.end()};
}

// Pixels within `box` that differ from the scene at `quads`; counting stops past `limit`.
uint32_t wrongPixels(const Picture& picture, const MotionQuads& quads, testgame_check::PixelBox box,
                     uint32_t limit) {
    return testgame_check::motionPictureErrorsIn(
        [&](uint32_t x, uint32_t y) { return sceneColour(picture, x, y); }, quads, box,
        [&, wrong = 0u](uint32_t, uint32_t, uint16_t, uint16_t) mutable { return ++wrong <= limit; });
}

struct HeadlessRun {
    const char* name;
    uint32_t gameRate;
    uint32_t refreshRate;
    const char* state; // the workload thread's state line (a loaded machine may hold the game's rate lower)
    bool guardsOff;    // the world-lerp guards switched off: the held child stays, and the limb tears
};

void PrintTo(const HeadlessRun& run, std::ostream* out) {
    *out << run.name;
}

class HeadlessInterpolation : public ::testing::TestWithParam<HeadlessRun> {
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
    fs::path folder_;
};

TEST_P(HeadlessInterpolation, EveryPresentedPictureShowsTheSceneAtAnAllowedWeight) {
    const HeadlessRun& run = GetParam();
    const fs::path kept = folder_ / "kept";
    fs::create_directories(kept);
    auto environment = velto_test::veltoEnvironment(folder_);
    environment["VELTO_VULKAN_VALIDATION"] = "1";
    if (run.guardsOff) {
        for (const char* name : {"VELTO_TEST_P09_TRANSLATION_COHERENCE", "VELTO_TEST_P09_SEGMENT_COHERENCE",
                                 "VELTO_TEST_P09_JOINT_COHERENCE", "VELTO_TEST_P09_SPIKE_GUARD"}) {
            environment[name] = "0";
        }
    }
    // The red and the green quad trade places in the drawing order every four frames: the matching
    // reassigns them, and says so.
    environment["VELTO_DIAG_P09_REORDER"] = "1";
    velto_test::ProgramRun program(folder_, environment);
    program.start(RUNNER_PATH, {"--image", TESTGAME_DIR + std::string("/testgame.z64"), "--draw", "--scene",
                                "3", "--game-rate", std::to_string(run.gameRate), "--refresh-rate",
                                std::to_string(run.refreshRate), "--measure-frames", "3", "--keep-presents",
                                kept.string()});
    ASSERT_EQ(program.wait(400), 0) << program.output();
    const std::string text = program.output();
    EXPECT_NE(text.find(run.state), std::string::npos) << text;
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos) << text;
    EXPECT_NE(text.find("[velto-interp] reorder hash="), std::string::npos) << text;

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kept)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    const std::vector<double> weights = allowedWeights();
    constexpr uint32_t kTolerance = 4; // pixels, beyond the band along the edges
    uint32_t judged = 0;
    std::map<int, bool> betweenShown; // per game frame past the third: a weight inside (0, 1) was shown
    std::string failures;
    for (const fs::path& file : files) {
        Picture picture;
        ASSERT_TRUE(readPicture(file, picture)) << file;
        const int frame = testgame_check::motionFrameBits(
            [&](uint32_t x, uint32_t y) { return sceneColour(picture, x, y); });
        if (frame < 3) {
            EXPECT_GE(frame, 0) << file << ": no frame bits";
            continue;
        }
        judged++;
        // The best weight, between two paired frames or as a first pair. Pixels outside every candidate's
        // quads and strip show the background in each: they are judged once.
        std::vector<std::pair<double, MotionQuads>> candidates;
        testgame_check::PixelBox extent{320, 240, 0, 0};
        for (double w : weights) {
            for (bool history : {true, false}) {
                candidates.emplace_back(w, testgame_check::motionQuadsAt(uint32_t(frame), w, history));
                const testgame_check::PixelBox box =
                    testgame_check::motionPictureExtent(candidates.back().second);
                extent = {std::min(extent.x0, box.x0), std::min(extent.y0, box.y0),
                          std::max(extent.x1, box.x1), std::max(extent.y1, box.y1)};
            }
        }
        uint32_t outside = 0;
        for (uint32_t y = TG_MOTION_BIT_Y + TG_MOTION_BIT_HEIGHT + 2; y < 240; y++) {
            for (uint32_t x = 0; x < 320; x++) {
                outside += !extent.contains(x, y) && sceneColour(picture, x, y) != TG_MOTION_BACKGROUND;
            }
        }
        uint32_t best = UINT32_MAX;
        double bestWeight = 0;
        for (const auto& [w, quads] : candidates) {
            const uint32_t wrong = outside + wrongPixels(picture, quads, extent, std::min(best, kTolerance));
            if (wrong < best) {
                best = wrong;
                bestWeight = w;
            }
        }
        betweenShown[frame] |= best <= kTolerance && bestWeight < 1.0 && frame % TG_MOTION_SHOT_FRAMES != 0;
        if (best > kTolerance) {
            failures += file.filename().string() + " (frame " + std::to_string(frame) +
                        "): " + std::to_string(best) + " pixels wrong at the best weight\n";
        }
    }
    EXPECT_GE(judged, 30u) << text;
    if (run.guardsOff) {
        EXPECT_NE(failures, "") << "the limb stayed whole without the guards";
        return;
    }
    EXPECT_EQ(failures, "");
    uint32_t framesBetween = 0, framesSeen = 0;
    for (const auto& [frame, between] : betweenShown) {
        framesSeen += frame % TG_MOTION_SHOT_FRAMES != 0;
        framesBetween += between;
    }
    EXPECT_GT(framesBetween * 2, framesSeen) << framesBetween << " of " << framesSeen;
}

INSTANTIATE_TEST_SUITE_P(
    Rates, HeadlessInterpolation,
    ::testing::Values(HeadlessRun{"thirty_at_sixty", 30, 60, "generate=1 targetRate=60 viRate=", false},
                      HeadlessRun{"twenty_at_sixty", 20, 60, "generate=1 targetRate=60 viRate=", false},
                      HeadlessRun{"twenty_at_one_twenty", 20, 120,
                                  "generate=1 targetRate=120 viRate=", false},
                      HeadlessRun{"guards_off", 20, 60, "generate=1 targetRate=60 viRate=", true}),
    [](const ::testing::TestParamInfo<HeadlessRun>& info) { return std::string(info.param.name); });

} // namespace
