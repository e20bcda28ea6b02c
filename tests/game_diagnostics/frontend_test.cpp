// The front-end sequencer on a made-up clock and overlay: which phase each moment gives, what it puts
// into the pad and what it prints.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "game/diagnostics/frontend.h"
#include "game_diagnostics/capture.h"

namespace frontend_test {
namespace {

using velto_diag::frontend_phase;
using velto_diag::FrontendSequencer;

// The phase is a pure function of three times in seconds: since the sequencer began, since the
// title was seen and since the file select was seen, with -1 for not seen. A file select time
// takes precedence over a title time.
TEST(FrontendPhase, EachMomentGivesThePhaseOfTheSchedule) {
    struct Case {
        double t, title_s, select_s;
        // The number alone does not identify a phase, since INTRO_WAIT and TITLE_WAIT are both 0.
        // Number and name are therefore both compared.
        int phase;
        const char* name;
    };
    // Each interval includes its start and excludes its end: 1.49 still waits and 1.5 presses. The
    // intro presses fall where t modulo 1.5 is below 0.5, so 3.2 (0.2) and 4.6 (0.1) are inside,
    // while 0.0 is held back by the first second. The direction walk needs both clocks: t = 19.99
    // with 13 s of file select waits, and so does t = 30 with 11.99 s.
    const Case cases[] = {
        // Intro: START for half a second every second and a half after the first second.
        {0.0, -1, -1, 0, "INTRO_WAIT"},
        {1.0, -1, -1, 0, "INTRO_WAIT"},
        {1.49, -1, -1, 0, "INTRO_WAIT"},
        {1.5, -1, -1, 1, "INTRO_SKIP_START"},
        {1.99, -1, -1, 1, "INTRO_SKIP_START"},
        {2.0, -1, -1, 0, "INTRO_WAIT"},
        {3.2, -1, -1, 1, "INTRO_SKIP_START"},
        {4.6, -1, -1, 1, "INTRO_SKIP_START"},
        // Title.
        {9.0, 0.49, -1, 0, "TITLE_WAIT"},
        {9.0, 0.5, -1, 2, "TITLE_PRESS_START"},
        {9.0, 2.49, -1, 2, "TITLE_PRESS_START"},
        {9.0, 2.5, -1, 0, "TITLE_WAIT"},
        // File select, whether or not the title was seen.
        {9.0, 1.0, 0.0, 3, "GAMESELECT_INIT"},
        {9.0, -1, 1.0, 4, "GAMESELECT_STICK_LEFT"},
        {9.0, -1, 1.5, 5, "GAMESELECT_SETTLE_LEFT"},
        {9.0, -1, 2.5, 6, "GAMESELECT_STICK_RIGHT"},
        {9.0, -1, 3.0, 7, "GAMESELECT_SETTLE_RIGHT"},
        {9.0, -1, 4.2, 8, "GAMESELECT_CONFIRM_A"},
        {9.0, -1, 5.0, 9, "GAMESELECT_WAIT_START"},
        {30.0, -1, 11.99, 9, "GAMESELECT_WAIT_START"},
        // The direction walk runs on the sequencer's own clock once the file select has had 12 s.
        {19.99, -1, 13, 9, "GAMESELECT_WAIT_START"},
        {21.0, -1, 13, 10, "DIR_CENTER"},
        {22.0, -1, 13, 11, "DIR_RIGHT"},
        {24.0, -1, 13, 12, "DIR_LEFT"},
        {26.0, -1, 13, 13, "DIR_UP"},
        {28.0, -1, 13, 14, "DIR_DOWN"},
        {30.0, -1, 13, 15, "DIR_CENTER_END"},
        {500.0, -1, 480, 15, "DIR_CENTER_END"},
    };
    for (const Case& c : cases) {
        const velto_diag::FrontendPhase& phase = frontend_phase(c.t, c.title_s, c.select_s);
        EXPECT_EQ(phase.number, c.phase) << c.t << " " << c.title_s << " " << c.select_s;
        EXPECT_STREQ(phase.name, c.name) << c.t << " " << c.title_s << " " << c.select_s;
    }
}

// The sequencer takes its clock and overlay as plain functions, so the values they return have to
// live in globals. The fixture resets them before each test.
std::atomic<uint64_t> g_now{0};
std::atomic<uint32_t> g_overlay{0};
uint64_t now() {
    return g_now.load();
}
uint32_t overlay() {
    return g_overlay.load();
}
// The clock counts in nanoseconds.
constexpr uint64_t kMs = 1'000'000;

struct Pad {
    uint16_t buttons;
    float x, y;
};

class Sequencer : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock does not begin at zero, so the times printed from 0.00 show that they are
        // measured from the first step.
        g_now = 1000 * kMs;
        g_overlay = 0;
    }
    // Takes the pad by value: the sequencer writes through the pointers into this copy, and the
    // caller gets back what the game would read.
    Pad poll_at(uint64_t ms, Pad pad) {
        g_now = 1000 * kMs + ms * kMs;
        sequencer.step(&pad.buttons, &pad.x, &pad.y);
        return pad;
    }
    diag_test::Capture out;
    // Must stay below out, whose file it is given when the members are initialised.
    FrontendSequencer sequencer{{now, overlay}, out.file()};
};

TEST_F(Sequencer, FileSelectBeforeTitleSkipsTheTitleAndKeepsThePlayersButtons) {
    EXPECT_EQ(poll_at(0, {0, 0.3f, 0.3f}).buttons, 0);
    g_overlay = 205;
    const Pad init = poll_at(100, {0, 0.3f, 0.3f});
    EXPECT_EQ(init.buttons, 0);
    g_overlay = 208; // the title shows up afterwards: the file select stays in force
    // The file select was seen at 0.1 s, so this is 1.1 s into it and within the left push.
    const Pad left = poll_at(1200, {0, 0.3f, 0.3f});
    EXPECT_EQ(left.x, -1.0f);
    EXPECT_EQ(left.y, 0.3f); // only x is injected here
    // This is 4.2 s into the file select, where A is pressed. The bit 0x8000 is added to the
    // 0x4000 already held.
    const Pad confirm = poll_at(4300, {0x4000, 0.3f, 0.3f});
    EXPECT_EQ(confirm.buttons, 0xC000); // A added, the player's B stays
    const Pad walk = poll_at(21000, {0, 0.3f, 0.3f});
    EXPECT_EQ(walk.x, 0.0f); // t = 21: centre
    EXPECT_EQ(walk.y, 0.0f);
    const Pad end = poll_at(31000, {0, 0.3f, 0.3f});
    EXPECT_EQ(end.x, 0.0f);
    EXPECT_EQ(end.y, 0.0f);

    // A line is printed when the phase changes or an overlay is first detected, not for every
    // poll. Six polls give six phases here, which with the activation and two detections makes
    // nine lines. The values are those after the injection, hence c000 at the confirmation.
    const std::vector<std::string> expected = {
        "[velto-fe] synthetic input sequencer activated at t=0.00s",
        "[velto-fe] t=0.00s phase=0 (INTRO_WAIT) ovl=0 injecting btn=0000 stick=(0.3,0.3)",
        "[velto-fe] t=0.10s detected chgameselect (overlay 205, File Selection)",
        "[velto-fe] t=0.10s phase=3 (GAMESELECT_INIT) ovl=205 injecting btn=0000 stick=(0.3,0.3)",
        "[velto-fe] t=1.20s detected chattract (overlay 208, Title Screen / PRESS START)",
        "[velto-fe] t=1.20s phase=4 (GAMESELECT_STICK_LEFT) ovl=208 injecting btn=0000 stick=(-1.0,0.3)",
        "[velto-fe] t=4.30s phase=8 (GAMESELECT_CONFIRM_A) ovl=208 injecting btn=c000 stick=(0.3,0.3)",
        "[velto-fe] t=21.00s phase=10 (DIR_CENTER) ovl=208 injecting btn=0000 stick=(0.0,0.0)",
        "[velto-fe] t=31.00s phase=15 (DIR_CENTER_END) ovl=208 injecting btn=0000 stick=(0.0,0.0)",
    };
    EXPECT_EQ(out.lines(), expected);
}

TEST_F(Sequencer, TitleThenIntroWaitNamesAndMissingValues) {
    poll_at(0, {0, 0, 0});
    poll_at(1600, {0, 0, 0}); // intro START pulse
    g_overlay = 208;
    poll_at(2000, {0, 0, 0}); // title seen: waits half a second
    g_now = 1000 * kMs + 2600 * kMs;
    // The title is 0.6 s old, so this is the phase that presses START. Its line still shows
    // btn=0000, because there is no pad to put the button into.
    sequencer.step(nullptr, nullptr, nullptr); // nothing given: nothing injected, zeros printed
    const std::vector<std::string> lines = out.lines();
    // The lines are the activation, the intro wait, the START pulse, the detected title, the title
    // wait and the title press.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2],
              "[velto-fe] t=1.60s phase=1 (INTRO_SKIP_START) ovl=0 injecting btn=1000 stick=(0.0,0.0)");
    EXPECT_EQ(lines[4], "[velto-fe] t=2.00s phase=0 (TITLE_WAIT) ovl=208 injecting btn=0000 stick=(0.0,0.0)");
    EXPECT_EQ(lines[5],
              "[velto-fe] t=2.60s phase=2 (TITLE_PRESS_START) ovl=208 injecting btn=0000 stick=(0.0,0.0)");
}

TEST_F(Sequencer, StateChangesPrintOnlyWhenTheStateMoves) {
    sequencer.state_change(419, 0, 1, 2, 0); // before activation: t = 0
    sequencer.state_change(419, 3, 1, 2, 0); // only the entry differs
    poll_at(0, {0, 0, 0});
    // The clock moves without a poll: state_change reads the time itself and prints 1.50 s since
    // the activation.
    g_now = 1000 * kMs + 1500 * kMs;
    sequencer.state_change(205, 1, 1, 2, 0);
    sequencer.state_change(999, 1, 1, 2, 1);
    const std::vector<std::string> lines = out.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "[velto-fe] t=0.00s state_change ovl=chintroticker (419) ep=0 mode=1 map=2 warp=0");
    EXPECT_EQ(lines[3], "[velto-fe] t=1.50s state_change ovl=chgameselect (205) ep=1 mode=1 map=2 warp=0");
    // An overlay that the sequencer has no name for is printed as other, without its number.
    EXPECT_EQ(lines[4], "[velto-fe] t=1.50s state_change ovl=other ep=1 mode=1 map=2 warp=1");
}

} // namespace
} // namespace frontend_test
