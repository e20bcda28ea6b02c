// The switchboard in process: the parse's switches, implications and values, the counters and the
// report lines, on a board with a made-up environment and clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "game/diagnostics/switchboard.h"
#include "game_diagnostics/capture.h"

namespace {

using velto_diag::Board;
using velto_diag::BoardHooks;
using velto_diag::Switch;

// These tests build a Board on hooks that read a made-up environment and clock and write to a
// capture, then compare its getters and printed lines with what each environment should give. The
// order is the same throughout: fill the environment, build the board, let init or the first
// getter parse, then drive the counters and read the capture. The environment map and the clock
// are globals because the hooks are plain function pointers, so the fixture resets them before
// each test. The last test leaves the made-up clock and lets a real report thread sleep.
std::map<std::string, std::string> g_env;
std::atomic<int> g_diag_reads{0};
std::atomic<uint64_t> g_now{0};

// An unset variable gives null and a variable set to nothing gives "", so the tests can tell the
// two apart. The pointer leads into the map's own string, so an entry must not change while a
// board may still read it.
const char* fake_getenv(const char* name) {
    if (std::string(name) == "VELTO_DIAG") {
        g_diag_reads++;
    }
    const auto it = g_env.find(name);
    return it != g_env.end() ? it->second.c_str() : nullptr;
}

uint64_t fake_now() {
    return g_now.load();
}

constexpr uint64_t kSecond = 1'000'000'000;

class SwitchboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_env.clear();
        // Starting at 5 s instead of 0 makes a wrong time base visible: a report at 7 s must say
        // wall=2.000s, where one measured from zero would say 7.000s.
        g_now = 5 * kSecond;
        g_diag_reads = 0;
    }
    // With no report thread by default, only the test's own calls write lines. Tests that build a
    // board per case replace h.out with a fresh capture, so one case's lines never count for the
    // next.
    BoardHooks hooks(bool thread = false) {
        BoardHooks h;
        h.getenv = fake_getenv;
        h.now_ns = fake_now;
        h.out = out.file();
        h.start_thread = thread;
        return h;
    }
    diag_test::Capture out;
};

// The result comes in enumerator order because the loop walks the values from 0 to kSwitchCount -
// 1. Expected lists are compared as vectors, so they must be written in that order too.
std::vector<Switch> switches_on(Board& board) {
    std::vector<Switch> on;
    for (size_t i = 0; i < velto_diag::kSwitchCount; i++) {
        if (board.is_on(static_cast<Switch>(i))) {
            on.push_back(static_cast<Switch>(i));
        }
    }
    return on;
}

struct SwitchCase {
    const char* what;
    std::map<std::string, std::string> env;
    std::vector<Switch> on;
    std::vector<std::string> line_tags; // the start of each line printed, in order
};

TEST_F(SwitchboardTest, SwitchesAndImplicationsFollowTheFirstCharacterRule) {
    // Only the first character decides: "" and "00" are off, while "no" and "false" are on because
    // they do not start with '0'. An implication beats an explicit zero, so SHOT=0 with ATTRACT=1
    // still expects Shot on. Not every switch has a line of its own: DemoSync turns Movement on,
    // and only Movement's line is printed.
    const std::vector<SwitchCase> cases = {
        {"nothing set", {}, {}, {}},
        {"zero", {{"VELTO_DIAG", "0"}}, {}, {}},
        {"empty", {{"VELTO_DIAG", ""}}, {}, {}},
        {"double zero", {{"VELTO_DIAG", "00"}}, {}, {}},
        {"no", {{"VELTO_DIAG", "no"}}, {Switch::Diag}, {"[velto-diag] enabled interval=2000ms"}},
        {"false", {{"VELTO_DIAG", "false"}}, {Switch::Diag}, {"[velto-diag] enabled"}},
        {"direction",
         {{"VELTO_DIAG_DIRECTION", "1"}},
         {Switch::Movement, Switch::Input, Switch::Frontend, Switch::Direction},
         {"[velto-move] enabled", "[velto-input] enabled log=1 override=off", "[velto-fe] enabled"}},
        {"attract",
         {{"VELTO_DIAG_ATTRACT", "1"}},
         {Switch::Movement, Switch::DemoSync, Switch::Shot, Switch::Attract},
         {"[velto-move] enabled", "[attract] enabled"}},
        {"demo path",
         {{"VELTO_DIAG_DEMO_PATH", "y"}},
         {Switch::Movement, Switch::DemoPath},
         {"[velto-move] enabled", "[velto-demopath] enabled"}},
        {"demo sync",
         {{"VELTO_DIAG_DEMO_SYNC", "y"}},
         {Switch::Movement, Switch::DemoSync},
         {"[velto-move] enabled"}},
        {"implied stays on",
         {{"VELTO_DIAG_SHOT", "0"}, {"VELTO_DIAG_ATTRACT", "1"}},
         {Switch::Movement, Switch::DemoSync, Switch::Shot, Switch::Attract},
         {"[velto-move] enabled", "[attract] enabled"}},
        {"timing only",
         {{"VELTO_DIAG_TIMING", "1"}},
         {Switch::Timing},
         {"[velto-diag] enabled interval=1000ms (syscall/rsp/queue/sched counters + hang stack; timing=on)"}},
        {"facing", {{"VELTO_DIAG_FORCED_FACING", "1"}}, {Switch::ForcedFacing}, {"[facing] enabled"}},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_env = c.env;
        diag_test::Capture lines;
        BoardHooks h = hooks();
        h.out = lines.file();
        Board board(h);
        // Nothing calls init here, so the getters run before the capture is read; a parse that
        // they set off has printed its lines by then.
        EXPECT_EQ(switches_on(board), c.on);
        const std::vector<std::string> printed = lines.lines();
        // This has to stop the test, since the loop below indexes line_tags by the number of
        // printed lines and would run past its end if there were more.
        ASSERT_EQ(printed.size(), c.line_tags.size());
        for (size_t i = 0; i < printed.size(); i++) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test that leaves the rest of the line free.
            EXPECT_EQ(printed[i].rfind(c.line_tags[i], 0), 0u) << printed[i];
        }
    }
}

// The starting value is 2000 ms, or 1000 ms with timing on, and the variable replaces it only from
// 200 up. So "199" leaves 2000, and "150" with timing leaves 1000. Leading digits are enough
// ("750ms" gives 750), and a number too large for the type stops at INT32_MAX.
TEST_F(SwitchboardTest, IntervalTakesTimingThenTheVariableFromTwoHundredUp) {
    struct Case {
        const char* timing;
        const char* interval;
        int32_t expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, 2000},
        {"1", nullptr, 1000},
        {"1", "150", 1000},
        {"1", "500", 500},
        {nullptr, "500", 500},
        {nullptr, "199", 2000},
        {nullptr, "200", 200},
        {nullptr, "0", 2000},
        {nullptr, "-500", 2000},
        {nullptr, "abc", 2000},
        {nullptr, "750ms", 750},
        {nullptr, "", 2000},
        {nullptr, "99999999999999999999", INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.timing ? "timing " : "") + (c.interval ? c.interval : "(unset)"));
        // The variables are added one by one below, so without the clear a case that leaves one
        // unset would inherit it from the case before.
        g_env.clear();
        if (c.timing) {
            g_env["VELTO_DIAG_TIMING"] = c.timing;
        }
        if (c.interval) {
            g_env["VELTO_DIAG_INTERVAL_MS"] = c.interval;
        }
        Board board(hooks());
        board.init();
        EXPECT_EQ(board.interval_ms(), c.expected);
    }
}

// Case and trailing spaces matter: "UP" and "up " are refused. Up is positive y, so "ul" gives
// (-1, 1) and "-y" gives (0, -1). "0" is an active override that holds the stick at the centre,
// which is not the same as having no override.
TEST_F(SwitchboardTest, StickOverrideTokensAreExact) {
    struct Case {
        const char* value;
        bool active;
        float x, y;
    };
    const Case cases[] = {{"ul", true, -1, 1}, {"up-left", true, -1, 1}, {"left", true, -1, 0},
                          {"-y", true, 0, -1}, {"dr", true, 1, -1},      {"0", true, 0, 0},
                          {"UP", false, 0, 0}, {"", false, 0, 0},        {"up ", false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        g_env = {{"VELTO_DIAG_INPUT_VECTOR", c.value}};
        diag_test::Capture lines;
        BoardHooks h = hooks();
        h.out = lines.file();
        Board board(h);
        board.init();
        // No token yields 7, so an active override that failed to write either axis would show in
        // the comparisons below.
        float x = 7, y = 7;
        EXPECT_EQ(board.stick_override(x, y), c.active);
        const std::vector<std::string> printed = lines.lines();
        if (c.active) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
            ASSERT_EQ(printed.size(), 1u);
            // The override announces itself even though the input log is off, hence log=0. An
            // unknown value also gets one line, with quotes that make a trailing space visible,
            // and an empty value prints nothing.
            EXPECT_EQ(printed[0].rfind(std::string("[velto-input] enabled log=0 override=") + c.value, 0),
                      0u);
        } else if (c.value[0] != '\0') {
            ASSERT_EQ(printed.size(), 1u);
            EXPECT_EQ(printed[0],
                      std::string("[velto-input] unknown VELTO_DIAG_INPUT_VECTOR='") + c.value + "'");
        } else {
            EXPECT_TRUE(printed.empty());
        }
    }
}

// Several variables can each turn the chain on, and the RO64 spelling counts even when its VELTO
// twin says "0". The P09 variable follows another rule than the switches: it wants a whole word in
// any case, so "2" and "yesplease" are off although their first character is not '0'.
TEST_F(SwitchboardTest, FeatherChainSwitch) {
    const std::vector<std::pair<std::map<std::string, std::string>, bool>> cases = {
        {{}, false},
        {{{"VELTO_DIAG_SECONDARY_SWAY", "1"}}, true},
        {{{"VELTO_DIAG_FEATHER_HANDOFF_V7", "1"}}, true},
        {{{"RO64_DIAG_FEATHER_TEMPORAL_COHERENCY", "1"}}, true},
        {{{"VELTO_DIAG_FEATHER_TEMPORAL_COHERENCY", "0"}, {"RO64_DIAG_FEATHER_TEMPORAL_COHERENCY", "1"}},
         true},
        {{{"VELTO_DIAG_P09_SEAM_EDGE_PATHOLOGY_CORRELATION", "TRUE"}}, true},
        {{{"VELTO_DIAG_P09_SEAM_EDGE_PATHOLOGY_CORRELATION", "On"}}, true},
        {{{"VELTO_DIAG_P09_SEAM_EDGE_PATHOLOGY_CORRELATION", "2"}}, false},
        {{{"VELTO_DIAG_P09_SEAM_EDGE_PATHOLOGY_CORRELATION", "yesplease"}}, false},
    };
    for (const auto& [env, expected] : cases) {
        g_env = env;
        Board board(hooks());
        EXPECT_EQ(board.feather_chain(), expected) << (env.empty() ? "(none)" : env.begin()->first);
    }
}

TEST_F(SwitchboardTest, ReportShowsTheNestingOfOverlayCalls) {
    g_env = {{"VELTO_DIAG", "1"}};
    Board board(hooks());
    EXPECT_EQ(board.nesting_text(), "(idle)");
    // The depth must stay at 0 here instead of wrapping below it, yet the return is still counted
    // and turns up in the r=2 of the report.
    board.note_syscall_return(); // a return without an enter
    EXPECT_EQ(board.depth(), 0u);
    for (uint32_t i = 0; i < 3; i++) {
        board.note_syscall_enter(200 + i, i);
    }
    EXPECT_EQ(board.nesting_text(), "200:0>201:1>202:2");
    for (uint32_t i = 3; i < 10; i++) {
        board.note_syscall_enter(200 + i, 0x10000 + i); // the entry keeps its low 16 bits
    }
    // The text holds the eight outermost calls while the depth goes on to 10. The argument 0x10003
    // shows as 203:3 here, but last_ovl in the report keeps the full 0x10009, printed as 65545.
    EXPECT_EQ(board.nesting_text(), "200:0>201:1>202:2>203:3>204:4>205:5>206:6>207:7");
    EXPECT_EQ(board.depth(), 10u);
    EXPECT_EQ(board.max_depth(), 10u);
    board.note_sched_ack();
    board.note_rsp_audio_task();
    board.note_rsp_audio_task();
    board.set_audio_device(2, "disk", "(default)");
    board.note_syscall_return();
    board.report(nullptr);
    const std::vector<std::string> lines = out.take_lines();
    // The numbers follow from ten enters and two returns: inflight is 10 - 2 = 8, but depth is 9
    // because the unmatched return had nothing to close. Only the last line is compared, since the
    // capture also holds what was printed earlier.
    EXPECT_EQ(lines.back(), "[velto-diag] report syscall d=10 r=2 inflight=8 sched_ack=1 rsp_aud=2 "
                            "audio_dev=2/disk/\"(default)\" "
                            "last_ovl=209:65545 depth=9 max_depth=10 "
                            "stack=200:0>201:1>202:2>203:3>204:4>205:5>206:6>207:7");
}

// The environment is empty, so the overlay, frame and report calls must leave no trace in the
// getters or the output. The sequence number is the exception and starts at 1.
TEST_F(SwitchboardTest, CountersStayStillWithTheirSwitchOff) {
    Board board(hooks());
    board.note_syscall_enter(5, 1);
    board.count_vi();
    board.frame_tick();
    board.report("bg");
    EXPECT_EQ(board.depth(), 0u);
    EXPECT_EQ(board.current_overlay(), 0u);
    EXPECT_EQ(board.gfx_tick(), 0u);
    EXPECT_TRUE(out.text().empty());
    EXPECT_EQ(board.next_sequence(), 1u); // the logic tick counts regardless
    EXPECT_EQ(board.next_sequence(), 2u);
}

TEST_F(SwitchboardTest, AudioTextsAreCutToTheirBuffers) {
    g_env = {{"VELTO_DIAG", "1"}};
    Board board(hooks());
    board.init();
    // Drops the line that the parse printed, so that exactly the two device lines are left to
    // count.
    out.take_lines();
    board.set_audio_device(1, std::string(100, 'd').c_str(), std::string(200, 'n').c_str());
    board.set_audio_device(3, nullptr, ""); // keeps the driver; an empty name prints as "?"
    const std::vector<std::string> lines = out.take_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[velto-diag] audio device id=1 driver=" + std::string(63, 'd') + " name=\"" +
                            std::string(127, 'n') + "\"");
    EXPECT_EQ(lines[1], "[velto-diag] audio device id=3 driver=" + std::string(63, 'd') + " name=\"?\"");
}

// Rates cover the time since the previous report, while wall and the totals run from the parse.
// The first report sees 60 / 2 s = 30.00 and 30 / 2 s = 15.00; the second sees one more count in
// one second, so vi_hz=1.00 with total=61 and wall=3.000s. Two reports give two lines, so no
// counter line comes with them.
TEST_F(SwitchboardTest, TimingAloneReportsRatesSinceTheParseAndNoCounters) {
    g_env = {{"VELTO_DIAG_TIMING", "1"}};
    Board board(hooks());
    board.init(); // at 5 s
    for (int i = 0; i < 60; i++) {
        board.count_vi();
    }
    for (int i = 0; i < 30; i++) {
        // Only the eleventh call passes a divisor. The zeros after it must not erase it, as the
        // report still expects divisor=2.
        board.count_logic_tick(i == 10 ? 2 : 0);
    }
    g_now = 7 * kSecond;
    out.take_lines();
    board.report("bg");
    g_now = 8 * kSecond;
    board.count_vi();
    board.report("bg");
    const std::vector<std::string> lines = out.take_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("wall=2.000s vi_hz=30.00 (total=60) logic_hz=15.00 (total=30) game_frame_hz=0.00 "
                            "(total=0)"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("divisor=2 inp_hz=0.00"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("wall=3.000s vi_hz=1.00 (total=61) logic_hz=0.00 (total=30)"), std::string::npos)
        << lines[1];
}

TEST_F(SwitchboardTest, FrameTickReportsOncePerIntervalAndCountsFramesForTheModelSwitches) {
    g_env = {{"VELTO_DIAG", "1"}, {"VELTO_DIAG_MOVEMENT", "1"}, {"VELTO_DIAG_INTERVAL_MS", "500"}};
    Board board(hooks());
    board.init();
    out.take_lines();
    std::vector<std::string> reports;
    // Twelve ticks cover 1200 ms, which leaves room for two reports at an interval of 500 ms. A
    // board that reported on its very first tick would print three, at 100, 600 and 1100 ms.
    for (int ms = 100; ms <= 1200; ms += 100) {
        g_now = 5 * kSecond + static_cast<uint64_t>(ms) * 1'000'000;
        board.frame_tick();
    }
    for (const std::string& line : out.take_lines()) {
        reports.push_back(line.substr(0, 18));
    }
    EXPECT_EQ(reports, (std::vector<std::string>{"[velto-diag] tick ", "[velto-diag] tick "}));
    EXPECT_EQ(board.gfx_tick(), 12u);
}

TEST_F(SwitchboardTest, ReportThreadPrintsOnItsIntervalAndIsJoinedPromptly) {
    g_env = {{"VELTO_DIAG", "1"}, {"VELTO_DIAG_INTERVAL_MS", "200"}};
    BoardHooks h = hooks(true);
    h.now_ns = nullptr; // the thread sleeps on the real clock
    // Taken before the board exists, so the measured span can only be longer than the report
    // thread's life and the upper bound below holds.
    const auto started = std::chrono::steady_clock::now();
    {
        Board board(h);
        board.init();
        EXPECT_TRUE(board.report_thread_running());
        // Three intervals of 200 ms fit into 700 ms; asking for at least two reports leaves room
        // for one that comes late.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    } // joined here
    // A loaded machine may oversleep: the board's whole life bounds how many intervals it saw.
    const auto lived =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    int background = 0;
    for (const std::string& line : out.take_lines()) {
        background += line.rfind("[velto-diag] bg syscall", 0) == 0 ? 1 : 0;
    }
    EXPECT_GE(background, 2);
    EXPECT_LE(background, lived.count() / 200) << "in " << lived.count() << " ms";

    // The interval is about 23 days, so the second board can go away within two seconds only if
    // its destructor wakes the sleeping thread instead of waiting for the interval to end.
    g_env = {{"VELTO_DIAG", "1"}, {"VELTO_DIAG_INTERVAL_MS", "2000000000"}};
    const auto before = std::chrono::steady_clock::now();
    {
        Board board(h);
        board.init();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

} // namespace
