// The diagnostics' trace writers: which calls print a line and what it says, for each switch.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/diagnostics/trace_writers.h"
#include "game_diagnostics/capture.h"

namespace trace_writers_test {
namespace {

using diag_test::Capture;
using velto_diag::TraceSwitches;
using velto_diag::TraceWriters;

// The input writers take their time as a nanosecond argument, so a test can step to exactly 249 or
// 250 ms without sleeping. The tests hand each TraceWriters its own Capture, because a writer's
// call counts and last logged values carry over from one call to the next.
constexpr int64_t kMs = 1'000'000;

// Takes a pointer to member so that a test can name the one switch it turns on. It relies on a new
// TraceSwitches having the others off; otherwise a line could come from a switch the test did not
// mean.
TraceSwitches only(bool TraceSwitches::*which) {
    TraceSwitches switches;
    switches.*which = true;
    return switches;
}

struct Poll {
    float x, y;
    uint16_t buttons;
    // Absolute time of the poll, not the gap since the one before.
    int64_t ms;
    // Whether this poll must add a line of its own.
    bool logged;
};

TEST(TraceWriters, HostInputLogsChangesAndRepeatsAHeldInputEveryQuarterSecond) {
    struct Case {
        const char* name;
        std::vector<Poll> polls;
    };
    // The held stick's 0.51 at 300 ms is too small a change to print and does not restart the
    // interval: 500 ms is 250 after the line at 250. The creeping stick moves 0.015 a poll, and
    // only the sum, 0.03 from the logged 0.1, prints.
    const Case cases[] = {
        {"a centred idle stick is logged once",
         {{0, 0, 0, 0, true}, {0, 0, 0, 10, false}, {0, 0, 0, 900, false}}},
        {"a held stick is repeated every 250 ms",
         {{0.5f, 0, 0, 0, true},
          {0.5f, 0, 0, 100, false},
          {0.5f, 0, 0, 249, false},
          {0.5f, 0, 0, 250, true},
          {0.51f, 0, 0, 300, false},
          {0.5f, 0, 0, 500, true}}},
        {"a creeping stick is measured against the logged value",
         {{0.1f, 0, 0, 0, true}, {0.115f, 0, 0, 1, false}, {0.13f, 0, 0, 2, true}}},
        {"a button change is logged at once",
         {{0, 0, 0, 0, true}, {0, 0, 0x8000, 1, true}, {0, 0, 0, 2, true}}},
    };
    for (const Case& c : cases) {
        Capture capture;
        TraceWriters writers(only(&TraceSwitches::input), capture.file());
        size_t expected = 0;
        for (const Poll& poll : c.polls) {
            writers.host_input(1, poll.x, poll.y, poll.buttons, poll.ms * kMs);
            expected += poll.logged ? 1 : 0;
            // Checked after each poll rather than at the end, so a line that comes early cannot
            // make up for one that is missing later.
            EXPECT_EQ(capture.lines().size(), expected) << c.name << " at " << poll.ms << " ms";
        }
    }
    Capture capture;
    // The direction switch alone is enough for host_input, but not for input_remap, as the end of
    // the next test shows.
    TraceWriters writers(only(&TraceSwitches::direction), capture.file());
    writers.host_input(2, 0.25f, -1.0f, 0x0020, 0);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"[velto-input] host ctrl=2 host=(0.250,-1.000) buttons=0020"});

    Capture quiet;
    TraceWriters off(TraceSwitches{}, quiet.file());
    off.host_input(0, 1, 1, 1, 0);
    EXPECT_TRUE(quiet.lines().empty());
}

TEST(TraceWriters, InputRemapPrintsTheGamesViewWithTheDerivedScale) {
    Capture capture;
    TraceWriters writers(only(&TraceSwitches::input), capture.file());
    // Subtracting the scale word from the same constant gives the bits of 1.5f back, which is the
    // derived=1.500000 expected below.
    const uint32_t scale = 0xE955CCDDu - std::bit_cast<uint32_t>(1.5f);
    writers.input_remap(-12, 80, 0x1000, scale, 0.25f, -0.5f, 0, 0.125f, -1.0f);
    // An assertion that ends the test, since the line is indexed next.
    ASSERT_EQ(capture.lines().size(), 1u);
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "[velto-input] host=(0.125,-1.000) pad=(-12,80) buttons=1000 scale=%08x derived=1.500000 "
                  "remap=(0.250,-0.500)",
                  scale);
    EXPECT_EQ(capture.lines()[0], expected);
    // Unchanged: quiet for 250 ms, then repeated; the remap pair is not part of the comparison.
    writers.input_remap(-12, 80, 0x1000, scale, 9.0f, 9.0f, 249 * kMs, 0, 0);
    EXPECT_EQ(capture.lines().size(), 1u);
    writers.input_remap(-12, 80, 0x1000, scale, 9.0f, 9.0f, 250 * kMs, 0, 0);
    EXPECT_EQ(capture.lines().size(), 2u);
    // A centred pad without buttons is logged once, however long it stays.
    writers.input_remap(0, 0, 0, scale, 0, 0, 251 * kMs, 0, 0);
    writers.input_remap(0, 0, 0, scale, 0, 0, 900 * kMs, 0, 0);
    EXPECT_EQ(capture.lines().size(), 3u);
    // The scale word alone is a change.
    writers.input_remap(0, 0, 0, scale + 1, 0, 0, 901 * kMs, 0, 0);
    EXPECT_EQ(capture.lines().size(), 4u);

    Capture quiet;
    TraceWriters direction_only(only(&TraceSwitches::direction), quiet.file());
    direction_only.input_remap(1, 1, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_TRUE(quiet.lines().empty());
}

TEST(TraceWriters, MoveMathMarksJumpsAndBadValuesAndThinsLongRuns) {
    Capture capture;
    TraceWriters writers(only(&TraceSwitches::movement), capture.file());
    writers.move_math("cos_deg", 10.0f, 179.0f, 7);
    // From 179 to -179 the plain difference is 358, so this is marked as a jump although the two
    // angles lie only 2 degrees apart.
    writers.move_math("cos_deg", 11.0f, -179.0f, 8);
    // The count n runs separately for each name, so sin_deg starts at 1 after two cos_deg calls.
    writers.move_math("sin_deg", 0.0f, NAN, 8);
    writers.move_math("sin_deg", 0.0f, 2e6f, 8);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[velto-move] math name=cos_deg n=1 in=10 out=179 gfx=7");
    EXPECT_EQ(lines[1], "[velto-move] math name=cos_deg n=2 in=11 out=-179 JUMP gfx=8");
    EXPECT_EQ(lines[2], "[velto-move] math name=sin_deg n=1 in=0 out=nan BAD gfx=8");
    // NaN as the last value never makes a jump; a huge value is bad.
    EXPECT_EQ(lines[3], "[velto-move] math name=sin_deg n=2 in=0 out=2e+06 BAD gfx=8");

    // The first 16 calls of a name and then every 64th; names are compared by text.
    Capture thin;
    TraceWriters counting(only(&TraceSwitches::movement), thin.file());
    std::string name = "wrap_deg";
    for (int i = 0; i < 130; ++i) {
        // The temporary string dies at the end of the statement, so the writer cannot rely on the
        // pointer it was given in an earlier call.
        counting.move_math(std::string(name).c_str(), 1.0f, 1.0f, 0);
    }
    // Calls 1 to 16 give 16 lines, then 64 and 128 one each; 129 and 130 are quiet.
    EXPECT_EQ(thin.lines().size(), 18u);
    EXPECT_EQ(thin.lines().back(), "[velto-move] math name=wrap_deg n=128 in=1 out=1 gfx=0");

    // Eight names have slots; a ninth is ignored.
    Capture full;
    TraceWriters slots(only(&TraceSwitches::movement), full.file());
    for (int i = 0; i < 9; ++i) {
        slots.move_math(("h" + std::to_string(i)).c_str(), 0, 0, 0);
    }
    EXPECT_EQ(full.lines().size(), 8u);

    Capture quiet;
    TraceWriters off(only(&TraceSwitches::input), quiet.file());
    // NAN would be marked BAD under the movement switch, so the silence comes from the switch and
    // not from the value.
    off.move_math("cos_deg", 0, NAN, 0);
    EXPECT_TRUE(quiet.lines().empty());
}

TEST(TraceWriters, DemoPathNamesTheCallerAndThinsTheLines) {
    struct Named {
        uint32_t ra;
        const char* who;
    };
    // The neighbours pin the limits: 0x80016AD8 matches but the next word, 0x80016ADC, does not,
    // and 0x8009F188 is the last word that still counts as postick_update.
    for (const Named& n :
         {Named{0x80016AD8, "func_80016A74"}, Named{0x800F195C, "func_800F18FC"},
          Named{0x80801234, "overlay8080"}, Named{0x8009EFF8, "postick_update"},
          Named{0x8009F188, "postick_update"}, Named{0x8009F18C, "other"}, Named{0x80016ADC, "other"}}) {
        EXPECT_STREQ(TraceWriters::demo_path_caller(n.ra), n.who) << std::hex << n.ra;
    }

    Capture capture;
    TraceWriters writers(only(&TraceSwitches::forced_facing), capture.file());
    // The vector is passed as x, then y, but printed y first; the unequal values 0.5 and -0.25
    // would show a swap.
    writers.demo_path_angle(0x80016AD8, 0.5f, -0.25f, 1.0f, 116.565f, 3);
    EXPECT_EQ(
        capture.lines().back(),
        "[velto-demopath] 13b70 n=1 nz=1 ra=80016ad8 who=func_80016A74 y=-0.25000 x=0.50000 mag=1.00000 "
        "ang=116.565 gfx=3");
    // Zero vectors: every call up to 48, then every 16th.
    for (int i = 2; i <= 96; ++i) {
        // These calls continue the count from the non-zero call above, so i equals the n the
        // writer gives each one.
        writers.demo_path_angle(0, 0, 0, 1, 0, 0);
    }
    EXPECT_EQ(capture.lines().size(), 48u + 3u); // 1..48, 64, 80, 96
    // Non-zero vectors are all printed while fewer than 81 were seen.
    Capture nonzero;
    // Either switch, forced_facing above or demo_path here, turns these lines on.
    TraceWriters moving(only(&TraceSwitches::demo_path), nonzero.file());
    for (int i = 0; i < 100; ++i) {
        moving.demo_path_angle(0, 1, 0, 1, 90, 0);
    }
    // 1..80 by the non-zero rule, then 96 as a multiple of 16.
    EXPECT_EQ(nonzero.lines().size(), 81u);
}

} // namespace
} // namespace trace_writers_test
