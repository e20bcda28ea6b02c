// Runs of `velto` that end in a burst capture (VeltoMotionRun), and the burst's pictures as the capture
// kept them: each with its game frame (named by the motion scene's frame bits) and the weight it was
// drawn at, checked to be one the renderer may draw between two game frames at the rates it held the game
// at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "renderer/formats/image_decoder.h"
#include "testgame/motion_geometry.h"
#include "velto_motion_run.h"

namespace velto_test {

// One picture of a burst with its game frame and the weight it was drawn at.
struct BurstPicture {
    std::string name;
    int frame = -1; // -1: no frame bits (another scene)
    double weight = 0;
    bool multisampled = false; // drawn with multisampled targets
    std::vector<uint8_t> rgba;
    const uint8_t* rgb(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * 320 + x) * 4]; }
    uint16_t colour(uint32_t x, uint32_t y) const { return testgame_check::motionSceneColour(rgb(x, y)); }
};

class VeltoBurstRun : public VeltoMotionRun {
protected:
    explicit VeltoBurstRun(std::string name) : VeltoMotionRun(std::move(name)) {}

    // Runs `scene` at `gameRate` frames a second with the graphics settings `graphics` and `extra` in the
    // environment until a burst is saved; its pictures, in the order kept, and the weights a frame between
    // two game frames may have in the run. `output` is what velto printed.
    void runScene(uint32_t scene, uint32_t gameRate, const std::string& graphics,
                  std::vector<BurstPicture>& pictures, std::vector<double>& weights,
                  std::string* output = nullptr, const std::map<std::string, std::string>& extra = {}) {
        pictures.clear();
        writeGraphics(graphics);
        std::map<std::string, std::string> environment = extra;
        environment.insert({{"VELTO_TESTGAME_SCENE", std::to_string(scene)},
                            {"VELTO_TESTGAME_GAME_RATE", std::to_string(gameRate)},
                            {"VELTO_TEST_INTERP_BURST_AT_WORKLOAD", "900"}});
        const std::string result = runWithBurst(
            environment,
            [&] {
                if (const std::filesystem::path old = burstFolder(); !old.empty()) {
                    std::filesystem::remove_all(old);
                }
            },
            [] {});
        program_->stop();
        const std::string text = program_->output();
        if (output != nullptr) {
            *output = text;
        }
        // Validation on, and silent.
        EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos) << text;
        EXPECT_EQ(text.find("Validation requested but"), std::string::npos);
        ASSERT_EQ(result, "DONE") << text;
        const std::filesystem::path burst = burstFolder();
        ASSERT_FALSE(burst.empty());
        // VELTO_TEST_DUMP keeps the burst for looking at.
        if (const char* keep = std::getenv("VELTO_TEST_DUMP")) {
            std::filesystem::copy(burst, std::filesystem::path(keep) / burst.filename(),
                                  std::filesystem::copy_options::recursive);
        }
        const std::set<double> between = weightsBetween(detectedGameRates(text));
        weights.assign(between.begin(), between.end());
        std::istringstream manifest(readFile(burst / "manifest.csv"));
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
            picture.multisampled = fields.size() > 13 && fields[13] == "1";
            const std::string bytes = readFile(burst / picture.name);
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

    // The motion scene's pictures past its third frame, each judged against the scene at its weight.
    struct MotionVerdicts {
        uint32_t judged = 0;
        std::map<int, std::array<bool, 1>> between; // per game frame: a picture showed another weight than 1
        std::string failures;                       // the pictures that show no allowed weight
        uint32_t blended = 0;                       // pictures with blended edges
        uint32_t multisampled = 0;                  // pictures drawn with multisampled targets
    };
    static MotionVerdicts judgeMotionPictures(const std::vector<BurstPicture>& pictures) {
        constexpr uint32_t kTolerance = 4; // pixels, beyond the band along the edges
        MotionVerdicts v;
        for (const BurstPicture& picture : pictures) {
            if (picture.frame < 3) {
                continue;
            }
            v.judged++;
            const auto colour = [&](uint32_t x, uint32_t y) { return picture.colour(x, y); };
            const uint32_t frame = uint32_t(picture.frame);
            const auto atWeight =
                testgame_check::motionBestWeight(colour, frame, {picture.weight}, kTolerance);
            const auto own = testgame_check::motionBestWeight(colour, frame, {1.0}, kTolerance);
            v.between[picture.frame][0] |= atWeight.wrong <= kTolerance && own.wrong > kTolerance;
            if (atWeight.wrong > kTolerance) {
                v.failures += picture.name + " (frame " + std::to_string(frame) + ", weight " +
                              std::to_string(picture.weight) + "): " + std::to_string(atWeight.wrong) +
                              " pixels wrong\n";
            }
            v.blended += testgame_check::motionBlendedPixels(colour) > 0;
            v.multisampled += picture.multisampled;
        }
        return v;
    }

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

} // namespace velto_test
