// The analog camera's values in the game-layer scene's report (game_layer_camera.c), and what the Python
// model of the camera (camera_model.py) says they must be, for the tests that run the test game.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testgame/results.h"
#include "tree_paths.h"

namespace velto_test {

inline constexpr size_t kCameraValues = 12; // the scene's values before the camera's

inline uint32_t float_bits(float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

inline float bits_float(uint32_t word) {
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// The values of the line "scene NAME: pass, values ..." (none when the scene did not pass).
inline std::vector<uint32_t> scene_values(const std::string& output, const std::string& scene) {
    std::vector<uint32_t> values;
    const std::string head = "scene " + scene + ": pass, values";
    const size_t at = output.find(head);
    if (at != std::string::npos) {
        std::istringstream words(output.substr(at + head.size(), output.find('\n', at) - at - head.size()));
        for (std::string word; words >> word;) {
            values.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return values;
}

inline std::vector<uint32_t> game_layer_values(const std::string& output) {
    return scene_values(output, "game_layer");
}

// Checks the camera's values: with a sensitivity (the option on, InvertX as by default), the yaw and the
// turning frames the model gives for the right stick held full right (the virtual controller's 32767) at
// the dead zone, no input on the first frame (the camera becomes eligible in its update) nor on the frame
// holding Z; without one (0), the game's own camera.
inline void expect_camera_values(const std::vector<uint32_t>& values, int sensitivity, int dead_zone) {
    ASSERT_GE(values.size(), kCameraValues + 5);
    uint32_t yaw = float_bits(100.0f), turned = 0;
    if (sensitivity != 0) {
        const unsigned open_frames = TG_PAD_CAMERA_ROWS - TG_PAD_CAMERA_EXCLUDED_ROWS;
        const std::string command = "python3 " + CAMERA_MODEL + " " + std::to_string(sensitivity) + " 1 " +
                                    std::to_string(dead_zone) + " 32767 " + std::to_string(open_frames) +
                                    " 100 0 " + std::to_string(TG_PAD_CAMERA_Z_ROW);
        unsigned y = 0, t = 0;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            if (std::fscanf(pipe, "%x %x", &y, &t) != 2) {
                y = t = 0;
            }
            ::pclose(pipe);
        }
        ASSERT_NE(t, 0u) << "the model gave nothing";
        yaw = y;
        turned = t;
    }
    EXPECT_NEAR(bits_float(values[kCameraValues]), bits_float(yaw), 1e-3);
    EXPECT_EQ(values[kCameraValues + 1], turned);
    EXPECT_EQ(values[kCameraValues + 2], 1u << TG_PAD_CAMERA_Z_ROW); // the frame that held Z
    EXPECT_EQ(values[kCameraValues + 3], values[kCameraValues]);     // the excluded map keeps the yaw
    EXPECT_EQ(values[kCameraValues + 4], float_bits(10.0f));         // no vertical stick, no pitch
}

} // namespace velto_test
