// The cheat actions on a console memory with fake game functions: state tables, the per-frame step
// with its log lines, the model reload after the blaster, and the playable-map filter.
#include "game_dev_mode/dev_fixture.h"

#include "game/dev_mode/coop_seam.h"

namespace velto_dev_test {
namespace {

using velto_dev_cheats::Cheat;
using velto_dev_cheats::Direction;

TEST(CheatStateTables, OnlyTheGamesOwnStatesAreTargets) {
    struct Case {
        uint8_t t;
        uint32_t s;
        std::optional<uint32_t> fly;
        std::optional<uint32_t> blaster;
    };
    // An empty optional means the press has no target. Transformation 1 can start both actions
    // from states 1, 2 and 4, but not from 3 between them. Transformation 9 never gets a fly
    // target, and it leaves for 201 from 202, 204, 206 and 209. State 202 under transformation 1
    // or 11 gives nothing, so the state alone does not decide.
    const Case cases[] = {
        {1, 1, 35, 200},
        {1, 2, 35, 200},
        {1, 4, 35, 200},
        {1, 3, std::nullopt, std::nullopt},
        {1, 202, std::nullopt, std::nullopt},
        {9, 202, std::nullopt, 201},
        {9, 204, std::nullopt, 201},
        {9, 206, std::nullopt, 201},
        {9, 209, std::nullopt, 201},
        {9, 1, std::nullopt, std::nullopt},
        {9, 203, std::nullopt, std::nullopt},
        {10, 1, std::nullopt, std::nullopt},
        {11, 202, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velto_dev_cheats::fly_target_state(c.t, c.s), c.fly) << int{c.t} << " " << c.s;
        EXPECT_EQ(velto_dev_cheats::blaster_target_state(c.t, c.s), c.blaster) << int{c.t} << " " << c.s;
    }
}

TEST(PlayableMaps, GameSelectAndCutsceneMapsAreLeftOut) {
    // These ids sit next to excluded ones to pin the edges: 160 and 173 enclose the excluded 161,
    // 166 and 172, while 410 and 411 stay playable between 409 and 412.
    for (int id : {160, 173, 400, 410, 411, 414, 200, 424}) {
        EXPECT_TRUE(velto_dev_cheats::is_playable_map(id)) << id;
    }
    for (int id : {161, 166, 172, 344, 345, 382, 395, 401, 405, 409, 412, 413}) {
        EXPECT_FALSE(velto_dev_cheats::is_playable_map(id)) << id;
    }
}

class CheatActions : public GameMemory {
protected:
    // The settings and the unlock flag are module-wide, not held by the fixture, so each test sets
    // them before its first press. Slot 0 is fly on up (0x0800) and slot 1 is blaster on right
    // (0x0100).
    CheatActions() {
        velto_dev_cheats::Settings s;
        s.cheats[0] = {true, Direction::up};
        s.cheats[1] = {true, Direction::right};
        velto_dev_cheats::set_settings(s);
        velto_dev_cheats::set_unlocked(true);
    }
    // Sends the press and its release before any update runs. The trigger therefore has to stay
    // pending after the button is up, until apply_player_cheats takes it.
    void press(int player, uint16_t buttons) {
        velto_dev_cheats::on_shortcut_buttons(player, true, buttons);
        velto_dev_cheats::on_shortcut_buttons(player, true, 0);
    }
    // One player update; answers the log lines it printed.
    std::string update(uint32_t object, bool gameplay = true, bool blocked = false) {
        // The capture spans a single call, so an empty string proves that this update logged
        // nothing.
        testing::internal::CaptureStderr();
        velto_dev_cheats::apply_player_cheats(rdram, ctx, object, gameplay, blocked);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(CheatActions, FlyTakesOffFromWalking) {
    press(0, 0x0800);
    EXPECT_EQ(update(kPlayer1), "[velto-cheat] player=1 fly: state 0x1 -> 0x23\n");
    EXPECT_EQ(take_calls(), "set_state(80200000,23)");
    EXPECT_EQ(state(kPlayer1), 35u);
    // The hook's own record is untouched.
    EXPECT_EQ(static_cast<uint32_t>(ctx.gpr[29]), kStack);
    // The first update used up the press, so a second one must not take off again.
    EXPECT_EQ(update(kPlayer1), "");
}

TEST_F(CheatActions, FlyAsTheBlasterIsIgnored) {
    set_form(kPlayer1, 9);
    set_state(kPlayer1, 202);
    press(0, 0x0800);
    EXPECT_EQ(update(kPlayer1), "[velto-cheat] player=1 fly ignored (transformation 0x9, state 0xCA)\n");
    EXPECT_EQ(take_calls(), "");
}

TEST_F(CheatActions, BlasterInAndOutRebuildsTheModelOnce) {
    press(0, 0x0100);
    EXPECT_EQ(update(kPlayer1), "[velto-cheat] player=1 blaster: state 0x1 -> 0xC8\n");
    // Going in does not set the engaged flag. Only the way out does, and it stays set until the
    // model has been rebuilt.
    EXPECT_FALSE(velto_dev_cheats::blaster_engaged(0));
    // The game puts the player into the blaster form and its aiming state.
    set_form(kPlayer1, 9);
    set_state(kPlayer1, 204);
    press(0, 0x0100);
    EXPECT_EQ(update(kPlayer1), "[velto-cheat] player=1 blaster: state 0xCC -> 0xC9\n");
    EXPECT_TRUE(velto_dev_cheats::blaster_engaged(0));
    // Empties the call record of both state changes, so the later check sees the rebuild calls
    // alone.
    take_calls();
    // While the form change runs nothing is rebuilt.
    EXPECT_EQ(update(kPlayer1), "");
    // The form is back to 1 but the state is still 201 from the exit, so the reload has to wait.
    // It comes once the state is 2 as well.
    set_form(kPlayer1, 1);
    EXPECT_EQ(update(kPlayer1), "");
    set_state(kPlayer1, 2);
    EXPECT_EQ(update(kPlayer1), "[velto-cheat] player=1 blaster: model reloaded in state 0x2\n");
    EXPECT_EQ(take_calls(), "rebuild(80200000,0) finish(80200000)");
    EXPECT_FALSE(velto_dev_cheats::blaster_engaged(0));
    EXPECT_EQ(update(kPlayer1), "");
}

TEST_F(CheatActions, BothInOnePollFlyFirstThenBlasterSeesItsState) {
    velto_dev_cheats::Settings s = velto_dev_cheats::get_settings();
    // Both cheats now share up, so one press triggers both. Fly moves the state from 1 to 35
    // first, and the blaster then finds no target in 35. Had it read the state before fly acted,
    // it would have gone to 200.
    s.cheats[1].direction = Direction::up;
    velto_dev_cheats::set_settings(s);
    press(0, 0x0800);
    EXPECT_EQ(update(kPlayer1), "[velto-cheat] player=1 fly: state 0x1 -> 0x23\n"
                                "[velto-cheat] player=1 blaster ignored (transformation 0x1, state 0x23)\n");
}

TEST_F(CheatActions, PressesOutsideGameplayOrWhileBlockedAreDropped) {
    // 0x0900 is up and right together, so both cheats are pending and each logs its own drop.
    press(0, 0x0900);
    EXPECT_EQ(update(kPlayer1, false, false),
              "[velto-cheat] player=1 fly dropped (gameplay 0, blocked 0)\n"
              "[velto-cheat] player=1 blaster dropped (gameplay 0, blocked 0)\n");
    press(0, 0x0800);
    EXPECT_EQ(update(kPlayer1, true, true), "[velto-cheat] player=1 fly dropped (gameplay 1, blocked 1)\n");
    // Back in gameplay nothing happens: a dropped press is gone, not postponed.
    EXPECT_EQ(update(kPlayer1), "");
    EXPECT_EQ(state(kPlayer1), 1u);
}

TEST_F(CheatActions, ObjectsThatAreNoPlayerConsumeNothing) {
    press(0, 0x0800);
    // The three addresses are an aligned one that holds no player, player 1's own address plus 2,
    // and one below the console's 0x80000000 segment. The press must survive them all, as the last
    // update still flies with it.
    EXPECT_EQ(update(0x80250000), "");
    EXPECT_EQ(update(0x80200002), "");
    EXPECT_EQ(update(0x00001000), "");
    EXPECT_EQ(update(kPlayer1), "[velto-cheat] player=1 fly: state 0x1 -> 0x23\n");
}

TEST_F(CheatActions, TheSecondPlayerActsOnlyInTwoPlayerPlay) {
    press(1, 0x0800);
    // One player: player 2's object is no co-op slot, and its press is dropped quietly.
    EXPECT_EQ(update(kPlayer2), "");
    // Nothing may stay pending here, or the old press would fire as soon as two-player play is
    // turned on.
    EXPECT_FALSE(velto_dev_cheats::take_trigger(1, Cheat::fly));
    velto_dev_cheats::Settings s = velto_dev_cheats::get_settings();
    s.two_players = true;
    velto_dev_cheats::set_settings(s);
    press(1, 0x0800);
    EXPECT_EQ(update(kPlayer2), "[velto-cheat] player=2 fly: state 0x1 -> 0x23\n");
    EXPECT_EQ(state(kPlayer1), 1u);
}

TEST_F(CheatActions, AnUnusableCharacterRecordDropsThePress) {
    // The word at 0xA0 points to the character record, and 0x10 is no usable address for it.
    store(kPlayer1 + 0xA0, 0x00000010);
    press(0, 0x0800);
    EXPECT_EQ(update(kPlayer1), "");
    // With the pointer restored the update could act again, so its silence shows that the press
    // was used up by the failed one.
    store(kPlayer1 + 0xA0, kPlayer1 + kRecordOffset);
    EXPECT_EQ(update(kPlayer1), "");
    EXPECT_EQ(state(kPlayer1), 1u);
}

TEST_F(CheatActions, AMissingGameFunctionSkipsItsAction) {
    // A null entry stands for a game function that was not found. The action ends without a log
    // line or a state change.
    functions.set_state = nullptr;
    press(0, 0x0800);
    EXPECT_EQ(update(kPlayer1), "");
    EXPECT_EQ(state(kPlayer1), 1u);
}

TEST(CoopSeam, DefaultsUntilCoopPlugsIn) {
    // Starts from the locked state whatever ran earlier in this process. Port 0 maps to player 0
    // even then, while port 1 needs both the unlock and the two-player setting.
    velto_dev_cheats::set_unlocked(false);
    EXPECT_EQ(velto_dev_coop::player_of_port(0), 0);
    EXPECT_EQ(velto_dev_coop::player_of_port(1), -1);
    velto_dev_cheats::Settings s;
    s.two_players = true;
    velto_dev_cheats::set_settings(s);
    EXPECT_EQ(velto_dev_coop::player_of_port(1), -1); // still locked
    velto_dev_cheats::set_unlocked(true);
    EXPECT_EQ(velto_dev_coop::player_of_port(1), 1);
    EXPECT_EQ(velto_dev_coop::player_of_port(2), -1);
    velto_dev_coop::CoopQueries queries;
    // An installed query replaces the default mapping entirely: port 0, which was player 0 before,
    // now answers -1.
    queries.player_of_port = [](int port) { return port == 3 ? 1 : -1; };
    velto_dev_coop::set_coop_queries(queries);
    EXPECT_EQ(velto_dev_coop::player_of_port(3), 1);
    EXPECT_EQ(velto_dev_coop::player_of_port(0), -1);
    // Empty queries bring the default mapping back. This and the two resets after it keep the
    // module-wide state from reaching later tests.
    velto_dev_coop::set_coop_queries({});
    velto_dev_cheats::set_unlocked(false);
    velto_dev_cheats::set_settings({});
}

} // namespace
} // namespace velto_dev_test
