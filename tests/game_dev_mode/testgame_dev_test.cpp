// Developer mode end to end on the test game's developer fixture: velto-testgame --dev unlocks it,
// plays cheats, a character-menu choice and teleports through the program's controller callbacks on a
// virtual pad, and prints the calls the game's functions recorded. Compiled and live code alike.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tree_paths.h"
#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct DevRun {
    std::string output;
    std::vector<std::string> cheat_and_warp_lines; // "[velto-cheat] ..." and "[velto-warp] ..." in order
    std::vector<std::string> calls;                // "dev call ..." in order
};

DevRun run_dev(const std::string& options) {
    const fs::path data = fs::temp_directory_path() / ("velto-testgame-dev-" + std::to_string(::getpid()));
    fs::remove_all(data);
    fs::create_directories(data);
    const std::string command = "XDG_DATA_HOME='" + data.string() + "' '" + RUNNER_PATH + "' --image '" +
                                (fs::path(TESTGAME_DIR) / "testgame.z64").string() + "' --dev --input real " +
                                options + " 2>&1";
    DevRun run;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            run.output.append(buffer.data(), n);
        }
        ::pclose(pipe);
    }
    fs::remove_all(data);
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("[velto-cheat]", 0) == 0 || line.rfind("[velto-warp]", 0) == 0) {
            run.cheat_and_warp_lines.push_back(line);
        } else if (line.rfind("dev call ", 0) == 0) {
            run.calls.push_back(line.substr(9));
        }
    }
    return run;
}

class DeveloperFixture : public ::testing::TestWithParam<bool> {};

// The whole script: fly, blaster in and out with the model reload, a menu choice of the third form
// ("Pomki", transformation 10), a teleport on the same map (placed at once), one to another map
// (loaded, then placed after the 2 s hold, a cheat meanwhile dropped), and one to a map whose load
// never ends (a cheat dropped out of gameplay, then the 30 s time-out).
TEST_P(DeveloperFixture, CheatsMenuAndTeleportsReachTheGame) {
    const DevRun run = run_dev(GetParam() ? "--live" : "");
    SCOPED_TRACE(run.output);
    // The runner's status also counts the scenes, whose controller rows the virtual pad cannot all meet.
    EXPECT_NE(run.output.find("\ndev script: done\n"), std::string::npos);
    const std::vector<std::string> lines = {
        "[velto-cheat] player=1 fly: state 0x1 -> 0x23",
        "[velto-cheat] player=1 blaster: state 0x1 -> 0xC8",
        "[velto-cheat] player=1 blaster: state 0xCA -> 0xC9",
        "[velto-cheat] player=1 blaster: model reloaded in state 0x1",
        "[velto-warp] placed player 1 at 100.5 5.0 -50.2 yaw 90.0 in map 10",
        "[velto-warp] go to map 20 entrance 3",
        "[velto-cheat] player=1 fly dropped (gameplay 1, blocked 1)",
        "[velto-warp] placed player 1 at -12.5 40.0 7.8 yaw 180.0 in map 20",
        "[velto-warp] go to map 95 entrance 1",
        "[velto-cheat] player=1 fly dropped (gameplay 0, blocked 1)",
        "[velto-warp] teleport to map 95 timed out",
    };
    EXPECT_EQ(run.cheat_and_warp_lines, lines);
    const std::vector<std::string> calls = {
        "map_setup player=0 0x1",
        // fly, blaster in, blaster out and the reload once the game left first person
        "set_state player=1 0x23",
        "set_state player=1 0xC8",
        "set_state player=1 0xC9",
        "rebuild_model player=1 0x0",
        "finish_model player=1",
        // the menu's choice: the form change state, the form, the model, the form's own state
        "set_state player=1 0x74",
        "set_form player=1 0xA",
        "rebuild_model player=1 0x0",
        "finish_model player=1",
        "form_state player=1 0xA",
        "set_state player=1 0x4A",
        "set_position player=1 100.5 5 -50.25",
        "set_facing player=1 90",
        "set_heading player=1 90",
        "play_load player=0 0x14 0x3",
        "map_setup player=0 0x1",
        "set_position player=1 -12.5 40 7.75",
        "set_facing player=1 180",
        "set_heading player=1 180",
        "play_load player=0 0x5F 0x1",
    };
    EXPECT_EQ(run.calls, calls);
}

INSTANTIATE_TEST_SUITE_P(Code, DeveloperFixture, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Live" : "Compiled"; });

} // namespace
