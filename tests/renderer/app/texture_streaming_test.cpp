/*
 * Resolves the streaming option, backend availability and environment overrides into one effective
 * level and byte budget, then checks the arithmetic that picks mip levels from them. The settings
 * are process-wide, so the tests that touch them share a fixture that puts them back; the others
 * work on plain values they build themselves. Two scales run in opposite directions: a higher
 * streaming level asks for more detail, while mip level 0 is the finest. Time is passed in as a
 * number, so hold times are tested without waiting.
 */
#include "renderer/app/texture_streaming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace RO64 {
namespace {

constexpr uint64_t MiB = 1048576;

// Sets the three environment overrides for one case and restores a clean state afterwards.
class StreamingEnvironment : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    // SetUp clears only the environment. Availability, level and default budget outlive the test
    // body, so they must be put back here or the next test would inherit them.
    void TearDown() override {
        clear();
        setTextureStreamingAvailable(false);
        setTextureStreamingLevel(0);
        setTextureStreamingDefaultBudget(0);
    }
    // A null value unsets the variable, which lets a case table tell "unset" from "0". The reset
    // comes after the change, so that the next query sees the new value.
    static void set(const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
        resetTextureStreamingEnvironmentForTesting();
    }
    static void clear() {
        for (const char* name : {"VX64_TEXTURE_STREAMING", "VX64_TEST_TEXTURE_STREAMING",
                                 "VX64_TEST_TEXTURE_STREAMING_BUDGET_MB"}) {
            unsetenv(name);
        }
        resetTextureStreamingEnvironmentForTesting();
    }
};

// One combination of inputs: a null string leaves that variable unset, and `expected` is the
// effective level, 0 meaning off.
struct LevelCase {
    bool available;
    const char* streamingSwitch;
    const char* testLevel;
    uint32_t option;
    uint32_t expected;
};

TEST_F(StreamingEnvironment, EffectiveLevel) {
    const LevelCase cases[] = {
        {false, nullptr, "5", 3, 0}, // a backend without streaming ignores option and override
        {true, "0", nullptr, 3, 0},  // switched off by the environment
        {true, "1", nullptr, 3, 3},  // switch on: the option's level
        {true, nullptr, nullptr, 3, 3}, {true, nullptr, "9", 2, 5},     // override above the maximum
        {true, nullptr, "-1", 2, 2},                                    // negative override: the option
        {true, nullptr, "0", 4, 0},                                     // override forcing off
        {true, "abc", nullptr, 4, 0},                                   // not a number reads 0: off
        {true, nullptr, "abc", 4, 0},   {true, nullptr, nullptr, 7, 5}, // option stored as 5
        {true, nullptr, nullptr, 0, 0},
    };
    // Each round sets all four inputs, so no case depends on the one before it.
    for (const LevelCase& c : cases) {
        set("VX64_TEXTURE_STREAMING", c.streamingSwitch);
        set("VX64_TEST_TEXTURE_STREAMING", c.testLevel);
        setTextureStreamingAvailable(c.available);
        setTextureStreamingLevel(c.option);
        EXPECT_EQ(textureStreamingLevel(), c.expected)
            << "switch=" << (c.streamingSwitch ? c.streamingSwitch : "unset")
            << " test=" << (c.testLevel ? c.testLevel : "unset") << " option=" << c.option;
        EXPECT_EQ(isTextureStreamingEnabled(), c.expected != 0);
    }
}

// The default budget is in bytes but the override is in MiB: 256 * 1048576 = 268435456. An
// override of 0 does not mean "no memory"; it falls back to the default of 123 bytes.
TEST_F(StreamingEnvironment, BudgetAndEnvironmentIntegers) {
    setTextureStreamingDefaultBudget(123);
    EXPECT_EQ(textureStreamingBudgetBytes(), 123u);
    set("VX64_TEST_TEXTURE_STREAMING_BUDGET_MB", "256");
    EXPECT_EQ(textureStreamingBudgetBytes(), 268435456u);
    set("VX64_TEST_TEXTURE_STREAMING_BUDGET_MB", "0");
    EXPECT_EQ(textureStreamingBudgetBytes(), 123u);

    // Leading blanks and a sign are accepted, parsing stops at the first character that is no
    // digit, text without digits gives 0, and a value too large is clamped.
    const std::pair<const char*, int32_t> integers[] = {
        {"  42", 42}, {"-7x", -7}, {"+3", 3}, {"abc", 0}, {"", -1}, {"99999999999", INT32_MAX}};
    for (const auto& [text, value] : integers) {
        setenv("VX64_READ_INTEGER_CASE", text, 1);
        EXPECT_EQ(readEnvironmentInteger("VX64_READ_INTEGER_CASE"), value) << '"' << text << '"';
    }
    unsetenv("VX64_READ_INTEGER_CASE");
    // An unset variable reads -1, distinct from the 0 of "abc", so "not given" and "switched off"
    // stay apart.
    EXPECT_EQ(readEnvironmentInteger("VX64_READ_INTEGER_CASE"), -1);
}

// The menu changes the level while stream workers read it (run under ThreadSanitizer too).
TEST_F(StreamingEnvironment, TheLevelChangesWhileWorkersReadIt) {
    // Without this the effective level would stay 0 and the reader would check nothing.
    setTextureStreamingAvailable(true);
    std::atomic<bool> writing{true};
    std::thread reader([&] {
        while (writing.load()) {
            const uint32_t level = textureStreamingLevel();
            // A failed ASSERT returns only from the lambda, so the thread ends and the join below
            // still completes.
            ASSERT_LE(level, 5u);
            (void)textureStreamingBudgetBytes();
        }
    });
    for (uint32_t i = 0; i < 2000; ++i) {
        setTextureStreamingLevel(i % 6);
        setTextureStreamingDefaultBudget(i * MiB);
    }
    // Must come before the join, since the reader loops until it sees the flag drop.
    writing.store(false);
    reader.join();
    setTextureStreamingLevel(2);
    EXPECT_EQ(textureStreamingLevel(), 2u);
}

// The bias is added to the LOD, so a smaller one keeps finer mips. Levels 0 and 1 share the
// largest.
TEST(TextureStreaming, DetailBiasByLevel) {
    const float expected[] = {3.0f, 3.0f, 2.0f, 1.5f, 1.0f, 0.0f};
    for (uint32_t level = 0; level <= 5; ++level) {
        EXPECT_EQ(textureStreamingDetailBiasOf(level), expected[level]) << level;
    }
}

// LOD plus bias is cut down to a whole level and clamped to the chain: 1.2 + 1.5 = 2.7 gives 2, -2
// + 1 gives 0, and 40 with 8 levels gives 7. A LOD that is not finite gives the finest level.
TEST(TextureStreaming, MipLevelForLod) {
    EXPECT_EQ(mipLevelForLod(3.7f, 0.0f, 1), 0u);
    EXPECT_EQ(mipLevelForLod(INFINITY, 0.0f, 8), 0u);
    EXPECT_EQ(mipLevelForLod(NAN, 0.0f, 8), 0u);
    EXPECT_EQ(mipLevelForLod(-2.0f, 1.0f, 8), 0u);
    EXPECT_EQ(mipLevelForLod(1.2f, 1.5f, 8), 2u);
    EXPECT_EQ(mipLevelForLod(40.0f, 0.0f, 8), 7u);
}

TEST(TextureStreaming, FinerDetailIsAskedForAtOnceOnlyWhenAllowed) {
    TextureStreamingState state{2, 8, false, 0.0, kNoStreamingLevel};
    // Copied before the first call, because nextLevel changes the state it is called on.
    TextureStreamingState blocked = state;
    EXPECT_EQ(state.nextLevel(0.0f, 0.0f, 10.0, 3.0, true), 0u);
    EXPECT_TRUE(state.pending);
    EXPECT_EQ(state.requested, 0u);
    EXPECT_EQ(blocked.nextLevel(0.0f, 0.0f, 10.0, 3.0, false), kNoStreamingLevel);
    EXPECT_FALSE(blocked.pending);
    // A LOD of minus infinity wants full detail even over budget.
    EXPECT_EQ(blocked.nextLevel(-INFINITY, 0.0f, 10.0, 3.0, false), 0u);
    // Plus infinity: nothing measured, nothing changes.
    TextureStreamingState untouched{2, 8, false, 1.0, kNoStreamingLevel};
    EXPECT_EQ(untouched.nextLevel(INFINITY, 0.0f, 10.0, 3.0, true), kNoStreamingLevel);
    EXPECT_EQ(untouched.lastNeeded, 1.0);
}

// Level 0 is last needed at 1.0, so with a hold of 3.0 nothing happens at 3.9 and level 1 is asked
// for at 4.0. The hold then starts again: 7.0 brings level 2 and 10.0 level 3, which is the wanted
// level, so 20.0 brings nothing.
TEST(TextureStreaming, DetailIsGivenUpOneLevelPerHoldTime) {
    TextureStreamingState state{0, 8, false, 0.0, kNoStreamingLevel};
    EXPECT_EQ(state.nextLevel(0.0f, 0.0f, 1.0, 3.0, true), kNoStreamingLevel); // level 0 still wanted
    EXPECT_EQ(state.nextLevel(3.0f, 0.0f, 2.0, 3.0, true), kNoStreamingLevel);
    EXPECT_EQ(state.nextLevel(3.0f, 0.0f, 3.9, 3.0, true), kNoStreamingLevel);
    EXPECT_EQ(state.nextLevel(3.0f, 0.0f, 4.0, 3.0, true), 1u);
    EXPECT_EQ(state.nextLevel(3.0f, 0.0f, 8.0, 3.0, true), kNoStreamingLevel); // reload pending
    // The test plays the loader here: a finished reload clears `pending` and stores the new level.
    state.pending = false;
    state.level = 1;
    EXPECT_EQ(state.nextLevel(3.0f, 0.0f, 6.9, 3.0, true), kNoStreamingLevel);
    EXPECT_EQ(state.nextLevel(3.0f, 0.0f, 7.0, 3.0, true), 2u);
    state.pending = false;
    state.level = 2;
    EXPECT_EQ(state.nextLevel(3.0f, 0.0f, 10.0, 3.0, true), 3u);
    state.pending = false;
    state.level = 3;
    EXPECT_EQ(state.nextLevel(3.0f, 0.0f, 20.0, 3.0, true), kNoStreamingLevel);

    TextureStreamingState coarsest{7, 8, false, 0.0, kNoStreamingLevel};
    EXPECT_EQ(coarsest.nextLevel(9.0f, 0.0f, 100.0, 3.0, true), kNoStreamingLevel);
    // No elapsed time can be worked out from NaN, so detail is never given up.
    TextureStreamingState notANumber{0, 8, false, NAN, kNoStreamingLevel};
    EXPECT_EQ(notANumber.nextLevel(3.0f, 0.0f, 100.0, 3.0, true), kNoStreamingLevel);
}

TEST(TextureStreaming, DowngradeSelection) {
    const std::vector<TextureStreamingCandidate> pair = {{1, 1.0f, 0, 8, 40 * MiB},
                                                         {2, INFINITY, 0, 8, 10 * MiB}};
    // The highest LOD goes first. Texture 2 holds 10 MiB and cannot free 12 alone, so texture 1
    // follows; for 7 MiB it is enough by itself.
    EXPECT_EQ(selectTextureStreamingDowngrades(pair, 12 * MiB, 4),
              (std::vector<TextureStreamingDowngrade>{{2, 1}, {1, 1}}));
    EXPECT_EQ(selectTextureStreamingDowngrades(pair, 7 * MiB, 4),
              (std::vector<TextureStreamingDowngrade>{{2, 1}}));
    // The last argument caps the number of downgrades, even with the target far from met.
    EXPECT_EQ(selectTextureStreamingDowngrades(pair, 100 * MiB, 1),
              (std::vector<TextureStreamingDowngrade>{{2, 1}}));
    EXPECT_TRUE(selectTextureStreamingDowngrades(pair, 0, 4).empty());
    // Equal LODs: larger first; equal in both: the caller's order.
    const std::vector<TextureStreamingCandidate> ties = {
        {1, 2.0f, 0, 4, 10}, {2, 2.0f, 0, 4, 30}, {3, 2.0f, 0, 4, 10}};
    EXPECT_EQ(selectTextureStreamingDowngrades(ties, 1000, 4),
              (std::vector<TextureStreamingDowngrade>{{2, 1}, {1, 1}, {3, 1}}));
    // Neither can go coarser: one is at the last of its 4 levels, the other has no levels.
    const std::vector<TextureStreamingCandidate> spent = {{1, 5.0f, 3, 4, 100}, {2, 5.0f, 0, 0, 100}};
    EXPECT_TRUE(selectTextureStreamingDowngrades(spent, 10, 4).empty());
}

TEST(TextureStreaming, FirstLevelAndBudgetBand) {
    EXPECT_EQ(textureStreamingFirstLevel(nullptr), 2u);
    TextureStreamingState state;
    EXPECT_EQ(textureStreamingFirstLevel(&state), 2u);
    state.requested = 4;
    EXPECT_EQ(textureStreamingFirstLevel(&state), 4u);

    // A budget of 0 means no limit. Otherwise the answer depends on the previous one: 95 of 100
    // stays over budget if it was over, but does not start it, which stops flicker around the
    // limit.
    EXPECT_FALSE(textureStreamingOverBudget(true, 500, 0));
    EXPECT_TRUE(textureStreamingOverBudget(false, 101, 100));
    EXPECT_FALSE(textureStreamingOverBudget(true, 89, 100));
    EXPECT_TRUE(textureStreamingOverBudget(true, 95, 100));
    EXPECT_FALSE(textureStreamingOverBudget(false, 95, 100));
}

} // namespace
} // namespace RO64
