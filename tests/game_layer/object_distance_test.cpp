// Object distance: the level, the story-distance condition, the context hand-over between the outer and
// inner routines, the limit and heap hooks and the heap guard.
#include <cmath>
#include <tuple>
#include <vector>

#include "game/object_distance/distance_wrappers.h"
#include "game/object_distance/object_distance.h"
#include "game_layer_fixture.h"

namespace {

using velto_test::GameLayerTest;
using namespace velto_object_distance;

using velto_test::kNaN;
constexpr uint32_t kHeapBase = 0x80400000;
constexpr uint32_t kHeapSize = 0x200000;
constexpr uint32_t kActor = 0x80230000;

class ObjectDistanceTest : public GameLayerTest {
protected:
    void SetUp() override {
        GameLayerTest::SetUp();
        // Has to follow the base SetUp, which sets the state to 0; without expanded memory story
        // distance is off and the hooks would change nothing.
        velto_memory::expanded_memory_state = 1;
        // With 3 here story distance can hold; the attract demo case puts 5 instead.
        g().put_u16(0x80127632, 3);
        set_level(1);
        // Enough room for the heap guard, so a test that says nothing about the heap is not held
        // back by it.
        heap(900000, 0x80000);
    }
    void TearDown() override {
        // The level outlives the fixture, so it goes back to 0 for the tests that follow.
        set_level(0);
        GameLayerTest::TearDown();
    }

    // A game heap with `free_bytes` free and one free block of `largest` bytes.
    void heap(uint32_t free_bytes, uint32_t largest) {
        g().put_u32(0x8007E990, kHeapBase);
        g().put_u32(0x8007BF00, kHeapSize);
        // This word holds the bytes in use, so the free amount is the size less this: 900000 free
        // of 0x200000 (2097152) is stored as 1197152.
        g().put_u32(0x8003F750, kHeapSize - free_bytes);
        // Moves on with every heap built here, so the guard never meets a changed free list under
        // the same count.
        g().put_u32(0x800459C8, g().u32(0x800459C8) + 1);
        const uint32_t sentinel = kHeapBase + kHeapSize - 0x20;
        const uint32_t block = kHeapBase + 0x100;
        // The free list starts at base + 0x14 and ends at the sentinel, 0x20 bytes below the
        // heap's end. A block keeps its end address at +4 and its next link at +0x14: with
        // `largest` 0x80000, the block at 0x80400100 ends at 0x80480100.
        g().put_u32(kHeapBase + 0x14, block);
        g().put_u32(block + 4, block + largest);
        g().put_u32(block + 0x14, sentinel);
    }

    // The distance result routine answering `distance`, called at `depth` below an outer routine at
    // `outer` (0x800D3104 the pass, 0x800D2F44 a step inside the pass).
    float result_under_pass(float distance, uint32_t depth) {
        float seen = 0.0f;
        routines({{0x800E42C0, velto_test::answers_float(distance)},
                  {0x800D3104, [&](uint8_t* rdram, GuestCpuContext* ctx) {
                       // Works on a copy with the stack pointer lowered by `depth`, as if the pass
                       // had opened its frame and called on. At 0xC0 the pointer is 0x80300000 -
                       // 0xC0 = 0x802FFF40, the place where the hook accepts the call as the
                       // pass's own.
                       GuestCpuContext inner = *ctx;
                       inner.gpr[29] -= depth;
                       distance_result_hook(rdram, &inner);
                       seen = velto_hooks::f0(&inner);
                   }}});
        distance_pass_hook(rdram(), &ctx_);
        return seen;
    }
};

TEST(ObjectDistanceLevel, ValuesOfFourAndAboveSetOriginal) {
    // The largest unsigned value checks that a number which would be -1 as a signed one also falls
    // back to 0. The 2 at the end shows that a refused value does not block the next.
    for (const auto& [value, want] : {std::pair{3u, 3}, {4u, 0}, {0xFFFFFFFFu, 0}, {2u, 2}}) {
        set_level(value);
        EXPECT_EQ(level(), want) << value;
    }
    set_level(0);
    EXPECT_FLOAT_EQ(factor(1), 2.0f);
    EXPECT_FLOAT_EQ(factor(2), 4.0f);
    // Level 3 has no multiplier of its own: the hooks put fixed values in place of the game's, as
    // the tests below show.
    EXPECT_FLOAT_EQ(factor(3), 1.0f);
}

TEST_F(ObjectDistanceTest, DistanceUnderTheMatchingPassIsScaled) {
    // Levels 1 and 2 multiply, 10 * 2 = 20 and 10 * 4 = 40; level 3 answers 32768 whatever the
    // game measured.
    for (const auto& [lvl, want] : {std::pair{1u, 20.0f}, {2u, 40.0f}, {3u, 32768.0f}}) {
        set_level(lvl);
        EXPECT_FLOAT_EQ(result_under_pass(10.0f, 0xC0), want) << lvl;
    }
    set_level(1);
    EXPECT_FLOAT_EQ(result_under_pass(10.0f, 0xB0), 10.0f); // not called at the pass's frame
    // A negative distance passes through unscaled. The good call after it shows that neither
    // skipped call left anything behind.
    EXPECT_FLOAT_EQ(result_under_pass(-1.0f, 0xC0), -1.0f);
    EXPECT_FLOAT_EQ(result_under_pass(10.0f, 0xC0), 20.0f);
}

TEST_F(ObjectDistanceTest, EveryHookStandsStillOutsideStoryDistance) {
    struct Case {
        const char* what;
        uint32_t level;
        uint16_t mode;
        uint8_t scene;
        int32_t expanded;
    };
    // Each case breaks one condition and leaves the others met, so each must be enough by itself
    // to keep the game's 10.0.
    for (const Case c : {Case{"Original", 0, 3, 0, 1}, Case{"attract demo", 1, 5, 0, 1},
                         Case{"scene 27", 1, 3, 27, 1}, Case{"no expanded heap", 1, 3, 0, 0}}) {
        set_level(c.level);
        g().put_u16(0x80127632, c.mode);
        g().put_u8(0x8012762C, c.scene);
        velto_memory::expanded_memory_state = c.expanded;
        EXPECT_FALSE(story_distance(rdram())) << c.what;
        EXPECT_FLOAT_EQ(result_under_pass(10.0f, 0xC0), 10.0f) << c.what;
    }
}

TEST_F(ObjectDistanceTest, StepPassesTheContextOneLevelDown) {
    float seen = 0.0f;
    routines({{0x800E42C0, velto_test::answers_float(10.0f)},
              {0x800D3104,
               [](uint8_t* rdram, GuestCpuContext* ctx) {
                   GuestCpuContext step = *ctx;
                   // The step is called 0xC0 below the pass and the result 0x58 below the step,
                   // 0x118 in all. The result hook can match only if the step hook hands the level
                   // on with its own, lower stack pointer.
                   step.gpr[29] -= 0xC0;
                   distance_step_hook(rdram, &step);
               }},
              {0x800D2F44, [&](uint8_t* rdram, GuestCpuContext* ctx) {
                   GuestCpuContext inner = *ctx;
                   inner.gpr[29] -= 0x58;
                   distance_result_hook(rdram, &inner);
                   seen = velto_hooks::f0(&inner);
               }}});
    set_level(2);
    distance_pass_hook(rdram(), &ctx_);
    EXPECT_FLOAT_EQ(seen, 40.0f);
}

TEST_F(ObjectDistanceTest, LimitRisesForTheCallOnly) {
    // 100000000 * 4 would be 400000000 and is held at 134217727; 1000 * 2 gives 2000; level 3 puts
    // in 100000000 whatever the limit was. Zero and negative limits stay as they are.
    for (const auto& [limit, lvl, during] : {std::tuple{100000000, 2u, 134217727},
                                             {1000, 1u, 2000},
                                             {1000, 3u, 100000000},
                                             {0, 2u, 0},
                                             {-5, 2u, -5}}) {
        set_level(lvl);
        g().put_u32(0x8012D494, static_cast<uint32_t>(limit));
        int32_t seen = 0;
        uint8_t flags = 0;
        routines({{0x800E1C00, [&](uint8_t*, GuestCpuContext*) {
                       seen = static_cast<int32_t>(g().u32(0x8012D494));
                       // Both flag bytes are read while the game's routine runs, since the hook
                       // sets them only for the call; the sum is 2 for a raised limit and 0 for
                       // one left alone.
                       flags = static_cast<uint8_t>(g().u8(0x8012D491) + g().u8(0x8012D492));
                   }}});
        distance_limit_hook(rdram(), &ctx_);
        EXPECT_EQ(seen, during) << limit << " at level " << lvl;
        EXPECT_EQ(flags, limit > 0 ? 2 : 0);
        // The game's own limit must be back after the call, or the next call would multiply a
        // limit already raised.
        EXPECT_EQ(static_cast<int32_t>(g().u32(0x8012D494)), limit);
        EXPECT_EQ(g().u8(0x8012D491), 0);
    }
}

TEST_F(ObjectDistanceTest, RetentionAndTargetDistancesUnderTheActorContext) {
    // The retention routine 0x80100230 calls the squared distance 0x800EEB40 with a1 = actor + 4.
    const auto squared = [&](float answer) {
        float seen = 0.0f;
        routines({{0x800EEB40, velto_test::answers_float(answer)},
                  {0x80100230, [&](uint8_t* rdram, GuestCpuContext* ctx) {
                       GuestCpuContext inner = *ctx;
                       inner.gpr[29] -= 0x18;
                       inner.gpr[5] = recomp::sign_extend32(kActor + 4);
                       squared_distance_hook(rdram, &inner);
                       seen = velto_hooks::f0(&inner);
                   }}});
        set(4, kActor);
        actor_context_retention(rdram(), &ctx_);
        return seen;
    };
    // The value is a square, so the factor divides it twice: 64 / (2 * 2) = 16 and 64 / (4 * 4) =
    // 4. Level 3 answers 0, which makes the actor count as near at any distance.
    for (const auto& [lvl, want] : {std::pair{1u, 16.0f}, {2u, 4.0f}, {3u, 0.0f}}) {
        set_level(lvl);
        EXPECT_FLOAT_EQ(squared(64.0f), want) << lvl;
    }
    // Still at level 3 from the loop, yet a negative value is not turned into 0.
    EXPECT_FLOAT_EQ(squared(-64.0f), -64.0f);

    // The heap guard keeps the wider distances off while the heap is short.
    set_level(1);
    // The largest block is ample here, so it is the total of 700000 free bytes alone that refuses.
    heap(700000, 0x100000);
    EXPECT_FLOAT_EQ(squared(64.0f), 64.0f);
}

TEST_F(ObjectDistanceTest, ThresholdArgumentLeavesBadDistancesAndTheContextAlone) {
    // The target routine calls the threshold routine twice with a0 = actor + 4: first with the case's
    // distance, then with 100. A bad first distance is left alone and leaves the context for the second.
    struct Case {
        float argument, first, second;
    };
    for (const Case c : {Case{100.0f, 200.0f, 100.0f}, Case{0.0f, 0.0f, 200.0f}, Case{-3.0f, -3.0f, 200.0f},
                         Case{kNaN, kNaN, 200.0f}}) {
        std::vector<float> seen;
        routines({{0x800EFFB4,
                   [&](uint8_t*, GuestCpuContext* ctx) { seen.push_back(velto_hooks::reg_float(ctx, 5)); }},
                  {0x8010038C, [&](uint8_t* rdram, GuestCpuContext* ctx) {
                       GuestCpuContext inner = *ctx;
                       inner.gpr[29] -= 0x18;
                       inner.gpr[4] = recomp::sign_extend32(kActor + 4);
                       // Both calls share one register record, so the stack pointer and a0 match
                       // each time and only the context decides. A good first distance uses it up:
                       // 100 becomes 200, then the second 100 stays 100.
                       for (const float argument : {c.argument, 100.0f}) {
                           inner.gpr[5] = velto_hooks::float_bits(argument);
                           threshold_argument_hook(rdram, &inner);
                       }
                   }}});
        set(4, kActor);
        actor_context_target(rdram(), &ctx_);
        // Has to stop the test here on a wrong count, as the lines below index both entries.
        ASSERT_EQ(seen.size(), 2u);
        // NaN is not equal even to itself, so it needs its own check.
        if (std::isnan(c.first)) {
            EXPECT_TRUE(std::isnan(seen[0]));
        } else {
            EXPECT_FLOAT_EQ(seen[0], c.first) << c.argument;
        }
        EXPECT_FLOAT_EQ(seen[1], c.second) << c.argument;
    }
}

TEST_F(ObjectDistanceTest, HeapGuard) {
    struct Case {
        const char* what;
        uint32_t free_bytes, largest;
        bool want;
    };
    // A largest block of 0x40000 bytes is just enough and one byte less is not. The total needed
    // lies above 700000 and at or below 900000.
    for (const Case c : {Case{"room", 900000, 0x40000, true}, Case{"700000 free", 700000, 0x100000, false},
                         Case{"largest block too small", 900000, 0x3FFFF, false}}) {
        heap(c.free_bytes, c.largest);
        EXPECT_EQ(distance_heap_guard(rdram()), c.want) << c.what;
    }
    // A free list that loops is given up after size / 32 steps.
    heap(900000, 0x80000);
    // The block's next link now points to the block itself, so the walk never meets the sentinel.
    // The limit is 0x200000 / 32 = 65536 steps, and the answer is no even though the block alone
    // is large enough.
    g().put_u32(kHeapBase + 0x100 + 0x14, kHeapBase + 0x100);
    g().put_u32(0x800459C8, g().u32(0x800459C8) + 1);
    EXPECT_FALSE(distance_heap_guard(rdram()));
}

TEST_F(ObjectDistanceTest, HeapHooksFollowExpandedMemory) {
    for (const int32_t expanded : {1, 0}) {
        velto_memory::expanded_memory_state = expanded;
        heap_end_hook(rdram(), &ctx_);
        EXPECT_EQ(reg(2), expanded ? 0x81000000u : 0x80400000u);
        // Checks the full register: a 32-bit value with its top bit set must be sign-extended, as
        // MIPS keeps it, so 0x81000000 fills the upper half with ones.
        EXPECT_EQ(ctx_.gpr[2], recomp::sign_extend32(reg(2)));
        heap_size_hook(rdram(), &ctx_);
        EXPECT_EQ(reg(2), expanded ? 0x7F4000u : 0x2C8800u);
    }
}

TEST_F(ObjectDistanceTest, ModelDrawWritesTheRatioUnderItsLevelContext) {
    g().put_u32(0x8012C828, 1);
    g().put_f32(0x8012C82C, 0.5f);
    routines({{0x800E42C0, velto_test::answers_float(100.0f)},
              {0x800DE498, [](uint8_t* rdram, GuestCpuContext* ctx) {
                   GuestCpuContext inner = *ctx;
                   // This routine's matching depth is 0xF8, not the pass's 0xC0.
                   inner.gpr[29] -= 0xF8;
                   distance_result_hook(rdram, &inner);
               }}});
    set_level(2);
    wrap_func_800DE498(rdram(), &ctx_);
    // f = c * r * factor = 100 * 0.5 * 4, written as f / c.
    EXPECT_FLOAT_EQ(g().f32(0x8012C82C), 2.0f);
    EXPECT_EQ(g().u32(0x8012C834), 1u);
}

} // namespace
