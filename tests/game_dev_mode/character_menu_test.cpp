// The character menu's state on a fake clock: opening, auto-repeat, wrapping, A and B, swallowing,
// opening from the tab, the rows shown around the cursor, and the form switch in the player hook.
#include "game_dev_mode/dev_fixture.h"

#include <functional>

#include "game/dev_mode_ui/character_menu_overlay.h"

namespace velto_dev_test {
namespace {

using velto_dev_cheats::CharacterMenuState;

constexpr float kWhole[4] = {0, 0, 1, 1};

// A menu for player 0 that is available in transformation 1, with its own clock.
class Menu : public ::testing::Test {
protected:
    Menu() { state.update_player(0, true, kWhole, 1, false); }
    bool input(uint16_t buttons, bool modifier = false, float y = 0.0f) {
        return state.handle_input(0, true, modifier, buttons, 0.0f, y, now, kDown);
    }
    int cursor() { return state.snapshot()[0].cursor; }
    bool open() { return state.snapshot()[0].open; }
    void open_menu() {
        input(0);
        ASSERT_TRUE(input(kDown, true));
        ASSERT_TRUE(open());
        input(0);
    }

    CharacterMenuState state;
    double now = 100.0;
};

TEST_F(Menu, ModifierAndTheMenuDirectionOpenOnTheCurrentForm) {
    EXPECT_FALSE(input(kDown)); // without the modifier the game has it
    EXPECT_FALSE(open());
    input(0);
    EXPECT_TRUE(input(kDown, true));
    EXPECT_TRUE(open());
    EXPECT_EQ(cursor(), 0);
}

TEST_F(Menu, AHeldDirectionRepeatsAfterAPauseThenQuickly) {
    input(0);
    ASSERT_TRUE(input(kDown, true));
    // (time since opening, cursor): the opening press only opens; down held repeats from 0.45 s.
    const std::pair<double, int> steps[] = {{0.10, 0},  {0.44, 0},  {0.451, 1}, {0.56, 1},
                                            {0.571, 2}, {0.691, 3}, {0.80, 3},  {0.811, 4}};
    const double opened = now;
    for (const auto& [t, expected] : steps) {
        now = opened + t;
        EXPECT_TRUE(input(kDown, true));
        EXPECT_EQ(cursor(), expected) << t;
    }
    // Releasing and pressing again steps at once.
    EXPECT_TRUE(input(0));
    EXPECT_TRUE(input(kDown));
    EXPECT_EQ(cursor(), 5);
}

TEST_F(Menu, TheCursorWrapsAtBothEnds) {
    open_menu();
    input(kUp);
    EXPECT_EQ(cursor(), 16);
    EXPECT_STREQ(velto_dev_cheats::character_forms[16].label, "Large T. rex");
    input(0);
    input(kDown);
    EXPECT_EQ(cursor(), 0);
    // The stick steers as well; left and right do nothing.
    input(0);
    input(0, false, -0.7f);
    EXPECT_EQ(cursor(), 1);
    input(0x0300);
    EXPECT_EQ(cursor(), 1);
}

TEST_F(Menu, AConfirmsAndSwallowsUntilReleasedAndCentred) {
    open_menu();
    input(kDown);
    input(0);
    EXPECT_TRUE(input(kA));
    EXPECT_FALSE(open());
    EXPECT_EQ(state.take_selection(0), 1);
    EXPECT_EQ(state.take_selection(0), std::nullopt);
    EXPECT_TRUE(input(kA));                                                     // still held
    EXPECT_TRUE(state.handle_input(0, true, false, 0, 0.0f, 0.9f, now, kDown)); // stick still pushed
    EXPECT_TRUE(input(0)); // released: last swallowed read
    EXPECT_FALSE(input(kA));
}

TEST_F(Menu, AAndBTogetherCancel) {
    open_menu();
    EXPECT_TRUE(input(kA | kB));
    EXPECT_FALSE(open());
    EXPECT_EQ(state.take_selection(0), std::nullopt);
}

TEST_F(Menu, LeavingGameplayClosesAndDropsTheChoice) {
    open_menu();
    input(kA);
    state.update_player(0, false, kWhole, 1, false);
    EXPECT_EQ(state.take_selection(0), std::nullopt);
    EXPECT_FALSE(state.handle_input(0, true, true, kDown, 0, 0, now, kDown));
    EXPECT_FALSE(open());
    state.update_player(0, true, kWhole, 1, false);
    open_menu();
    EXPECT_FALSE(state.handle_input(0, false, false, kDown, 0, 0, now, kDown));
    EXPECT_FALSE(open());
}

TEST_F(Menu, OpeningFromTheTabWaitsForAnAvailablePlayer) {
    state.update_player(0, false, kWhole, 1, false);
    state.request_open(0);
    state.update_player(0, false, kWhole, 1, false);
    state.update_player(0, true, kWhole, 1, false);
    EXPECT_FALSE(open());
    state.request_open(0);
    state.update_player(0, true, kWhole, 1, false);
    EXPECT_TRUE(open());
    // The press that clicked the tab's button is swallowed until released.
    EXPECT_TRUE(input(kA));
    EXPECT_TRUE(open());
    EXPECT_TRUE(input(0));
    EXPECT_TRUE(input(kDown));
    EXPECT_EQ(cursor(), 1);
}

TEST_F(Menu, AResetWaitsForANeutralPadAndReleasedModifier) {
    state.reset(true);
    state.update_player(0, true, kWhole, 1, false);
    EXPECT_FALSE(input(kDown, true));
    EXPECT_FALSE(input(0, true));
    EXPECT_FALSE(input(kDown, true)); // still waiting: the modifier never went up
    EXPECT_FALSE(open());
    EXPECT_FALSE(input(0));
    EXPECT_TRUE(input(kDown, true));
    EXPECT_TRUE(open());
}

TEST_F(Menu, ResettingAPlayerKeepsItsSelectionButNothingPending) {
    open_menu();
    input(kDown);
    input(0);
    input(kA);
    state.reset_player(0);
    EXPECT_EQ(state.take_selection(0), std::nullopt);
    EXPECT_EQ(state.take_selection(2), std::nullopt);
    state.request_open(-1);
    state.reset_player(5);
}

TEST(CharacterForms, CursorFollowsTheFormAndItsDragonFlag) {
    struct Case {
        uint8_t t;
        bool dragon;
        int cursor;
    };
    CharacterMenuState state;
    const Case cases[] = {{1, false, 0},  {1, true, 1},   {11, true, 4},  {11, false, 3}, {9, false, 10},
                          {19, true, 16}, {5, false, 16}, {0, false, 16}, {2, false, 6}};
    for (const Case& c : cases) {
        state.update_player(1, true, kWhole, c.t, c.dragon);
        EXPECT_EQ(state.snapshot()[1].cursor, c.cursor) << int{c.t} << " " << c.dragon;
    }
}

TEST(CharacterForms, SevenRowsAroundTheCursor) {
    const std::pair<int, int> first[] = {{0, 0}, {3, 0}, {4, 1}, {8, 5}, {13, 10}, {14, 10}, {16, 10}};
    for (const auto& [cursor, row] : first) {
        EXPECT_EQ(velto_dev_cheats::first_visible_row(cursor), row) << cursor;
    }
    EXPECT_EQ(velto_dev_cheats::character_menu_header(0, 2), "Player 1 - Transformation (3/17)");
    EXPECT_EQ(velto_dev_cheats::character_menu_row(8, true), "> Washing machine");
    EXPECT_EQ(velto_dev_cheats::character_menu_row(5, false), "  Zevaz");
}

// The overlay redraws only when the change count moved: every step that can change what a snapshot
// shows counts, or the overlay would keep showing an old cursor.
TEST_F(Menu, EveryStepThatCanChangeTheSnapshotCounts) {
    open_menu();
    const struct {
        const char* step;
        std::function<void()> run;
    } steps[] = {
        {"cursor moved", [&] { input(kDown); }},
        {"player updated", [&] { state.update_player(0, true, kWhole, 1, false); }},
        {"player reset", [&] { state.reset_player(0); }},
        {"all reset", [&] { state.reset(false); }},
    };
    for (const auto& s : steps) {
        const uint64_t before = state.changes();
        s.run();
        EXPECT_GT(state.changes(), before) << s.step;
    }
    const uint64_t before = state.changes();
    state.snapshot();
    EXPECT_EQ(state.changes(), before) << "a snapshot changes nothing";
}

TEST(CharacterMenuOverlay, SetsTextOnlyWhenTheMenusChange) {
    // No UI here: a closed menu builds nothing, and the texts come from the pure helpers above.
    velto_dev_cheats::CharacterMenuOverlay overlay;
    std::array<velto_dev_cheats::PlayerView, 2> views{};
    EXPECT_FALSE(overlay.frame(false, false, views));
    EXPECT_FALSE(overlay.shown());
    views[0].open = 1;
    EXPECT_FALSE(overlay.frame(false, true, views)); // a menu page is shown over the game
    EXPECT_EQ(overlay.text_updates(), 0u);
}

} // namespace
} // namespace velto_dev_test
