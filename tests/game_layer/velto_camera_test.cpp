// The analog camera on the real `velto` (Xvfb, lavapipe, the test game): the scripted pad is played on a
// virtual controller that the program's own controller callbacks read (VELTO_SCRIPTED_INPUT=controller),
// with the right stick held full right through the game-layer scene's camera frames
// (game_layer_camera.c). With the camera option on, the yaw the game's camera routine ends with is what
// a Python model of the camera's rate (expm1) sums over the frames at the stored sensitivity and dead zone,
// within 1e-3 degrees; the frame holding Z and the frames on an excluded map turn nothing. With the option
// off the camera is the game's.
#include "game_entry/velto_fixture.h"

#include "camera_values.h"

using namespace velto_e2e;

namespace velto_camera_test {
namespace {

struct Row {
    const char* name;
    const char* general; // general.json
    int sensitivity;     // 0: the option is off
    int dead_zone;       // percent
};

const Row kRows[] = {
    {"OnAtSensitivity3",
     R"({"analog_cam_mode": "On", "analog_camera_sensitivity": 3, "joystick_deadzone": 5})", 3, 5},
    {"Off", R"({"analog_cam_mode": "Off"})", 0, 5},
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class AnalogCamera : public Velto, public ::testing::WithParamInterface<Row> {};

TEST_P(AnalogCamera, TurnsWithTheRightStick) {
    const Row& row = GetParam();
    environment["VELTO_MENUS"] = "0"; // the game starts at once, without the launcher's pages
    environment["VELTO_SCRIPTED_INPUT"] = "controller";
    std::filesystem::create_directories(app);
    std::ofstream(app / "general.json") << row.general;
    // The controller scene expects the scripted host's ports (a device on port 2), which the virtual
    // controller does not give; the game still runs every scene and velto ends normally.
    ASSERT_EQ(run(kBin + "velto", {}, 900), 0) << output;
    ASSERT_NE(output.find("scenes: "), std::string::npos) << output;
    SCOPED_TRACE(output);
    velto_test::expect_camera_values(velto_test::game_layer_values(output), row.sensitivity, row.dead_zone);
}

INSTANTIATE_TEST_SUITE_P(Rows, AnalogCamera, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velto_camera_test
