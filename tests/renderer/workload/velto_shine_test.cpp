// The test game's shine scene in `velto` as a player runs it (a stored cartridge, the automatic start, a
// virtual X display, lavapipe with validation on), at 30 frames a second with a Manual 60 Hz target. A
// burst capture keeps the frames drawn between two game frames, each with the weight it was drawn at.
// Each shows both quads' texels where the scene's tables put their coordinates at that weight, a weight
// j / n of the rates the renderer held the game at; most game frames show a texel other than their own
// frame's: the look-at turned part of the way and the coordinates scrolled part of the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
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

class VeltoShine : public velto_test::VeltoMotionRun {
protected:
    VeltoShine() : VeltoMotionRun("velto-shine") {}
};

TEST_F(VeltoShine, BurstPicturesShowBothQuadsAtTheirWeights) {
    writeGraphics(graphicsSettings(true, 60));
    const std::string result = runWithBurst(
        {{"VELTO_TESTGAME_SCENE", std::to_string(TG_CONFIG_SCENE_SHINE)},
         {"VELTO_TESTGAME_GAME_RATE", "30"},
         {"VELTO_TEST_INTERP_BURST_AT_WORKLOAD", "900"}},
        [&] {
            if (const fs::path old = burstFolder(); !old.empty()) {
                fs::remove_all(old);
            }
        },
        [] {});
    program_->stop();
    const std::string text = program_->output();
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos) << text;
    ASSERT_EQ(result, "DONE") << text;
    const fs::path burst = burstFolder();
    ASSERT_FALSE(burst.empty());
    // VELTO_TEST_DUMP keeps the burst for looking at.
    if (const char* keep = std::getenv("VELTO_TEST_DUMP")) {
        fs::copy(burst, fs::path(keep) / burst.filename(), fs::copy_options::recursive);
    }

    std::vector<double> allowed{1.0};
    for (double w : velto_test::weightsBetween(velto_test::detectedGameRates(text))) {
        allowed.push_back(w);
    }
    std::istringstream manifest(velto_test::readFile(burst / "manifest.csv"));
    std::string line;
    std::getline(manifest, line); // the header
    uint32_t images = 0, judged = 0;
    std::map<int, std::array<bool, TG_SHINE_QUADS>> betweenShown; // per game frame and quad
    std::string failures;
    while (std::getline(manifest, line)) {
        SCOPED_TRACE(line);
        std::istringstream row(line);
        std::vector<std::string> fields;
        for (std::string field; std::getline(row, field, ',');) {
            fields.push_back(field);
        }
        ASSERT_GE(fields.size(), 6u);
        images++;
        const std::string bytes = velto_test::readFile(burst / fields[0]);
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        std::string error;
        ASSERT_TRUE(RO64::decodeImageRGBA8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                           pixels, width, height, error))
            << error;
        ASSERT_EQ(width, 320u);
        ASSERT_EQ(height, 240u);
        const auto rgb = [&](uint32_t x, uint32_t y) { return &pixels[(size_t(y) * width + x) * 4]; };
        // A loaded machine can hold the game's earlier scenes below the target too: only pictures with the
        // frame bits are the shine scene's.
        const int frame = testgame_check::motionFrameBits(
            [&](uint32_t x, uint32_t y) { return testgame_check::motionSceneColour(rgb(x, y)); });
        if (frame < 3) {
            continue;
        }
        judged++;
        const double w = std::strtod(fields[5].c_str(), nullptr);
        EXPECT_TRUE(std::any_of(allowed.begin(), allowed.end(), [&](double a) {
            return std::abs(a - w) < 1e-5;
        })) << w;
        for (uint32_t q = 0; q < TG_SHINE_QUADS; q++) {
            const int shown = testgame_check::shineTexelAround(rgb, testgame_check::kShineCentreX[q],
                                                               testgame_check::kShineCentreY);
            const bool atWeight = testgame_check::shineShows(shown, q, uint32_t(frame), w);
            betweenShown[frame][q] |= atWeight && !testgame_check::shineShows(shown, q, uint32_t(frame), 1.0);
            if (!atWeight) {
                failures += fields[0] + " (frame " + std::to_string(frame) + ", weight " + fields[5] +
                            ", quad " + std::to_string(q) + "): texel " + std::to_string(shown) + "\n";
            }
        }
    }
    EXPECT_GE(judged, 8u) << images << " images";
    EXPECT_GE(judged * 2, images);
    EXPECT_EQ(failures, "");
    for (uint32_t q = 0; q < TG_SHINE_QUADS; q++) {
        uint32_t framesBetween = 0;
        for (const auto& [frame, between] : betweenShown) {
            framesBetween += between[q];
        }
        EXPECT_GT(framesBetween * 2, betweenShown.size())
            << "quad " << q << ": " << framesBetween << " of " << betweenShown.size();
    }
}

} // namespace
