// The frames `velto` draws between the game's frames, as a burst capture keeps them: velto as a player
// runs it (a stored cartridge, the automatic start, a virtual X display, lavapipe with validation on), the
// game at 30 frames a second on a Manual 60 Hz target (the motion scene at 20 as well). The burst keeps each
// frame with the weight it was drawn at, which must be a weight j / n of the rates the renderer held the game
// at, and each picture must show its game frame (named by its bits) at that weight:
// - the motion scene: every quad and the strip where the scene's tables put them, a 1-pixel band along
//   their edges excepted;
// - the shine scene: both quads' texels where the scene's tables put their coordinates.
// Most game frames must show something other than their own frame's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "renderer/formats/image_decoder.h"
#include "support/program_run.h"
#include "testgame/motion_geometry.h"
#include "testgame/results.h"
#include "testgame/shine_geometry.h"
#include "velto_motion_run.h"

namespace fs = std::filesystem;

namespace {

// One picture of a burst with its game frame and the weight it was drawn at.
struct BurstPicture {
    std::string name;
    int frame = -1; // -1: no frame bits (another scene)
    double weight = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* rgb(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * 320 + x) * 4]; }
    uint16_t colour(uint32_t x, uint32_t y) const { return testgame_check::motionSceneColour(rgb(x, y)); }
};

class VeltoBurst : public velto_test::VeltoMotionRun {
protected:
    VeltoBurst() : VeltoMotionRun("velto-burst") {}

    // Runs `scene` at `gameRate` frames a second until a burst is saved; its pictures, in the order kept,
    // and the weights a frame between two game frames may have in the run.
    void runScene(uint32_t scene, uint32_t gameRate, std::vector<BurstPicture>& pictures,
                  std::vector<double>& weights) {
        pictures.clear();
        writeGraphics(graphicsSettings(true, 60));
        const std::string result = runWithBurst(
            {{"VELTO_TESTGAME_SCENE", std::to_string(scene)},
             {"VELTO_TESTGAME_GAME_RATE", std::to_string(gameRate)},
             {"VELTO_TEST_INTERP_BURST_AT_WORKLOAD", "900"}},
            [&] {
                if (const fs::path old = burstFolder(); !old.empty()) {
                    fs::remove_all(old);
                }
            },
            [] {});
        program_->stop();
        const std::string text = program_->output();
        // Validation on, and silent.
        EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos) << text;
        EXPECT_EQ(text.find("Validation requested but"), std::string::npos);
        ASSERT_EQ(result, "DONE") << text;
        const fs::path burst = burstFolder();
        ASSERT_FALSE(burst.empty());
        // VELTO_TEST_DUMP keeps the burst for looking at.
        if (const char* keep = std::getenv("VELTO_TEST_DUMP")) {
            fs::copy(burst, fs::path(keep) / burst.filename(), fs::copy_options::recursive);
        }
        const std::set<double> between = velto_test::weightsBetween(velto_test::detectedGameRates(text));
        weights.assign(between.begin(), between.end());
        std::istringstream manifest(velto_test::readFile(burst / "manifest.csv"));
        std::string line;
        std::getline(manifest, line); // the header
        while (std::getline(manifest, line)) {
            SCOPED_TRACE(line);
            std::istringstream row(line);
            std::vector<std::string> fields;
            for (std::string field; std::getline(row, field, ',');) {
                fields.push_back(field);
            }
            ASSERT_GE(fields.size(), 6u);
            BurstPicture& picture = pictures.emplace_back();
            picture.name = fields[0];
            picture.weight = std::strtod(fields[5].c_str(), nullptr);
            const std::string bytes = velto_test::readFile(burst / picture.name);
            uint32_t width = 0, height = 0;
            std::string error;
            ASSERT_TRUE(RO64::decodeImageRGBA8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                               picture.rgba, width, height, error))
                << error;
            // The capture keeps the frame as drawn, at the internal resolution (1x: the console's pixels).
            ASSERT_EQ(width, 320u);
            ASSERT_EQ(height, 240u);
            picture.frame =
                testgame_check::motionFrameBits([&](uint32_t x, uint32_t y) { return picture.colour(x, y); });
            EXPECT_TRUE(std::any_of(weights.begin(), weights.end(), [&](double w) {
                return std::abs(w - picture.weight) < 1e-5;
            })) << picture.weight;
        }
    }

    // One run of the motion scene at `gameRate`, every picture of its burst judged.
    void judgeMotionScene(uint32_t gameRate);

    // Checks that enough pictures were judged and that most game frames judged showed a picture other
    // than their own frame's (`between`, per game frame and element).
    template <size_t N>
    static void expectMostFramesBetween(uint32_t judged, size_t images,
                                        const std::map<int, std::array<bool, N>>& between) {
        // A loaded machine can hold the game's earlier scenes below the target too: only pictures with the
        // frame bits past the third are the scene's.
        EXPECT_GE(judged, 8u) << images << " images";
        EXPECT_GE(judged * 2, images);
        for (size_t k = 0; k < N; k++) {
            uint32_t frames = 0;
            for (const auto& [frame, shown] : between) {
                frames += shown[k];
            }
            EXPECT_GT(frames * 2, between.size()) << k << ": " << frames << " of " << between.size();
        }
    }
};

TEST_F(VeltoBurst, MotionScenePicturesShowTheSceneAtTheirWeights) {
    for (const uint32_t gameRate : {30u, 20u}) {
        SCOPED_TRACE(gameRate);
        judgeMotionScene(gameRate);
    }
}

void VeltoBurst::judgeMotionScene(uint32_t gameRate) {
    std::vector<BurstPicture> pictures;
    std::vector<double> weights;
    ASSERT_NO_FATAL_FAILURE(runScene(TG_CONFIG_SCENE_MOTION, gameRate, pictures, weights));
    constexpr uint32_t kTolerance = 4; // pixels, beyond the band along the edges
    uint32_t judged = 0;
    std::map<int, std::array<bool, 1>> between;
    std::string failures;
    for (const BurstPicture& picture : pictures) {
        if (picture.frame < 3) {
            continue;
        }
        judged++;
        const auto colour = [&](uint32_t x, uint32_t y) { return picture.colour(x, y); };
        const uint32_t frame = uint32_t(picture.frame);
        const auto atWeight = testgame_check::motionBestWeight(colour, frame, {picture.weight}, kTolerance);
        const auto own = testgame_check::motionBestWeight(colour, frame, {1.0}, kTolerance);
        between[picture.frame][0] |= atWeight.wrong <= kTolerance && own.wrong > kTolerance;
        if (atWeight.wrong > kTolerance) {
            failures += picture.name + " (frame " + std::to_string(frame) + ", weight " +
                        std::to_string(picture.weight) + "): " + std::to_string(atWeight.wrong) +
                        " pixels wrong\n";
        }
    }
    EXPECT_EQ(failures, "");
    expectMostFramesBetween(judged, pictures.size(), between);
}

TEST_F(VeltoBurst, ShineScenePicturesShowBothQuadsAtTheirWeights) {
    std::vector<BurstPicture> pictures;
    std::vector<double> weights;
    ASSERT_NO_FATAL_FAILURE(runScene(TG_CONFIG_SCENE_SHINE, 30, pictures, weights));
    uint32_t judged = 0;
    std::map<int, std::array<bool, TG_SHINE_QUADS>> between;
    std::string failures;
    for (const BurstPicture& picture : pictures) {
        if (picture.frame < 3) {
            continue;
        }
        judged++;
        const uint32_t frame = uint32_t(picture.frame);
        for (uint32_t q = 0; q < TG_SHINE_QUADS; q++) {
            const int shown = testgame_check::shineTexelAround(
                [&](uint32_t x, uint32_t y) { return picture.rgb(x, y); }, testgame_check::kShineCentreX[q],
                testgame_check::kShineCentreY);
            const bool atWeight = testgame_check::shineShows(shown, q, frame, picture.weight);
            between[picture.frame][q] |= atWeight && !testgame_check::shineShows(shown, q, frame, 1.0);
            if (!atWeight) {
                failures += picture.name + " (frame " + std::to_string(frame) + ", weight " +
                            std::to_string(picture.weight) + ", quad " + std::to_string(q) + "): texel " +
                            std::to_string(shown) + "\n";
            }
        }
    }
    EXPECT_EQ(failures, "");
    expectMostFramesBetween(judged, pictures.size(), between);
}

} // namespace
