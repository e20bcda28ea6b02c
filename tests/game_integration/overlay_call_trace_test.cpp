// The lines written around overlay calls, over hand-set game state in console memory: the timed and
// opening-sequence lines with their limit, the transition line and its counters, the attract table and
// camera-overlay names, and the one-time marker spawn with its switch.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game/integration/overlay_call_trace.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"

namespace {

using velto::OverlayCall;
using velto::OverlayCallSwitches;
using velto::OverlayCallTracer;

// Hand-set game state and captured output for the tracer's three hooks. Lines are compared whole
// in many tests, so any extra line is a failure.
class OverlayCallTraceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(console.valid()); }
    recomp::GuestMemory memory() { return recomp::GuestMemory(console.rdram()); }
    // Console memory is big-endian, so the high byte goes first.
    void half(uint32_t address, uint16_t value) {
        memory().write_u8(address, static_cast<uint8_t>(value >> 8));
        memory().write_u8(address + 1, static_cast<uint8_t>(value));
    }
    // Sets the four values that the lines print as mode, map, stage and sub. Left out, stage and
    // sub are written as 0, not kept from an earlier call.
    void state(int16_t mode, int16_t map, uint8_t stage = 0, uint8_t sub = 0) {
        half(0x80127632, static_cast<uint16_t>(mode));
        half(0x80127640, static_cast<uint16_t>(map));
        memory().write_u8(0x80135470, stage);
        memory().write_u8(0x80135471, sub);
    }

    // Runs `f(out)` and answers what it wrote.
    template <typename F> static std::string captured(F f) {
        // The tracer writes to a FILE, so a temporary file collects the text and is read back from
        // its start.
        std::FILE* out = std::tmpfile();
        f(out);
        std::rewind(out);
        std::string text;
        for (int c; (c = std::fgetc(out)) != EOF;) {
            text.push_back(static_cast<char>(c));
        }
        std::fclose(out);
        return text;
    }
    // The arguments 0x11 and 0x22 show up in the lines as a0=00000011 and a1=00000022.
    std::string enter(OverlayCallTracer& tracer, uint32_t number, uint32_t entry, int64_t now_ns = 0) {
        return captured([&](std::FILE* out) {
            tracer.enter(memory(), {number, entry, 0x11, 0x22, now_ns}, out);
        });
    }
    // `entered_ns` is passed in by the caller, so the tracer's elapsed time is the difference
    // between the two times given here.
    std::string leave(OverlayCallTracer& tracer, uint32_t number, uint32_t entry, int64_t now_ns,
                      int64_t entered_ns) {
        return captured([&](std::FILE* out) {
            tracer.leave(memory(), {number, entry, 0x33, 0, now_ns}, entered_ns, out);
        });
    }
    static int count(const std::string& text, const std::string& tag) {
        int n = 0;
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
            ++n;
        }
        return n;
    }

    recomp::ConsoleMemory console;
};

TEST_F(OverlayCallTraceTest, TimedAndOpeningLinesFollowTheDiagSwitchAndTheLimit) {
    state(3, 0);
    OverlayCallTracer quiet(OverlayCallSwitches{});
    EXPECT_EQ(count(enter(quiet, 2, 1) + leave(quiet, 2, 1, 5000000, 0) + enter(quiet, 208, 0), "[velto-"),
              1); // only the transition line, which needs no switch

    // The switches are given in order: the diagnostic lines, the attract table with the camera
    // names, and the marker spawn.
    OverlayCallTracer tracer(OverlayCallSwitches{true, false, false});
    // The first call writes a transition line whatever the switches. Using it up here keeps it out
    // of the exact comparison further down, as the state does not change again.
    enter(tracer, 1, 0); // the first transition line
    struct Case {
        uint32_t number;
        bool timed, opening;
    };
    const Case cases[] = {{2, true, false},   {708, true, false}, {726, true, false}, {3, false, false},
                          {208, false, true}, {419, false, true}, {778, false, true}, {777, false, false}};
    for (const Case& c : cases) {
        const std::string in = enter(tracer, c.number, 4);
        // The call lasts 1999999999 ns and must print 1999 ms: the time is cut down to whole
        // milliseconds, not rounded.
        const std::string out = leave(tracer, c.number, 4, 2999999999, 1000000000);
        EXPECT_EQ(in.find("[velto-diag] enter ovl=" + std::to_string(c.number) + " ep=4\n") !=
                      std::string::npos,
                  c.timed)
            << c.number;
        EXPECT_EQ(out.find("[velto-diag] leave ovl=" + std::to_string(c.number) + " ep=4 after 1999 ms\n") !=
                      std::string::npos,
                  c.timed)
            << c.number;
        // An opening overlay writes one line on each side of the call. The others must write none,
        // even those that get timed lines.
        EXPECT_EQ(count(in, "[velto-opening] enter") + count(out, "[velto-opening] leave"), c.opening ? 2 : 0)
            << c.number;
    }
    // The line prints this word as `t`.
    memory().write_u32(0x80135474, 0xCAFE0001);
    EXPECT_EQ(enter(tracer, 695, 2),
              "[velto-opening] enter ovl=695 ep=2 mode=3 warp=0 map=0 entr=0 attr=0/0/0/0 stage=0 sub=0 "
              "t=cafe0001 a0=00000011\n");
    // 6 opening lines so far; 400 in all, enter and leave together.
    std::string many;
    // The three opening cases wrote six lines and the call for 695 a seventh, so of these 400
    // calls the first 393 write and the rest are silent.
    for (int i = 0; i < 200; ++i) {
        many += enter(tracer, 639, 0) + leave(tracer, 639, 0, 0, 0);
    }
    EXPECT_EQ(count(many, "[velto-opening]"), 400 - 7);
}

TEST_F(OverlayCallTraceTest, TransitionLinesOnStateChangesWithTheirNamesAndCounters) {
    // One tracer runs through all the steps, because each line depends on the state before it and
    // the counters add up.
    OverlayCallTracer tracer(OverlayCallSwitches{});
    struct Step {
        int16_t mode, map;
        uint8_t stage;
        uint32_t number, entry;
        const char* expected; // the line's start up to "ovl", or "" for no line
        const char* counters; // "user_demo=.. intro_occ=.. gameplay=.."
    };
    // `user_demo` goes up on reaching map 185 and again on 186, but not on 441, whose low byte is
    // also 185. `intro_occ` stays 0 through the first intro and goes up when the intro maps come
    // back after the demos. `gameplay` is 1 only in the steps with mode 5 and stage 1. Overlay 84
    // with entry 7 writes a line though the state has not changed.
    const Step steps[] = {
        {3, 0, 0, 5, 0, "[velto-xition] T_INTRO ovl=5 ep=0 mode=3 map=0 ",
         "user_demo=0 intro_occ=0 gameplay=0"},
        {3, 0, 0, 6, 0, "", ""}, // unchanged state: no line
        {3, 395, 0, 6, 1, "[velto-xition] MAP_395_CS_STARTUP_INTRO ", "user_demo=0 intro_occ=0 gameplay=0"},
        {5, 185, 1, 7, 0, "[velto-xition] MAP_185_MT ", "user_demo=1 intro_occ=0 gameplay=1"},
        {5, 185, 1, 84, 4, "", ""}, // overlay 84, but not a flame-line entry
        {5, 185, 1, 84, 7, "[velto-xition] MAP_185_MT ovl=84 ep=7 ", "user_demo=1 intro_occ=0 gameplay=1"},
        {5, 185 + 256, 1, 8, 0, "[velto-xition] other ",
         "user_demo=1 intro_occ=0 gameplay=1"}, // same low byte
        {5, 186, 1, 8, 0, "[velto-xition] other ", "user_demo=2 intro_occ=0 gameplay=1"},
        {3, 0, 0, 9, 0, "[velto-xition] T_INTRO ", "user_demo=2 intro_occ=1 gameplay=0"},
        {5, 395, 0, 9, 0, "[velto-xition] MAP_395_CS_STARTUP_INTRO ", "user_demo=2 intro_occ=2 gameplay=0"},
    };
    for (const Step& s : steps) {
        state(s.mode, s.map, s.stage);
        const std::string line = enter(tracer, s.number, s.entry);
        // An empty start means the whole output must be empty.
        if (s.expected[0] == '\0') {
            EXPECT_EQ(line, "") << s.map;
            continue;
        }
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(line.rfind(s.expected, 0), 0u) << line;
        // The newline pins the counters to the end of the line.
        EXPECT_NE(line.find(std::string(s.counters) + "\n"), std::string::npos) << line;
        EXPECT_NE(line.find(" a0=00000011 a1=00000022 "), std::string::npos) << line;
    }
    // The flame-line entries look up the map; with nothing there the pointer is null.
    state(5, 185, 1);
    // Entry 11 is a flame-line entry like 7. The (nil) is how glibc prints a null pointer.
    EXPECT_NE(enter(tracer, 84, 11).find("lookup808003FC=(nil) flameline=0 "), std::string::npos);
}

TEST_F(OverlayCallTraceTest, AttractTableOnceAndCameraOverlayNamesOnChange) {
    state(4, 12);
    const uint8_t record[6] = {0xFF, 0xF0, 0xFE, 0x81, 0x12, 0x34}; // map -16, entrance -2
    for (int i = 0; i < 6; ++i) {
        // Records are 6 bytes long, so number 31 ends at 0x80800490, just where the stage rows
        // begin.
        memory().write_u8(0x808003D0 + 6 * 31 + static_cast<uint32_t>(i), record[i]);
    }
    // Stage rows are 12 bytes long. This is row 1, with its pointer at +4 and its flags at +8.
    memory().write_u32(0x80800490 + 12 + 4, 0x80801234);
    memory().write_u8(0x80800490 + 12 + 8, 0x5A);

    // With the switch off, neither the table nor a camera name may appear. The call to overlay 1
    // takes the transition line out of the way first.
    OverlayCallTracer off(OverlayCallSwitches{});
    enter(off, 1, 0);
    EXPECT_EQ(enter(off, 731, 0) + enter(off, 781, 3), "");

    OverlayCallTracer tracer(OverlayCallSwitches{false, true, false});
    enter(tracer, 1, 0);
    const std::string table = enter(tracer, 731, 0);
    // The count covers both tables: 32 records fit before 0x80800490, and the stage rows make up
    // the rest.
    EXPECT_EQ(count(table, "[attract-table]"), 36);
    EXPECT_NE(table.find("[attract-table] i=31 map=-16 (0xfff0) entr=-2 flags=81 extra=1234\n"),
              std::string::npos);
    EXPECT_NE(table.find("[attract-table] stage=1 h0=0000 b2=00 ptr=80801234 flags=5a\n"), std::string::npos);
    // The table is written once per tracer, even for the same call.
    EXPECT_EQ(enter(tracer, 731, 0), "");

    EXPECT_EQ(enter(tracer, 781, 3), "[cam-ovl] enter ovl=781 ep=3 name=ncbapivot mode=4 map=12\n");
    EXPECT_EQ(enter(tracer, 781, 3), ""); // the same pair
    EXPECT_EQ(enter(tracer, 789, 0), "[cam-ovl] enter ovl=789 ep=0 name=ncbasub mode=4 map=12\n");
    // Overlay 790 still counts as a camera overlay but has no name of its own, so it prints ncba?.
    // Overlay 792 below is outside the group and prints nothing.
    EXPECT_EQ(enter(tracer, 790, 0), "[cam-ovl] enter ovl=790 ep=0 name=ncba? mode=4 map=12\n");
    EXPECT_EQ(enter(tracer, 774, 0), "[cam-ovl] enter ovl=774 ep=0 name=ncbafixpos mode=4 map=12\n");
    EXPECT_EQ(enter(tracer, 792, 0), "");
}

TEST(SpawnMarkerSwitch, ValuesThatTurnItOn) {
    // A word such as yes turns the switch on, and a number does unless it is zero. The text 0x
    // starts with a plain 0 and stays off. A number too large for 64 bits is still on.
    const struct {
        const char* value;
        bool on;
    } cases[] = {
        {nullptr, false}, {"", false},   {"0", false},   {"00", false}, {"1", true},
        {"-3", true},     {"yes", true}, {"true", true}, {"0x", false}, {"99999999999999999999", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(velto::spawn_marker_value_on(c.value), c.on) << (c.value ? c.value : "(unset)");
    }
}

// The function map takes a plain function, which can't capture locals, so the fake reports what it
// saw through these globals.
uint32_t spawn_a0 = 0, spawn_a1 = 0;
int spawns = 0;
// Overwrites register 2 with its own result, as a real routine would. The test can then tell
// whether the caller's value was put back.
void fake_spawn(uint8_t*, GuestCpuContext* ctx) {
    spawns++;
    spawn_a0 = static_cast<uint32_t>(ctx->gpr[4]);
    spawn_a1 = static_cast<uint32_t>(ctx->gpr[5]);
    ctx->gpr[2] = 0x80123450;
}

TEST_F(OverlayCallTraceTest, MarkerSpawnsOnceInTheIntroAndKeepsTheCallersRegisters) {
    recomp::init_overlays();
    recomp::override_function(0x80108C90, fake_spawn);
    // Starts as something other than zero, so the zero expected after the spawn must have been
    // written by the tracer.
    memory().write_u32(0x8007D804, 0xFFFFFFFF);
    GuestCpuContext ctx{};
    // Registers 2 and 4 get values the spawn does not use, to be found unchanged afterwards.
    ctx.gpr[2] = 77; // the overlay call's result
    ctx.gpr[4] = 5;

    OverlayCallTracer tracer(OverlayCallSwitches{false, false, true});
    auto after = [&](uint32_t number, uint32_t entry, uint32_t a0) {
        return captured([&](std::FILE* out) {
            tracer.after_call(console.rdram(), ctx, {number, entry, a0, 0, 0}, out);
        });
    };
    // Neither the map nor the first argument is 395 yet, so the right overlay and entry alone are
    // not enough.
    state(5, 12);
    EXPECT_EQ(after(677, 4, 5), "");   // not in the intro
    EXPECT_EQ(after(677, 3, 395), ""); // another entry
    EXPECT_EQ(spawns, 0);
    // The map is still 12 here. The argument 395, which is 0x18B, is enough by itself.
    EXPECT_EQ(after(677, 4, 395), // a0 names the intro map
              "[velto-intro] spawning marker 419 (chcollballcontrol, NOT chintroticker) on MAP_18B...\n"
              "[velto-intro] marker 419 (chcollballcontrol) spawn returned v0=0x80123450\n");
    EXPECT_EQ(spawns, 1);
    EXPECT_EQ(spawn_a0, 419u);
    EXPECT_EQ(spawn_a1, 0x8007D800u);
    // The fallback of 1 makes a failed read fail the test instead of passing as zero.
    EXPECT_EQ(memory().read_u32(0x8007D804).value_or(1), 0u);
    EXPECT_EQ(ctx.gpr[2], 77u);
    EXPECT_EQ(ctx.gpr[4], 5u);
    // Now the map itself is the intro map, so only the earlier spawn can hold this one back.
    state(3, 395);
    EXPECT_EQ(after(677, 4, 5), ""); // once per run
    EXPECT_EQ(spawns, 1);

    // A new tracer has not spawned anything, so its silence comes from the switch and not from the
    // once-only rule.
    OverlayCallTracer off(OverlayCallSwitches{});
    EXPECT_EQ(captured([&](std::FILE* out) {
                  off.after_call(console.rdram(), ctx, {677, 4, 395, 0, 0}, out);
              }),
              "");
    recomp::init_overlays();
}

} // namespace
