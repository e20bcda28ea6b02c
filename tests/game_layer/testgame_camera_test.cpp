// The analog camera end to end in velto-testgame: the game-layer scene loads the segment that holds the
// camera routines through the game's segment loader, reads its controller and updates its camera once a
// frame (game_layer_camera.c). With the game layer, the analog camera on and the program's controller
// callback reading a virtual SDL controller whose right stick is held full right, the yaw turns by what a
// Python model of the camera's rate (expm1) sums over the frames, except on the frame read before the
// camera was eligible and on the frame holding Z; on an excluded map it stays put. In every other setting
// the camera is the game's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "camera_values.h"
#include "support/program_run.h"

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

class TestGameCamera : public ::testing::TestWithParam<Row> {};

TEST_P(TestGameCamera, TurnsByTheModelsSum) {
    const Row& row = GetParam();
    const fs::path folder = fs::temp_directory_path() /
                            ("velto-camera-" + std::string(row.name) + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string output;
    int status = -1;
    {
        velto_test::ProgramRun program(folder, {{"XDG_DATA_HOME", folder.string()}});
        std::vector<std::string> args = {"--image", TESTGAME_DIR "/testgame.z64"};
        std::istringstream options(row.options);
        for (std::string word; options >> word;) {
            args.push_back(word);
        }
        program.start(RUNNER_PATH, args);
        status = program.wait(200);
        output = program.output();
    }
    fs::remove_all(folder);
    // The controller scene expects the scripted host's ports (a device on port 2), which a virtual
    // controller through the program's callbacks does not give: its failure makes the status 1 there.
    ASSERT_TRUE(status == 0 || status == 1) << output;
    SCOPED_TRACE(output);
    velto_test::expect_camera_values(velto_test::game_layer_values(output), row.sensitivity, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, TestGameCamera, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
