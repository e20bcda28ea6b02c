// Movement traces over hand-built game state in console memory: the rate limit per game state, pointers
// that fail the record check, the actor list and the demo path.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>

#include "game/integration/movement_trace.h"
#include "runtime/console_memory.h"

namespace {

using velto::MovementSample;
using velto::MovementTracer;
using velto::MovementTraceSwitches;

// The tests write the game's variables straight into console memory and read the tracer's lines
// back as text. Each test gets new console memory.
class MovementTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(console.valid());
        mode(3);
    }
    recomp::GuestMemory memory() { return recomp::GuestMemory(console.rdram()); }
    void word(uint32_t address, uint32_t value) { memory().write_u32(address, value); }
    void real(uint32_t address, float value) { word(address, std::bit_cast<uint32_t>(value)); }
    // Stores the game state as a big-endian halfword. Tests also change it to get a line at once,
    // since a new state is not held back by the rate limit.
    void mode(int16_t value) {
        memory().write_u8(0x80127632, static_cast<uint8_t>(value >> 8));
        memory().write_u8(0x80127633, static_cast<uint8_t>(value));
    }
    // A player at (x, y, z) through its position record.
    void player(float x, float y, float z) {
        // The tracer follows two pointers: the word at 0x80135490 leads to the player record,
        // whose word at 0xE4 leads to three floats, x, y and z.
        word(0x80135490, 0x80200000);
        word(0x80200000 + 0xE4, 0x80201000);
        real(0x80201000, x), real(0x80201004, y), real(0x80201008, z);
    }
    // Takes one sample at `ms` milliseconds and returns what was written. The caller keeps the
    // tracer, so its rate limit and last position carry over from one run to the next.
    std::string run(MovementTracer& tracer, uint32_t overlay, int64_t ms) {
        MovementSample sample;
        sample.overlay = overlay;
        sample.now_ns = ms * 1000000;
        std::FILE* out = std::tmpfile();
        tracer.trace(memory(), sample, out);
        std::rewind(out);
        std::string text;
        // The int keeps EOF apart from a byte of 0xFF.
        for (int c; (c = std::fgetc(out)) != EOF;) {
            text.push_back(static_cast<char>(c));
        }
        std::fclose(out);
        return text;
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

TEST_F(MovementTraceTest, RateLimitDependsOnOverlayAndGameState) {
    struct Case {
        uint32_t overlay;
        int samples; // of two calls 100 ms apart
    };
    // Each case has its own tracer, so the first call is never limited by the case before. Overlay
    // 12 must still be waiting after 100 ms, while 419 and 731 must not.
    for (const Case c : {Case{12, 1}, Case{419, 2}, Case{731, 2}}) {
        MovementTracer tracer({.movement = true});
        const int first = count(run(tracer, c.overlay, 1000), "[velto-move]");
        const int second = count(run(tracer, c.overlay, 1100), "[velto-move]");
        EXPECT_EQ(first + second, c.samples) << c.overlay;
    }
    MovementTracer tracer({.movement = true});
    run(tracer, 12, 1000);
    mode(4); // a new game state never waits
    EXPECT_EQ(count(run(tracer, 12, 1010), "[velto-move]"), 1);
}

TEST_F(MovementTraceTest, PointersThatFailTheCheckReadAsZero) {
    MovementTracer tracer({.movement = true});
    // The address is not a multiple of 4. The position behind 0x80200000 is valid, so a tracer
    // that rounded the pointer down would print 5.000. The raw pointer is still shown as `ps`.
    word(0x80135490, 0x80200002); // misaligned player-state word
    word(0x80200000 + 0xE4, 0x80201000);
    real(0x80201000, 5.0f);
    const std::string line = run(tracer, 12, 1000);
    EXPECT_NE(line.find("ps=80200002 pos=00000000 xyz=0.000,0.000,0.000"), std::string::npos) << line;
    mode(5);
    player(1.5f, 2.0f, -3.25f);
    const std::string good = run(tracer, 12, 2000);
    EXPECT_NE(good.find("ps=80200000 pos=80201000 xyz=1.500,2.000,-3.250"), std::string::npos) << good;
}

TEST_F(MovementTraceTest, ActorsNeedTheRecordSize) {
    player(0, 0, 0);
    word(0x80136EE0, 0x80300000);
    word(0x80300000, 0x9B); // not the actor record size
    word(0x80300004, 0x80301000);
    // The list's end is two records after its start, 0x80301138, which gives the two actor lines
    // expected once the size is right.
    word(0x80300008, 0x80301000 + 2 * 0x9C);
    MovementTracer tracer({.movement = true});
    EXPECT_EQ(count(run(tracer, 12, 1000), "[velto-actor]"), 0);
    word(0x80300000, 0x9C);
    // Lets the second sample through whatever the limit.
    mode(4);
    EXPECT_EQ(count(run(tracer, 12, 2000), "[velto-actor]"), 2);
}

// The first sample has nothing to compare with and reports zeros. The next moves 3 in x and 4 in
// z: distance 5, and a heading of atan2(3, 4) = 36.87 degrees, measured from the z axis.
TEST_F(MovementTraceTest, DemoPathMeasuresTheStepBetweenSamples) {
    mode(5);
    MovementTracer tracer({.movement = true, .demo_path = true});
    player(0, 0, 0);
    const std::string first = run(tracer, 12, 1000);
    EXPECT_NE(first.find("dlt=0.000,0.000 dist=0.000 head=0.00"), std::string::npos) << first;
    player(3, 0, 4);
    const std::string second = run(tracer, 12, 1060); // demo samples are fast: 50 ms
    EXPECT_NE(second.find("dlt=3.000,4.000 dist=5.000 head=36.87"), std::string::npos) << second;
}

} // namespace
