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

    void runScene(uint32_t scene, uint32_t gameRate, std::vector<BurstPicture>& pictures,
                  std::vector<double>& weights) {
        VeltoBurstRun::runScene(scene, gameRate, graphicsSettings(true, 60), pictures, weights);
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
