// The frames `velto` draws between the game's frames, as a burst capture keeps them: velto as a player
// runs it (a stored cartridge, the automatic start, a virtual X display, lavapipe with validation on), the
// game at 30 frames a second on a Manual 60 Hz target (the motion scene at 20 as well). The burst keeps each
// frame with the weight it was drawn at, which must be a weight j / n of the rates the renderer held the game
// at, and each picture must show its game frame (named by its bits) at that weight:
// - the motion scene: every quad and the strip where the scene's tables put them, a 1-pixel band along
//   their edges excepted;
// - the shine scene: both quads' texels where the scene's tables put their coordinates.
// Most game frames must show something other than their own frame's picture. The motion scene's camera
// cuts are counted and a cut frame shows its own quads and camera; with the cut test switched off (the
// control) it blends them across the cut. With the world-lerp guards off the limb strip tears: some
// picture matches its weight no more.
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

#include "support/program_run.h"
#include "testgame/motion_geometry.h"
#include "testgame/results.h"
#include "testgame/shine_geometry.h"
#include "velto_burst_run.h"

namespace fs = std::filesystem;

namespace {

using velto_test::BurstPicture;

class VeltoBurst : public velto_test::VeltoBurstRun {
protected:
    VeltoBurst() : VeltoBurstRun("velto-burst") {}

    // A run at a Manual 60 Hz target, with `extra` in the environment; `output` is what velto printed.
    void runScene(uint32_t scene, uint32_t gameRate, std::vector<BurstPicture>& pictures,
                  std::vector<double>& weights, const std::map<std::string, std::string>& extra = {},
                  std::string* output = nullptr) {
        VeltoBurstRun::runScene(scene, gameRate, graphicsSettings(true, 60), pictures, weights, output,
                                extra);
    }

    // One run of the motion scene at `gameRate`, every picture of its burst judged.
    void judgeMotionScene(uint32_t gameRate);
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
    const MotionVerdicts v = judgeMotionPictures(pictures);
    EXPECT_EQ(v.failures, "");
    expectMostFramesBetween(v.judged, pictures.size(), v.between);
    // At one sample a pixel no edge blends.
    EXPECT_EQ(v.blended, 0u);
    EXPECT_EQ(v.multisampled, 0u);
}

// What a run of the motion scene switches off in the renderer, and so what its pictures must show.
struct MotionControl {
    const char* name;
    uint32_t gameRate;
    std::map<std::string, std::string> environment;
    bool cuts;   // the camera-cut test: counted once, a cut frame shows its own quads and camera
    bool guards; // the world-lerp guards: the limb joining the turning quad to its held child stays whole
};

TEST_F(VeltoBurst, CameraCutsAndTheLimbGuardsShowInTheMotionScenesPictures) {
    const MotionControl runs[] = {
        {"cut test and guards on", 30, {}, true, true},
        // The control: a cut frame blends its quads and camera across the cut.
        {"cut test off", 30, {{"VELTO_TEST_P09_CAMERA_CUT", "0"}}, false, true},
        // The control: the held child stays, and the limb tears.
        {"guards off",
         20,
         {{"VELTO_TEST_P09_TRANSLATION_COHERENCE", "0"},
          {"VELTO_TEST_P09_SEGMENT_COHERENCE", "0"},
          {"VELTO_TEST_P09_JOINT_COHERENCE", "0"},
          {"VELTO_TEST_P09_SPIKE_GUARD", "0"}},
         true,
         false},
    };
    constexpr uint32_t kTolerance = 4; // pixels, beyond the band along the edges
    for (const MotionControl& run : runs) {
        SCOPED_TRACE(run.name);
        uint32_t judged = 0, cutFrames = 0;
        std::string failures, frames;
        // A burst keeps 20 pictures, at 30 frames a second about one a game frame, so a cut among them;
        // a loaded machine holds the game slower, and its pictures then span fewer game frames. A burst
        // without a cut frame is taken again, a few times at most.
        for (int burst = 0; burst < (run.guards ? 4 : 1) && cutFrames == 0; burst++) {
            std::vector<BurstPicture> pictures;
            std::vector<double> weights;
            std::string text;
            ASSERT_NO_FATAL_FAILURE(
                runScene(TG_CONFIG_SCENE_MOTION, run.gameRate, pictures, weights, run.environment, &text));
            if (run.cuts) {
                EXPECT_NE(text.find("[velto-interp] camera cuts=1\n"), std::string::npos) << text;
            } else {
                EXPECT_EQ(text.find("[velto-interp] camera cuts="), std::string::npos) << text;
            }
            for (const BurstPicture& picture : pictures) {
                frames += std::to_string(picture.frame) + " ";
                const bool cut = picture.frame % TG_MOTION_SHOT_FRAMES == 0;
                // With the cut test off only the cut frames are judged: the frames after them pair quads
                // that jumped with the cut, which the scene's tables do not follow.
                if (picture.frame < 3 || (!run.cuts && !cut)) {
                    continue;
                }
                judged++;
                cutFrames += cut;
                const auto colour = [&](uint32_t x, uint32_t y) { return picture.colour(x, y); };
                const uint32_t frame = uint32_t(picture.frame);
                const std::string what = picture.name + " (frame " + std::to_string(frame) + ", weight " +
                                         std::to_string(picture.weight) + "): ";
                const auto shown =
                    testgame_check::motionBestWeight(colour, frame, {picture.weight}, kTolerance, run.cuts);
                if (shown.wrong > kTolerance) {
                    failures += what + std::to_string(shown.wrong) + " pixels wrong\n";
                }
                // A cut frame's own picture and the blend across its cut lie far apart: it shows one only.
                if (cut &&
                    testgame_check::motionBestWeight(colour, frame, {picture.weight}, kTolerance, !run.cuts)
                            .wrong <= kTolerance) {
                    failures += what + (run.cuts ? "blended across the cut\n" : "its own quads\n");
                }
            }
            frames += "\n";
        }
        if (!run.guards) {
            EXPECT_GE(judged, 8u) << frames;
            EXPECT_NE(failures, "") << "the limb stayed whole without the guards";
            continue;
        }
        EXPECT_GE(cutFrames, 1u) << "frames shown: " << frames;
        EXPECT_EQ(failures, "");
    }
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
