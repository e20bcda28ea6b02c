// The two-player scene's values in the test game's report (two_players.h), and what a Python float32
// model of the placement (two_player_model.py) says they must be, for the tests that run the test game.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "camera_values.h"
#include "testgame/dev_fixture.h"
#include "testgame/two_players.h"
#include "tree_paths.h"

namespace velto_test {

inline std::vector<uint32_t> two_player_values(const std::string& output) {
    return scene_values(output, "two_players");
}

// The objects scene's values with two players and with one (two_players.h).
inline const std::vector<uint32_t> kTwoPlayerObjects = {
    2, 3, 0, 1,     2, 7,     2,     3,     1,     0x77,  5,     1,     5,     5,          1,          3, 3,
    5, 1, 5, 0x103, 1, 0x101, 0x101, 0x101, 0x101, 0x101, 0x101, 0x100, 0x101, 0xFFFFFFF2, 0xFFFFFFF2, 5};
inline const std::vector<uint32_t> kOnePlayerObjects = {
    1, 0, 0, 0, 3, 0,     0,     0,     1,     0,     5,     5,     5,     3, 0, 1, 0,
    5, 0, 3, 0, 0, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 7, 9, 9};

// Player 2's position after the map setup and after the settling, from the model, for this walk.
inline std::array<float, 6> modelled_places(uint32_t walk_frames) {
    std::array<float, 6> places{};
    places.fill(-1.0f);
    const std::string command = "python3 " + TWO_PLAYER_MODEL + " " + std::to_string(TG_TWO_START_X) + " " +
                                std::to_string(TG_TWO_START_Y) + " " + std::to_string(TG_TWO_START_Z) + " " +
                                std::to_string(TG_TWO_YAW) + " " + std::to_string(TG_TWO_STEP) + " " +
                                std::to_string(walk_frames);
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        for (float& place : places) {
            unsigned word = 0;
            if (std::fscanf(pipe, "%x", &word) == 1) {
                place = bits_float(word);
            }
        }
        ::pclose(pipe);
    }
    return places;
}

// The pairing and the placements: two players made by the map setup and confirmed, player 2 placed in
// front of player 1 at once and, after the settling time and once player 1 (which walked past it) had
// stood still for 0.2 s, again, 60 units higher, then moved on to its default state.
inline void expect_two_players(const std::vector<uint32_t>& v) {
    ASSERT_EQ(v.size(), 16u);
    EXPECT_EQ(v[0], 2u); // the map setup made two players
    EXPECT_EQ(v[1], 3u); // the fixture's two objects, distinct
    EXPECT_EQ(v[5], TG_TWO_WAITING_STATE);
    const std::array<float, 6> model = modelled_places(v[6]);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(bits_float(v[2 + i]), model[i], 1e-3) << "at the map setup, axis " << i;
        EXPECT_NEAR(bits_float(v[9 + i]), model[3 + i], 1e-3) << "after the settling, axis " << i;
    }
    EXPECT_NEAR(bits_float(v[13]), TG_TWO_START_X + TG_TWO_STEP * static_cast<float>(v[6]), 1e-3);
    EXPECT_GE(v[7], 2000u);
    EXPECT_GE(v[8], 200u);
    EXPECT_GT(v[7] - v[8], 2000u); // player 1's last step
    EXPECT_EQ(v[12], TG_DEV_FORM_STATE_BASE);
}

} // namespace velto_test
