// Two players on the real `velto` (Xvfb, lavapipe, the test game): the stored developer settings have two
// players and the fly shortcut on; developer mode is unlocked through its tab by keys, then the game is
// started from the launcher. The scripted pad script plays on two virtual controllers
// (VELTO_SCRIPTED_INPUT=controllers), the second playing port 1's rows. In single-player mode every port
// reads every controller, so both players' ports see the shortcut held while they are bound: neither
// player flies until the controllers have rested, then both fly once. The pairing and the placements are
// checked against the Python float32 model (two_player_values.h), and the routines the two-player
// hooks stand over against what two players need of them.
#include "game_entry/velto_fixture.h"

#include "two_player_values.h"

using namespace velto_e2e;

namespace {

TEST_F(Velto, TwoPlayersArePairedPlacedAndBoundAfterRest) {
    environment.erase("VELTO_AUTO_START");
    environment["VELTO_SCRIPTED_INPUT"] = "controllers";
    std::filesystem::create_directories(app);
    std::ofstream(app / "dev_cheats.json")
        << R"({"version": 1, "fly": {"enabled": true, "direction": "up"}, "two_players": true})";
    const std::filesystem::path out = folder / "output.txt";
    const pid_t pid = start(kBin + "velto", {}, out);
    ASSERT_NO_FATAL_FAILURE(launcher_shown(300));
    // Settings, the Dev Mode tab (the tab bar's last), "Accept and unlock"; then back to the launcher,
    // where "Start Game" has the focus again.
    open_settings();
    press_keys({"Down", "Up", "Right", "Right", "Right", "Right", "Right", "Return", "Down", "Return"});
    press_keys({"Escape", "Return"});
    const int status = wait(pid, 900, [&] { return report_finished(read_output(out)); });
    output = read_output(out);
    ASSERT_EQ(status, -1) << output; // stopped once the report was out: without auto start velto goes on
    SCOPED_TRACE(output);
    const std::vector<uint32_t> v = velto_test::two_player_values(output);
    velto_test::expect_two_players(v);
    ASSERT_EQ(v.size(), 16u);
    EXPECT_EQ(v[14], 1u << TG_PAD_TWO_PLAYER_FLY_ROW);
    EXPECT_EQ(v[15], 1u << TG_PAD_TWO_PLAYER_FLY_ROW);
    EXPECT_NE(output.find("[velto-cheat] player=2 fly: state 0x1 -> 0x23"), std::string::npos);
    EXPECT_NE(output.find("[velto-cheat] player=1 fly: state 0x1 -> 0x23"), std::string::npos);
    // The routines that behave for two players: private vertices (distant models' too), event 62, the
    // vanished list object, player 2's identity, and player 2's own form and dragon flag, in its queries
    // and in its allocation when the map is entered again; an actor's target moved to player 2, who is
    // nearer.
    EXPECT_EQ(velto_test::scene_values(output, "two_player_objects"), velto_test::kTwoPlayerObjects);
}

// In multiplayer mode the two scripted controllers go to players 1 and 2, and the game's controller scene,
// told so by velto, expects them on ports 0 and 1: the port pattern 0x3, the second controller present and
// at rest in every row it reads, nothing on ports 2 and 3. Told nothing, the scene expects the scripted
// host's ports and counts no row. The controllers press what velto's own bindings give each of the
// script's buttons (the left shoulder is C-down there, L the right stick's click), so every row reads as
// the script wrote it and the scene passes; the dead zone is 0 so the sticks read as the script's.
TEST_F(Velto, TwoScriptedControllersAnswerOnPortsZeroAndOne) {
    environment["VELTO_MENUS"] = "0";
    environment["VELTO_SCRIPTED_INPUT"] = "controllers";
    std::filesystem::create_directories(app);
    std::ofstream(app / "general.json") << R"({"multiplayer_mode": "On", "joystick_deadzone": 0})";
    ASSERT_EQ(run(kBin + "velto", {}, 600), 0) << output;
    const size_t at = output.find("scene controller: ");
    ASSERT_NE(at, std::string::npos) << output;
    const std::string line = output.substr(at, output.find('\n', at) - at);
    EXPECT_EQ(line.rfind("scene controller: pass,", 0), 0u) << line;
    std::vector<uint32_t> values;
    std::istringstream words(line.substr(line.find("values") + 6));
    for (std::string word; words >> word;) {
        values.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
    }
    ASSERT_GE(values.size(), 6u) << line;
    EXPECT_EQ(values[0], 0x3u) << line;
    EXPECT_EQ(values[4], 0x00202900u) << "the L row: " << line;
    EXPECT_EQ(values[5], TG_PAD_BASE_ROWS) << "the rows port 0 and port 1 read as expected: " << line;
}

} // namespace
