// The game layer end to end in velto-testgame. The game-layer scene loads the segment that holds the
// camera routines through the game's segment loader, reads its controller and updates its camera once a
// frame (game_layer_camera.c). With the game layer, the analog camera on and the program's controller
// callback reading a virtual SDL controller whose right stick is held full right, the yaw turns by what a
// Python model of the camera's rate (expm1) sums over the frames, except on the frame read before the
// camera was eligible and on the frame holding Z; on an excluded map it stays put. In every other setting
// the camera is the game's. The segment load leaves the function map at every address of the hook plan
// as it was, and so does the installer run once more after it.
//
// Two players (two_players.h): with developer mode's two players on, the map setup makes two, the program
// confirms them, places player 2 in front of player 1 at once and again (60 units higher) once player 1
// has stood still after the settling time, where a Python float32 model of the placement puts it; port
// 1's controller drives player 2 only after it was seen at rest. With the switch off the game keeps its
// one player.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "camera_values.h"
#include "support/program_run.h"
#include "tree_paths.h"
#include "two_player_values.h"

namespace fs = std::filesystem;

namespace {

struct Row {
    const char* name;
    const char* options;
    int sensitivity; // 0: the camera must stay the game's
};

const Row kRows[] = {
    {"Sensitivity3", "--game-layer --input real --analog-camera 3", 3},
    {"Sensitivity10", "--game-layer --input real --analog-camera 10", 10},
    {"CameraOptionOff", "--game-layer --input real", 0},
    {"ScriptedPadHasNoRightStick", "--game-layer --analog-camera 3", 0},
    {"WithoutTheGameLayer", "--input real", 0},
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

struct GameRun {
    int status = -1;
    std::string output;
    std::string lighting_log; // the two-player lighting trace, when the run was asked to write one
};

GameRun run_testgame(const std::string& name, const std::string& options, bool traces = false) {
    const fs::path folder =
        fs::temp_directory_path() / ("velto-layer-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    GameRun run;
    {
        std::map<std::string, std::string> environment = {{"XDG_DATA_HOME", folder.string()}};
        if (traces) {
            environment["VELTO_DIAG_PLAYER_FORMS"] = ""; // set, even empty, it logs every form event
            environment["VELTO_DIAG_2P_LIGHTING_LOG"] = (folder / "lighting.log").string();
        }
        velto_test::ProgramRun program(folder, environment);
        std::vector<std::string> args = {"--image", TESTGAME_DIR + "/testgame.z64"};
        std::istringstream words(options);
        for (std::string word; words >> word;) {
            args.push_back(word);
        }
        program.start(RUNNER_PATH, args);
        run.status = program.wait(200);
        run.output = program.output();
    }
    run.lighting_log = velto_test::readFile(folder / "lighting.log");
    fs::remove_all(folder);
    return run;
}

class TestGameCamera : public ::testing::TestWithParam<Row> {};

TEST_P(TestGameCamera, TurnsByTheModelsSum) {
    const Row& row = GetParam();
    const GameRun run = run_testgame(row.name, row.options);
    // The controller scene expects the scripted host's ports (a device on port 2), which a virtual
    // controller through the program's callbacks does not give: its failure makes the status 1 there.
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.output;
    SCOPED_TRACE(run.output);
    velto_test::expect_camera_values(velto_test::game_layer_values(run.output), row.sensitivity, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, TestGameCamera, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TestGameTwoPlayers, PairedPlacedAndBoundAfterRest) {
    const GameRun run = run_testgame("two", "--game-layer --input real --two-players");
    ASSERT_EQ(run.status, 0) << run.output; // every scene passes, the controller scene on two ports
    SCOPED_TRACE(run.output);
    const std::vector<uint32_t> v = velto_test::two_player_values(run.output);
    velto_test::expect_two_players(v);
    // Port 1's controller (player 2's) held the shortcut while it was bound: nothing until it had rested,
    // then player 2 flew once; player 1's controller did nothing.
    ASSERT_EQ(v.size(), 16u);
    EXPECT_EQ(v[14], 1u << TG_PAD_TWO_PLAYER_FLY_ROW);
    EXPECT_EQ(v[15], 0u);
    EXPECT_NE(run.output.find("[velto-cheat] player=2 fly: state 0x1 -> 0x23"), std::string::npos);
    EXPECT_EQ(run.output.find("[velto-cheat] player=1"), std::string::npos);
}

TEST(TestGameTwoPlayers, OnePlayerWithTheSwitchOff) {
    const GameRun run = run_testgame("one", "--game-layer --input real");
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.output;
    const std::vector<uint32_t> v = velto_test::two_player_values(run.output);
    ASSERT_EQ(v.size(), 6u) << run.output;
    EXPECT_EQ(v[0], 1u);
    EXPECT_EQ(v[2], 0u); // player 2 never placed
}

// The controller scene expects the port layout of its run: the scripted host's (ports 0 and 2), or with two
// players the two controllers of the program's road (ports 0 and 1). Either layout where the other is
// expected fails the scene at its port pattern.
struct LayoutRow {
    const char* name;
    const char* options;
    const char* pattern; // the ports that answered, as the scene's first value
    bool passes;
};

const LayoutRow kLayoutRows[] = {
    {"ScriptedHost", "--game-layer", "0x00000005", true},
    {"TwoControllers", "--game-layer --input real --two-players", "0x00000003", true},
    {"ScriptedHostWhereTwoAreExpected", "--game-layer --two-players", "0x00000005", false},
    {"OneControllerWhereTheScriptedHostIsExpected", "--game-layer --input real", "0x00000001", false},
};

void PrintTo(const LayoutRow& row, std::ostream* out) {
    *out << row.name;
}

class TestGameControllerPorts : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(TestGameControllerPorts, SceneExpectsItsRunsLayout) {
    const LayoutRow& row = GetParam();
    const GameRun run = run_testgame(std::string("ports-") + row.name, row.options);
    const size_t at = run.output.find("scene controller: ");
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::string line = run.output.substr(at, run.output.find('\n', at) - at);
    EXPECT_NE(line.find(std::string("values ") + row.pattern + " "), std::string::npos) << line;
    EXPECT_EQ(line.rfind("scene controller: pass, ", 0) == 0, row.passes) << line;
}

INSTANTIATE_TEST_SUITE_P(Rows, TestGameControllerPorts, ::testing::ValuesIn(kLayoutRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The game routines the two-player hooks stand over (two_players.h, the objects scene's values): with two
// players a lit draw of either player's model asks for a private vertex copy, event 62 on the known actor
// kind answers yes with its follow-up calls, a list object that left the active list during a phase is
// re-applied unless its match changed, and player 2's form is its own while the global form block stays
// as it was; with one player every routine answers for itself.
struct ObjectsRow {
    const char* name;
    const char* options;
    std::vector<uint32_t> values;
};

const ObjectsRow kObjectsRows[] = {
    {"TwoPlayers", "--game-layer --input real --two-players", velto_test::kTwoPlayerObjects},
    {"OnePlayer", "--game-layer --input real", velto_test::kOnePlayerObjects},
};

void PrintTo(const ObjectsRow& row, std::ostream* out) {
    *out << row.name;
}

class TestGameTwoPlayerObjects : public ::testing::TestWithParam<ObjectsRow> {};

TEST_P(TestGameTwoPlayerObjects, BehaveForTwoPlayersOnly) {
    const ObjectsRow& row = GetParam();
    const GameRun run = run_testgame(std::string("objects-") + row.name, row.options, true);
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.output;
    SCOPED_TRACE(run.output);
    EXPECT_EQ(velto_test::scene_values(run.output, "two_player_objects"), row.values);
    const bool two = row.values[0] == 2;
    // The lighting trace: the map setups (the two scenes') and the model lines of the lit draws.
    EXPECT_NE(run.lighting_log.find(two ? "requested=1 two=1 private_vertices=1" : "requested=1 two=0"),
              std::string::npos)
        << run.lighting_log;
    EXPECT_EQ(run.lighting_log.find("kind=primary owner=") != std::string::npos, true) << run.lighting_log;
    EXPECT_EQ(run.lighting_log.find("slot=1 creating=0 asset=12 instance=1 requested=0 actual=1") !=
                  std::string::npos,
              two)
        << run.lighting_log;
    EXPECT_EQ(run.output.find("player=2 event=transition form=0x3") != std::string::npos, two);
}

INSTANTIATE_TEST_SUITE_P(Rows, TestGameTwoPlayerObjects, ::testing::ValuesIn(kObjectsRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TestGameSegmentLoad, LeavesTheHookPlansMapAsItWas) {
    const GameRun run = run_testgame("map", "--game-layer --map-check");
    ASSERT_EQ(run.status, 0) << run.output;
    size_t plan = 0, in_segment = 0, after_load = 0, again = 0;
    const size_t at = run.output.find("map check: ");
    ASSERT_NE(at, std::string::npos) << run.output;
    ASSERT_EQ(
        std::sscanf(run.output.c_str() + at,
                    "map check: %zu plan addresses, %zu in the segment, %zu the same after the load, %zu the "
                    "same after the installer ran again",
                    &plan, &in_segment, &after_load, &again),
        4)
        << run.output;
    EXPECT_GT(in_segment, 0u); // the camera's hooks, whose routines the load enters first
    EXPECT_EQ(after_load, plan);
    EXPECT_EQ(again, plan);
}

} // namespace
