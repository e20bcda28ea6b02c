// The shortcut triggers, the settings parser and writer, and the settings file on disk.
#include "game_dev_mode/dev_fixture.h"

#include <sys/stat.h>

#include "game/dev_mode/dev_file.h"

namespace velto_dev_test {
namespace {

using velto_dev_cheats::Cheat;
using velto_dev_cheats::Direction;
using velto_dev_cheats::Settings;

using Triggers = DevState;

// Slot 0 is the cheat that Cheat::fly takes and slot 1 the one for Cheat::blaster. Both are
// switched on, and the other fields keep their defaults, so a whole Settings built here can be
// compared with one read back.
Settings both_cheats(Direction fly, Direction blaster) {
    Settings s;
    s.cheats[0] = {true, fly};
    s.cheats[1] = {true, blaster};
    return s;
}

// One row of the table below. The rows share the process-wide state, so each starts from a reset
// and brings its complete settings with it.
struct TriggerCase {
    const char* name;
    bool unlocked;
    Settings settings;
    // Polls of player 0 as (modifier, buttons), then what the player update would take.
    std::vector<std::pair<bool, uint16_t>> polls;
    // The results expected from the first take_trigger of each cheat for player 0, after the last
    // poll.
    bool fly;
    bool blaster;
};

TEST_F(Triggers, ShortcutsArmWhatTheirSettingsAndPollsSay) {
    const TriggerCase cases[] = {
        {"locked arms nothing",
         false,
         both_cheats(Direction::up, Direction::right),
         {{true, kUp}},
         false,
         false},
        {"modifier and new press",
         true,
         both_cheats(Direction::up, Direction::right),
         {{true, kUp}},
         true,
         false},
        {"other direction",
         true,
         both_cheats(Direction::up, Direction::right),
         {{true, kRight}},
         false,
         true},
        {"no modifier", true, both_cheats(Direction::up, Direction::right), {{false, kUp}}, false, false},
        {"held before the modifier",
         true,
         both_cheats(Direction::up, Direction::right),
         {{false, kUp}, {true, kUp}},
         false,
         false},
        {"released and pressed again",
         true,
         both_cheats(Direction::up, Direction::right),
         {{false, kUp}, {true, 0}, {true, kUp}},
         true,
         false},
        {"same direction arms both",
         true,
         both_cheats(Direction::up, Direction::up),
         {{true, kUp}},
         true,
         true},
        {"two directions in one poll",
         true,
         both_cheats(Direction::up, Direction::right),
         {{true, kUp | kRight}},
         true,
         true},
        {"disabled cheat", true, Settings{}, {{true, kUp}, {true, 0}, {true, kRight}}, false, false},
        {"direction not bound",
         true,
         both_cheats(Direction::up, Direction::right),
         {{true, kDown}},
         false,
         false},
    };
    // The trace puts the row's name into a failure's message, since all rows fail at the same few
    // statements.
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset also polls both players with no buttons, which forgets the direction held at
        // the end of the row before. "released and pressed again" ends with Up down, so without
        // this the single Up poll of "same direction arms both" would count as held and arm
        // nothing.
        reset();
        // Settings and lock come before the polls, because changing either of them later would
        // drop the triggers that the polls arm.
        velto_dev_cheats::set_settings(c.settings);
        velto_dev_cheats::set_unlocked(c.unlocked);
        // The order of the polls matters, as a press is new only against the poll before it. With
        // {false, kUp}, {true, kUp} the second poll has the modifier but no new press; an empty
        // poll in between makes Up new again.
        for (const auto& [modifier, buttons] : c.polls) {
            velto_dev_cheats::on_shortcut_buttons(0, modifier, buttons);
        }
        // Taking a trigger uses up that one alone: in "same direction arms both" the blaster is
        // still armed after fly has been taken.
        EXPECT_EQ(velto_dev_cheats::take_trigger(0, Cheat::fly), c.fly);
        EXPECT_EQ(velto_dev_cheats::take_trigger(0, Cheat::blaster), c.blaster);
        // A trigger fires once.
        EXPECT_FALSE(velto_dev_cheats::take_trigger(0, Cheat::fly));
        // Player 1 is never armed by player 0's pad.
        EXPECT_FALSE(velto_dev_cheats::take_trigger(1, Cheat::fly));
    }
}

// Each path is run against two freshly armed triggers, and neither may fire afterwards.
TEST_F(Triggers, ArmedTriggersAreDroppedByEveryClearingPath) {
    // Lambdas without captures convert to plain function pointers, so they can stand in one table
    // with the functions that need no arguments.
    const std::pair<const char*, void (*)()> clearers[] = {
        {"set_settings", [] { velto_dev_cheats::set_settings(velto_dev_cheats::get_settings()); }},
        {"clear_triggers", velto_dev_cheats::clear_triggers},
        {"lock", [] { velto_dev_cheats::set_unlocked(false); }},
        {"reset_player", [] { velto_dev_cheats::reset_player(0); }},
        {"reset_all_players", velto_dev_cheats::reset_all_players},
        // Switching the cheat off between the press and the update: taken, but not fired.
        {"disabled after the press",
         [] {
             // Starting from the current settings keeps the directions as they were, so that the
             // enabled flags are the only difference.
             Settings s = velto_dev_cheats::get_settings();
             s.cheats[0].enabled = false;
             s.cheats[1].enabled = false;
             velto_dev_cheats::set_settings(s);
         }},
    };
    for (const auto& [name, clear] : clearers) {
        SCOPED_TRACE(name);
        reset();
        // With both cheats on Up, the single poll below arms both triggers.
        velto_dev_cheats::set_settings(both_cheats(Direction::up, Direction::up));
        velto_dev_cheats::set_unlocked(true);
        velto_dev_cheats::on_shortcut_buttons(0, true, kUp);
        clear();
        // The "lock" path leaves the cheats locked. Unlocking again shows that its triggers are
        // really gone and not merely held back until the next unlock; for the other paths it
        // changes nothing.
        velto_dev_cheats::set_unlocked(true);
        EXPECT_FALSE(velto_dev_cheats::take_trigger(0, Cheat::fly));
        EXPECT_FALSE(velto_dev_cheats::take_trigger(0, Cheat::blaster));
    }
}

// The valid players are 0 and 1. Polls and takes with other numbers must be harmless, and a
// refused take must not use up a trigger that belongs to a valid pair.
TEST_F(Triggers, PlayersAndCheatsOutsideTheTableAreRefused) {
    velto_dev_cheats::set_settings(both_cheats(Direction::up, Direction::up));
    velto_dev_cheats::set_unlocked(true);
    // These are the values just below and just above the valid range, and one far outside it.
    for (int player : {-1, 2, 100}) {
        velto_dev_cheats::on_shortcut_buttons(player, true, kUp);
        EXPECT_FALSE(velto_dev_cheats::take_trigger(player, Cheat::fly)) << player;
    }
    // Player 1 is armed before the bad cheat values are tried, so a lookup that strayed into a
    // neighbouring trigger would return true here or leave one of the two final takes empty.
    velto_dev_cheats::on_shortcut_buttons(1, true, kUp);
    for (int cheat : {-1, 2}) {
        EXPECT_FALSE(velto_dev_cheats::take_trigger(1, static_cast<Cheat>(cheat))) << cheat;
    }
    // Player 1's own triggers were armed and are still there.
    EXPECT_TRUE(velto_dev_cheats::take_trigger(1, Cheat::fly));
    EXPECT_TRUE(velto_dev_cheats::take_trigger(1, Cheat::blaster));
}

TEST(CheatNames, DirectionsAndCheatsByNameAndMask) {
    // Values outside the enums have fixed answers: a direction is named "up", a cheat gets an
    // empty name, and a direction's button mask is 0, which matches no button.
    EXPECT_STREQ(velto_dev_cheats::direction_name(static_cast<Direction>(7)), "up");
    EXPECT_STREQ(velto_dev_cheats::cheat_name(static_cast<Cheat>(2)), "");
    EXPECT_EQ(velto_dev_cheats::direction_button_mask(static_cast<Direction>(-1)), 0);
    const std::pair<Direction, uint16_t> masks[] = {{Direction::up, 0x0800},
                                                    {Direction::down, 0x0400},
                                                    {Direction::left, 0x0200},
                                                    {Direction::right, 0x0100}};
    // Each direction must also survive the way through its name and back, which ties the parser's
    // words to the ones the writer puts into the file.
    for (const auto& [direction, mask] : masks) {
        EXPECT_EQ(velto_dev_cheats::direction_button_mask(direction), mask);
        EXPECT_EQ(velto_dev_cheats::parse_direction(velto_dev_cheats::direction_name(direction)), direction);
    }
    // Names match exactly: capitals, an empty text, a trailing blank and an unknown word are all
    // refused.
    for (const char* text : {"Up", "", "up ", "north"}) {
        EXPECT_FALSE(velto_dev_cheats::parse_direction(text).has_value()) << text;
    }
}

// There are two kinds of bad input. A wrong value inside a JSON object costs only that field and
// reports nothing, while text that is not a JSON object gives the defaults and an error.
TEST(CheatSettingsParser, FieldsOfTheWrongKindKeepTheirDefaults) {
    struct Case {
        const char* text;
        Settings expected;
        bool error;
    };
    Settings fly_down;
    fly_down.cheats[0] = {true, Direction::down};
    // Every field set here differs from its default, so a key that the parser skipped would show
    // up in the comparison.
    Settings everything;
    everything.cheats[0] = {true, Direction::left};
    everything.cheats[1] = {true, Direction::up};
    everything.two_players = true;
    everything.character_menu = false;
    everything.character_menu_direction = Direction::right;
    // In the second row 1 is not a boolean, "Up" is not a direction name and true is not an
    // object, so all three are passed over without an error. The third row shows that version 7 is
    // not refused, and the fourth that the order of keys and an unknown key do not matter.
    const Case cases[] = {
        {R"({"fly": {"enabled": true, "direction": "down"}})", fly_down, false},
        {R"({"fly": {"enabled": 1, "direction": "Up"}, "blaster": true})", Settings{}, false},
        {R"({"version": 7, "two_players": "yes", "character_menu": null, "character_menu_direction": "west"})",
         Settings{}, false},
        {R"({"blaster": {"enabled": true, "direction": "up"}, "fly": {"enabled": true, "direction": "left"},
             "two_players": true, "character_menu": false, "character_menu_direction": "right", "extra": 1})",
         everything, false},
        {"[]", Settings{}, true},
        {"", Settings{}, true},
        {"{\"fly\": {} // comment\n}", Settings{}, true},
        {"{\"fly\": ", Settings{}, true},
        {"\"text\"", Settings{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new string for each case, so that an error left by one row cannot be taken for the
        // next one's.
        std::string error;
        EXPECT_EQ(velto_dev_cheats::parse_settings(c.text, &error), c.expected);
        EXPECT_EQ(!error.empty(), c.error) << error;
    }
}

// The whole text is compared, so key order, indentation and the final newline are all fixed. The
// keys are sorted by name, which puts "blaster" before "fly" although fly is slot 0.
TEST(CheatSettingsWriter, WritesSortedKeysIndentedByTwoWithANewline) {
    EXPECT_EQ(velto_dev_cheats::settings_to_json(Settings{}), R"({
  "blaster": {
    "direction": "right",
    "enabled": false
  },
  "character_menu": true,
  "character_menu_direction": "down",
  "fly": {
    "direction": "up",
    "enabled": false
  },
  "two_players": false,
  "version": 1
}
)");
    Settings odd;
    odd.cheats[1].direction = static_cast<Direction>(9);
    EXPECT_NE(velto_dev_cheats::settings_to_json(odd).find(R"("direction": "up")"), std::string::npos);
    // Both directions differ from the defaults, so this comparison would fail if parsing fell back
    // to them.
    const Settings round = both_cheats(Direction::left, Direction::down);
    EXPECT_EQ(velto_dev_cheats::parse_settings(velto_dev_cheats::settings_to_json(round)), round);
}

using SettingsFile = DevState;

TEST_F(SettingsFile, MissingFileGivesTheDefaultsQuietly) {
    // The fixture gives each test a new folder, so there is no file yet. That is the normal first
    // start and must not count as an error.
    const velto_dev_cheats::SettingsLoad load =
        velto_dev_cheats::load_settings_report(folder / "dev_cheats.json");
    EXPECT_EQ(load.settings, Settings{});
    EXPECT_EQ(load.error, "");
    // The default path lies in the application folder that the fixture has set, which keeps these
    // tests away from a real user's file.
    EXPECT_EQ(velto_dev_cheats::settings_path(), folder / "dev_cheats.json");
}

TEST_F(SettingsFile, SavedSettingsReadBackAndLeaveNoTemporaryFile) {
    // Neither cheat has its default values here, so a load that fell back to the defaults could
    // not pass.
    const Settings saved = both_cheats(Direction::right, Direction::left);
    ASSERT_TRUE(velto_dev_cheats::save_settings(velto_dev_cheats::settings_path(), saved));
    EXPECT_EQ(velto_dev_cheats::load_settings(velto_dev_cheats::settings_path()), saved);
    EXPECT_FALSE(std::filesystem::exists(folder / "dev_cheats.json.tmp"));
}

TEST_F(SettingsFile, BrokenFilesAreReportedAndKeptAsideOnTheNextSave) {
    struct Case {
        const char* name;
        // A std::string because the oversized row is put together at run time.
        std::string bytes;
        const char* message; // part of the reported text
    };
    // The last row is valid JSON of 2,097,163 bytes: 2 x 1,048,576 for the filling and 11 around
    // it. Only its size can be the reason to refuse it.
    const Case cases[] = {
        {"syntax error", "{\"fly\": tru}", "syntax error"},
        {"array", "[]", "does not hold a JSON object"},
        {"comment", "// mine\n{}", "syntax error"},
        {"empty", "", "unexpected end of input"},
        {"two MiB", "{\"pad\": \"" + std::string(2u << 20, 'x') + "\"}", "larger than 1 MiB"},
    };
    const std::filesystem::path path = folder / "dev_cheats.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // If the copy of the row before stayed, this row's file would be moved to a numbered name
        // and the check below would read the older bytes.
        std::filesystem::remove(folder / "dev_cheats.json.broken");
        velto_test::write_text(path, c.bytes);
        // Only the load is captured, so the captured text must be exactly its one report.
        testing::internal::CaptureStderr();
        const velto_dev_cheats::SettingsLoad load = velto_dev_cheats::load_settings_report(path);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(load.settings, Settings{});
        EXPECT_TRUE(load.error.starts_with("dev_cheats.json: ")) << load.error;
        EXPECT_NE(load.error.find(c.message), std::string::npos) << load.error;
        EXPECT_EQ(err, "[velto-cheat] " + load.error + "\n");
        // The load has marked the file as broken, so this save first moves it to ".broken" and
        // then writes the new one. The bytes set aside must be the original ones, unchanged.
        ASSERT_TRUE(velto_dev_cheats::save_settings(path, load.settings));
        EXPECT_EQ(velto_test::read_text(folder / "dev_cheats.json.broken"), c.bytes);
        EXPECT_EQ(velto_dev_cheats::load_settings(path), Settings{});
        // Only the first save after the load moves the file aside.
        ASSERT_TRUE(velto_dev_cheats::save_settings(path, both_cheats(Direction::up, Direction::up)));
        // The second save replaced a good file, so the copy still holds the broken bytes and not
        // the settings of the first save.
        EXPECT_EQ(velto_test::read_text(folder / "dev_cheats.json.broken"), c.bytes);
    }
}

TEST_F(SettingsFile, ATakenBrokenNameGetsANumber) {
    const std::filesystem::path path = folder / "dev_cheats.json";
    velto_test::write_text(folder / "dev_cheats.json.broken", "first");
    velto_test::write_text(folder / "dev_cheats.json.broken.1", "second");
    velto_test::write_text(path, "third");
    testing::internal::CaptureStderr();
    // Called for its effect alone: reading "third", which is not JSON, is what makes the next save
    // keep the file. The capture only keeps the report out of the test's output.
    velto_dev_cheats::load_settings(path);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(velto_dev_cheats::save_settings(path, Settings{}));
    // Files kept earlier are never overwritten. With ".broken" and ".broken.1" taken, the search
    // goes on to ".broken.2".
    EXPECT_EQ(velto_test::read_text(folder / "dev_cheats.json.broken"), "first");
    EXPECT_EQ(velto_test::read_text(folder / "dev_cheats.json.broken.1"), "second");
    EXPECT_EQ(velto_test::read_text(folder / "dev_cheats.json.broken.2"), "third");
}

TEST_F(SettingsFile, AFailedWriteIsReportedAndKeepsTheOldFile) {
    // A folder that is a file cannot be written, not even by root.
    velto_test::write_text(folder / "blocked", "not a folder");
    const std::filesystem::path path = folder / "blocked" / "dev_cheats.json";
    std::string reason;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(velto_dev_cheats::save_settings(path, Settings{}, &reason));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reason.empty());
    // The same reason goes to the caller and to stderr, and the line names the full path, where a
    // load error gives only the file name.
    EXPECT_EQ(err, "[velto-cheat] could not write " + path.string() + ": " + reason + "\n");
    EXPECT_EQ(velto_test::read_text(folder / "blocked"), "not a folder");
}

} // namespace
} // namespace velto_dev_test
