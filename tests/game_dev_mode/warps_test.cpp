// Saved warps: the parser and writer, the file with its broken cases, the map labels, the teleport
// exchange over scripted observations, and the teleport step of the player-1 hook.
#include "game_dev_mode/dev_fixture.h"

#include <cmath>

#include "game/dev_mode/game_hooks.h"

namespace velto_dev_test {
namespace {

using velto_warps::PlayerObservation;
using velto_warps::TeleportResult;
using velto_warps::WarpEntry;
using velto_warps::WarpPosition;

// A known id gives its name with the number in brackets, any other id gives "Map" and the number,
// negative ones included.
TEST(MapLabels, KnownIdsByNameOthersByNumber) {
    EXPECT_EQ(velto_warps::map_label(344), "GAME Select (344)");
    EXPECT_EQ(velto_warps::map_label(500), "Map 500");
    EXPECT_EQ(velto_warps::map_label(-3), "Map -3");
    // An id without a name gives a null pointer, while map 160 is really named with the text
    // "NULL", so the two must not be confused.
    EXPECT_EQ(velto_warps::map_name(176), nullptr);
    EXPECT_STREQ(velto_warps::map_name(424), "JRL Atlantis");
    EXPECT_STREQ(velto_warps::map_name(160), "NULL");
}

TEST(WarpParser, ElementsTheReaderCannotUseAreKeptWhereTheyWere) {
    // `entries` counts the usable positions and `kept` the array elements that could not be used.
    // `error` says whether a message is expected; it can be true with both counts at zero, when
    // the document as a whole is unusable.
    struct Case {
        const char* text;
        size_t entries;
        size_t kept;
        bool error;
    };
    // A missing version is accepted, and -32768 and 32767 are the outermost map ids that still
    // work. A map of 5.5 is no whole number, 70000 is out of range and 1e300 does not fit a float,
    // so those elements are kept instead. One bad field is enough to keep the whole element, but
    // its neighbours are still read.
    const Case cases[] = {
        {R"({"positions": [{"map": 200}]})", 1, 0, false},
        {R"({"version": 1, "positions": []})", 0, 0, false},
        {R"({"positions": [{"map": 5.5}, {"map": 200}]})", 1, 1, true},
        {R"({"positions": [{"map": 70000}]})", 0, 1, true},
        {R"({"positions": [{"map": -32768}, {"map": 32767}]})", 2, 0, false},
        {R"({"positions": [{"map": 1, "x": "a"}]})", 0, 1, true},
        {R"({"positions": [{"map": 1, "name": 3}]})", 0, 1, true},
        {R"({"positions": [{"map": 1, "entrance": 1.5}]})", 0, 1, true},
        {R"({"positions": [{"map": 1, "yaw": true}]})", 0, 1, true},
        {R"({"positions": [{"map": 1, "z": 1e300}]})", 0, 1, true},
        {R"({"positions": [7, "x", null]})", 0, 3, true},
        {R"({"positions": {}})", 0, 0, true},
        {R"([])", 0, 0, true},
        {"{\"positions\": [] /* c */}", 0, 0, true},
        {"", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const velto_warps::WarpFile file = velto_warps::parse_warp_file(c.text);
        EXPECT_EQ(file.entries.size(), c.entries);
        EXPECT_EQ(file.kept.size(), c.kept);
        EXPECT_EQ(!file.error.empty(), c.error) << file.error;
    }
    // Only "map" is given here, so this pins the defaults: an empty name and zeros.
    const std::vector<WarpEntry> plain = velto_warps::parse_warps(R"({"positions": [{"map": 200}]})");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].name, "");
    EXPECT_EQ(plain[0].position.map, 200);
    EXPECT_EQ(plain[0].position.entrance, 0);
    EXPECT_EQ(plain[0].position.x, 0.0f);
}

TEST(WarpWriter, OneEntryInKeyOrderWithFloatsWidened) {
    // The position's fields are given as map, entrance, x, y, z, yaw, while the file sorts its
    // keys, so yaw is written before z. 0.1f appears with the digits of its double value; 2.5 is
    // exact and stays short.
    const std::vector<WarpEntry> list = {{"Caf\xC3\xA9 #1", {200, -2, 0.1f, 2.5f, -3.0f, 90.0f}}};
    EXPECT_EQ(velto_warps::warps_to_json(list), R"({
  "positions": [
    {
      "entrance": -2,
      "map": 200,
      "name": "Café #1",
      "x": 0.10000000149011612,
      "y": 2.5,
      "yaw": 90.0,
      "z": -3.0
    }
  ],
  "version": 1
}
)");
    // An empty list still writes the array and the version, and must read back as an empty list.
    EXPECT_EQ(velto_warps::warps_to_json({}), "{\n  \"positions\": [],\n  \"version\": 1\n}\n");
    EXPECT_TRUE(velto_warps::parse_warps(velto_warps::warps_to_json({})).empty());
    // A name that is not UTF-8 cannot be written.
    EXPECT_EQ(velto_warps::warps_to_json({{"\xFF", {}}}), "");
}

TEST(WarpWriter, KeptElementsGoBackInPlace) {
    const char* text =
        R"({"positions": [{"map": 5.5}, {"map": 1, "name": "a"}, {"map": 2, "x": "q"}, {"map": 3}, 9]})";
    // Elements 0, 2 and 4 are unusable and 1 and 3 become entries. The writer has to interleave
    // both lists again to restore the order of all five.
    const velto_warps::WarpFile file = velto_warps::parse_warp_file(text);
    ASSERT_EQ(file.entries.size(), 2u);
    const nlohmann::json written = nlohmann::json::parse(velto_warps::warps_to_json(file.entries, file.kept));
    const nlohmann::json& positions = written["positions"];
    ASSERT_EQ(positions.size(), 5u);
    // The kept element must come back exactly as it was, with no defaults filled in. An entry is
    // written anew with its full set of keys, so for those only single fields are compared.
    EXPECT_EQ(positions[0], nlohmann::json::parse(R"({"map": 5.5})"));
    EXPECT_EQ(positions[1]["name"], "a");
    EXPECT_EQ(positions[2], nlohmann::json::parse(R"({"map": 2, "x": "q"})"));
    EXPECT_EQ(positions[3]["map"], 3);
    EXPECT_EQ(positions[4], 9);
}

using WarpFiles = DevState;

TEST_F(WarpFiles, ListsRoundTripThroughTheFile) {
    const std::vector<WarpEntry> list = {{"one", {424, 3, 1.25f, -7.5f, 1e-7f, 359.9f}},
                                         {"two", {161, 0, 0, 0, 0, 0}}};
    // Saved through warps_path() and loaded through the fixture's folder, which also shows that
    // both name the same file.
    ASSERT_TRUE(velto_warps::save_warps(velto_warps::warps_path(), list));
    const std::vector<WarpEntry> back = velto_warps::load_warps(folder / "dev_warps.json");
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(back[i].name, list[i].name);
        // Comparing bytes is stricter than == on floats: a zero that changed its sign would be
        // noticed.
        EXPECT_EQ(std::memcmp(&back[i].position, &list[i].position, sizeof(WarpPosition)), 0);
    }
    // A file that does not exist is an empty list.
    EXPECT_TRUE(velto_warps::load_warps(folder / "none.json").empty());
}

TEST_F(WarpFiles, ABrokenFileIsReportedAndKeptAside) {
    const std::filesystem::path path = folder / "dev_warps.json";
    const std::string bytes = R"({"positions": [{"map": 200, "name": "ok"}, {"map": 70000}]})";
    velto_test::write_text(path, bytes);
    testing::internal::CaptureStderr();
    velto_warps::WarpFile file = velto_warps::load_warp_file(path);
    const std::string err = testing::internal::GetCapturedStderr();
    // The message counts positions from 1, so the element at index 1 is "position 2".
    EXPECT_EQ(file.error, "dev_warps.json: position 2 has a \"map\" outside -32768..32767; kept as it is");
    EXPECT_EQ(err, "[velto-warp] " + file.error + "\n");
    // The kept elements have to be handed back to the save; with the entries alone, the 70000
    // element would be missing from the new file.
    ASSERT_TRUE(velto_warps::save_warps(path, file.entries, file.kept));
    // Once the save has replaced the file, its former bytes must still be found beside it under
    // ".broken".
    EXPECT_EQ(velto_test::read_text(folder / "dev_warps.json.broken"), bytes);
    EXPECT_EQ(nlohmann::json::parse(velto_test::read_text(path))["positions"][1]["map"], 70000);
}

TEST_F(WarpFiles, AnUnwritableFolderFailsAndSaysSo) {
    // A regular file stands where the folder should be, so the write fails whatever rights the
    // user running the test has.
    velto_test::write_text(folder / "blocked", "");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(velto_warps::save_warps(folder / "blocked" / "dev_warps.json", {}));
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("[velto-warp] could not write "));
    testing::internal::CaptureStderr();
    // 0xC3 begins a two-byte UTF-8 character that never ends, so the writer returns an empty
    // string. The save must report failure and not create an empty file.
    EXPECT_FALSE(velto_warps::save_warps(folder / "dev_warps.json", {{"\xC3", {}}}));
    // Captured only to keep the message out of the test's output; its text is not checked.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(folder / "dev_warps.json"));
}

// Observations of player 1 at a time, and the result the exchange must give.
struct Step {
    // Seconds on the same clock as the request time; the tests choose them freely, so nothing has
    // to wait.
    double t;
    uint8_t in_gameplay;
    uint8_t busy;
    // Zero means there is no player. A change from one value to another counts as a new player
    // object.
    uint32_t player;
    int16_t map;
    TeleportResult result;
};

class Exchange : public DevState {
protected:
    // Feeds one observation to the state machine. The state lives in `teleport` between calls, so
    // the steps of a test build on each other and their order matters. The coordinates are fixed,
    // because these cases turn on the map, the flags, the player and the time.
    TeleportResult observe(const Step& s) {
        PlayerObservation obs;
        obs.in_gameplay = s.in_gameplay;
        obs.busy = s.busy;
        obs.player = s.player;
        obs.location = {s.map, 0, 1.0f, 2.0f, 3.0f, 4.0f};
        // The step needs somewhere to put the target; these tests look only at the result.
        WarpPosition target;
        return velto_warps::step_teleport(teleport, obs, s.t);
    }
    void run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            EXPECT_EQ(observe(s), s.result) << "at " << s.t;
        }
    }
    // Starts from a cleared state, so one test can make several requests. last_seen is set to the
    // request time too, so the first observation follows on from the request and not from time
    // zero.
    void request(int16_t map, double t) {
        teleport = {};
        teleport.phase = velto_warps::TeleportPhase::Requested;
        teleport.target.map = map;
        teleport.request_time = t;
        teleport.last_seen = t;
    }
    velto_warps::Teleport teleport;
};

constexpr uint32_t kP = 0x80200000;
constexpr uint32_t kQ = 0x80300000;
using R = TeleportResult;

TEST_F(Exchange, SameMapArrivesAtTheFirstObservationInGameplay) {
    // Being out of gameplay at 0.1 or having no player at 0.2 only delays the arrival. There is no
    // Started, since the map is already right, and 0.4 gives None because the request has ended.
    request(200, 0.0);
    run({{0.1, 0, 0, kP, 200, R::None},
         {0.2, 1, 0, 0, 200, R::None},
         {0.3, 1, 0, kP, 200, R::Arrived},
         {0.4, 1, 0, kP, 200, R::None}});
}

TEST_F(Exchange, AnotherMapWaitsForALoadThenHoldsTwoSeconds) {
    // Steps of 0.05 s count as continuous, the one of 0.3 s as a break. The hold runs from 0.40,
    // so 2.39 is 1.99 s and too early, and 2.40 is enough. The long gap before 2.39 does not
    // restart a hold that is already running.
    request(300, 0.0);
    run({{0.00, 1, 0, kP, 200, R::Started},
         {0.05, 1, 1, kP, 200, R::None}, // the load starts: busy
         {0.10, 1, 0, kP, 300, R::None}, // busy clear, but no break yet
         {0.40, 1, 0, kP, 300, R::None}, // a break of 0.3 s: the hold starts
         {2.39, 1, 0, kP, 300, R::None},
         {2.40, 1, 0, kP, 300, R::Arrived}});
}

TEST_F(Exchange, ABreakBeforeTheBusyByteClearsDoesNotCount) {
    // The load is started even with the busy byte set. The break at 0.5 is ignored, so no hold
    // begins until the player changes at 0.75; 2.625 is then 1.875 s into it and 2.75 exactly 2 s.
    request(300, 0.0);
    run({{0.0, 1, 1, kP, 200, R::Started},
         {0.5, 1, 1, kP, 300, R::None},   // a break while still busy
         {0.625, 1, 0, kP, 300, R::None}, // clear, continuous: nothing changed yet
         {0.75, 1, 0, kQ, 300, R::None},  // another player object: the hold starts
         {2.625, 1, 0, kQ, 300, R::None},
         {2.75, 1, 0, kQ, 300, R::Arrived}});
}

TEST_F(Exchange, LeavingGameplayOrAnotherMapRestartsTheHold) {
    // Leaving gameplay at 0.1 already counts as the change, so the hold begins at 0.2. It is lost
    // at 2.0 and again on map 301 at 3.0, and the last one runs from 3.1: 5.09 is 1.99 s, 5.125 is
    // past 2 s. A hold kept from 0.2 would have arrived at 3.1.
    request(300, 0.0);
    run({{0.0, 1, 0, kP, 200, R::Started},
         {0.1, 0, 0, kP, 200, R::None},
         {0.2, 1, 0, kP, 300, R::None},
         {1.9, 1, 0, kP, 300, R::None},
         {2.0, 0, 0, kP, 300, R::None},
         {2.1, 1, 0, kP, 300, R::None},
         {3.0, 1, 0, kP, 301, R::None},
         {3.1, 1, 0, kP, 300, R::None},
         {5.09, 1, 0, kP, 300, R::None},
         {5.125, 1, 0, kP, 300, R::Arrived}});
}

TEST_F(Exchange, ThirtySecondsFromTheRequestTimeOut) {
    // Exactly 30 s, at 40.0, is not yet too late. At 40.01 the time-out wins over starting the
    // load, although player 1 is in gameplay by then.
    request(300, 10.0);
    run({{20.0, 0, 0, kP, 200, R::None},
         {40.0, 0, 0, kP, 200, R::None},
         {40.01, 1, 0, kP, 200, R::TimedOut},
         {40.02, 1, 0, kP, 200, R::None}});
    // The limit also cuts off a running hold: one begun at 29.9 would need until 31.9, but 30.5 is
    // past 30 s from the request.
    request(300, 0.0);
    run({{1.0, 1, 0, kP, 200, R::Started},
         {29.9, 1, 0, kP, 300, R::None},
         {30.5, 1, 0, kP, 300, R::TimedOut}});
}

TEST_F(Exchange, PublishedPositionsExpireAndNonFiniteOnesAreNeverPublished) {
    // The real clock is needed here, because current_position() takes no time and judges the age
    // by itself.
    const double now = velto_warps::now_seconds();
    WarpPosition target;
    PlayerObservation obs{1, 0, kP, {200, 1, 5.0f, 6.0f, 7.0f, 8.0f}};
    velto_warps::exchange_teleport_state(obs, now, target);
    ASSERT_TRUE(velto_warps::current_position().has_value());
    EXPECT_EQ(velto_warps::current_position()->z, 7.0f);
    // An observation with a NaN is skipped, and the last good position stays readable: x is still
    // 5.0. The infinite y below is treated the same way.
    obs.location.x = std::nanf("");
    velto_warps::exchange_teleport_state(obs, now, target);
    EXPECT_EQ(velto_warps::current_position()->x, 5.0f);
    obs.location = {200, 1, 1.0f, INFINITY, 0, 0};
    velto_warps::exchange_teleport_state(obs, now, target);
    EXPECT_EQ(velto_warps::current_position()->y, 6.0f);
    // Published 1.6 s ago: gone.
    obs.location = {201, 0, 1, 1, 1, 1};
    // Passing an earlier time makes the position old at once, without a sleep.
    velto_warps::exchange_teleport_state(obs, now - 1.6, target);
    EXPECT_FALSE(velto_warps::current_position().has_value());
    // Not in gameplay or no player: nothing published.
    velto_warps::reset_teleport_state();
    // The reset before these calls matters: a position left from above could hide whether they
    // published one.
    velto_warps::exchange_teleport_state({0, 0, kP, {}}, now, target);
    velto_warps::exchange_teleport_state({1, 0, 0, {}}, now, target);
    EXPECT_FALSE(velto_warps::current_position().has_value());
}

TEST_F(Exchange, ARequestIsPendingUntilItEnds) {
    EXPECT_FALSE(velto_warps::teleport_pending());
    velto_warps::request_teleport({200, 0, 1, 2, 3, 4});
    EXPECT_TRUE(velto_warps::teleport_pending());
    WarpPosition target;
    // The observed map is the requested one, so this single call already ends the request.
    EXPECT_EQ(velto_warps::exchange_teleport_state({1, 0, kP, {200, 0, 0, 0, 0, 0}},
                                                   velto_warps::now_seconds(), target),
              R::Arrived);
    // The target carries the requested z of 3, not the observed 0.
    EXPECT_EQ(target.z, 3.0f);
    EXPECT_FALSE(velto_warps::teleport_pending());
}

class TeleportHook : public GameMemory {
protected:
    TeleportHook() {
        // The step reads player 1's position and facing through these two pointers, so both must
        // lead into game memory before a position can be published.
        store(kPlayer1 + 0xE4, kPlayer1 + 0x400);
        store(kPlayer1 + 0xF8, kPlayer1 + 0x410);
        set_map(200, 1);
    }
    // Runs the hook's step once for player 1 and returns what it printed, so a silent frame
    // compares equal to an empty string.
    std::string frame() {
        testing::internal::CaptureStderr();
        velto_dev_game::teleport_step(rdram, ctx, kPlayer1);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(TeleportHook, SameMapPlacesAtOnce) {
    velto_warps::request_teleport({200, 1, 10.0f, 20.0f, 30.0f, 90.0f});
    EXPECT_EQ(frame(), "[velto-warp] placed player 1 at 10.0 20.0 30.0 yaw 90.0 in map 200\n");
    // 42B40000 is the bit pattern of 90.0f: the angles reach the game as raw float bits. The
    // position is set first, then facing and heading.
    EXPECT_EQ(take_calls(),
              "position(80200000,10.0,20.0,30.0) facing(80200000,42B40000) heading(80200000,42B40000)");
    // The request is used up, so the next frame does not place the player again.
    EXPECT_EQ(frame(), "");
}

TEST_F(TeleportHook, TwoPlayersPlaceTheSecondAhead) {
    velto_dev_cheats::set_unlocked(true);
    velto_dev_cheats::Settings s;
    s.two_players = true;
    velto_dev_cheats::set_settings(s);
    velto_warps::request_teleport({200, 1, 10.0f, 20.0f, 30.0f, 90.0f});
    frame();
    // Player 2 is placed 70 units ahead of player 1. At yaw 90 ahead is along x, so 10 becomes 80
    // while y and z stay, and both face the same way.
    EXPECT_EQ(take_calls(),
              "position(80200000,10.0,20.0,30.0) facing(80200000,42B40000) heading(80200000,42B40000) "
              "position(80201000,80.0,20.0,30.0) facing(80201000,42B40000) heading(80201000,42B40000)");
}

TEST_F(TeleportHook, AnotherMapStartsALoadAndOnlyPlayerOneCounts) {
    velto_warps::request_teleport({300, 4, 0, 0, 0, 0});
    testing::internal::CaptureStderr();
    // The request is pending, yet the step for player 2 neither prints nor starts anything; the
    // load has to come from player 1's frame below.
    velto_dev_game::teleport_step(rdram, ctx, kPlayer2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(frame(), "[velto-warp] go to map 300 entrance 4\n");
    // The map goes to the game in hexadecimal here: 12C is 300.
    EXPECT_EQ(take_calls(), "load(12C,4)");
    // The position is published every frame in gameplay.
    ASSERT_TRUE(velto_warps::current_position().has_value());
    // What is published is where the player is now, entrance 1 from the fixture, not the requested
    // entrance 4.
    EXPECT_EQ(velto_warps::current_position()->entrance, 1);
}

TEST_F(TeleportHook, UnusablePositionRecordsPublishNothing) {
    // Replaces the good pointer from the constructor with one far outside the player's memory. The
    // other pointer stays valid, so one unusable record is enough to publish nothing.
    store(kPlayer1 + 0xE4, 0x00000100);
    frame();
    EXPECT_FALSE(velto_warps::current_position().has_value());
}

} // namespace
} // namespace velto_dev_test
