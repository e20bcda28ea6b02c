// Antialiasing on `velto` as a player sets it: "MSAA4X" in the graphics settings with a Manual 60 Hz target,
// the motion scene at 30 frames a second, lavapipe with validation on (and silent). The renderer draws its
// targets at 4 samples a pixel and still draws the frames between the game's, each resolved before it is
// shown. The burst keeps them: each shows its game frame at its weight, a 1-pixel band along the edges
// excepted; most game frames show a weight inside (0, 1); the pictures are marked as multisampled and the
// quads' edges are blended, which pictures drawn at one sample never are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testgame/results.h"
#include "velto_burst_run.h"

namespace {

using velto_test::BurstPicture;

class VeltoMsaa : public velto_test::VeltoBurstRun {
protected:
    VeltoMsaa() : VeltoBurstRun("velto-msaa") {}

    // The player's settings of the other runs with antialiasing at `option`.
    static std::string antialiased(const std::string& option) {
        std::string settings = graphicsSettings(true, 60);
        const std::string none = R"("msaa_option": "None")";
        return settings.replace(settings.find(none), none.size(), R"("msaa_option": ")" + option + "\"");
    }
};

TEST_F(VeltoMsaa, AntialiasedFramesBetweenGameFramesShowTheSceneAtTheirWeights) {
    std::vector<BurstPicture> pictures;
    std::vector<double> weights;
    std::string text;
    ASSERT_NO_FATAL_FAILURE(
        runScene(TG_CONFIG_SCENE_MOTION, 30, antialiased("MSAA4X"), pictures, weights, &text));
    EXPECT_NE(text.find("[RO64] render targets: 4 samples a pixel"), std::string::npos) << text;
    const MotionVerdicts v = judgeMotionPictures(pictures);
    EXPECT_EQ(v.failures, "");
    expectMostFramesBetween(v.judged, pictures.size(), v.between);
    EXPECT_EQ(v.multisampled, v.judged);
    EXPECT_GT(v.blended * 2, v.judged) << v.blended << " of " << v.judged << " pictures blend edges";
}

} // namespace
