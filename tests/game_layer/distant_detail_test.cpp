// Distant detail: the lod and player detail choices answered as near, and the override report.
#include <cmath>
#include <string>
#include <thread>

#include "game/object_distance/distant_detail.h"
#include "game/options/port_features.h"
#include "game_layer_fixture.h"

namespace {

using velto_test::GameLayerTest;
using namespace velto_distant_detail;

using velto_test::kInf;
using velto_test::kNaN;

// Checks that a distance asked for inside the lod or player routine is answered as near, and which
// values pass through unchanged. The helpers replace both the distance routine and its caller: the
// push hook runs the caller's replacement, which calls the forcing hook with a lowered stack
// pointer, as a real call would. The report test runs the lod helper under a fake clock and counts
// the lines printed.
class DistantDetailTest : public GameLayerTest {
protected:
    void SetUp() override {
        GameLayerTest::SetUp();
        set_enabled(true);
    }
    void TearDown() override {
        set_enabled(false);
        GameLayerTest::TearDown();
    }

    // The lod routine calls the distance routine twice, at `depth` below itself.
    std::pair<float, float> lod(float distance, uint32_t depth = 0x18) {
        std::pair<float, float> seen;
        routines({{0x800EEB40, velto_test::answers_float(distance)},
                  {0x800DD2E8, [&](uint8_t* rdram, GuestCpuContext* ctx) {
                       GuestCpuContext inner = *ctx;
                       // The forcing hook knows a direct call by its stack depth: 0x18 below the
                       // lod routine's frame matches, while 0x20 leaves the distance as it was.
                       inner.gpr[29] -= depth;
                       force_full_detail(rdram, &inner);
                       seen.first = velto_hooks::f0(&inner);
                       force_full_detail(rdram, &inner);
                       seen.second = velto_hooks::f0(&inner);
                   }}});
        push_lod_context_800DD2E8(rdram(), &ctx_);
        return seen;
    }
    float player(float distance) {
        float seen = 0.0f;
        routines({{0x800EEAD4, velto_test::answers_float(distance)},
                  {0x80094070, [&](uint8_t* rdram, GuestCpuContext* ctx) {
                       GuestCpuContext inner = *ctx;
                       inner.gpr[29] -= 0x40;
                       force_player_detail(rdram, &inner);
                       seen = velto_hooks::f0(&inner);
                   }}});
        push_player_context(rdram(), &ctx_);
        return seen;
    }
};

TEST_F(DistantDetailTest, LodDistanceAnsweredAsNearOncePerContext) {
    struct Case {
        float distance, first;
    };
    // 100 is brought down to 1e-4, 5e-5 is already nearer and must not be pushed out to 1e-4, and
    // infinity stays infinite.
    for (const Case c : {Case{100.0f, 1e-4f}, Case{5e-5f, 5e-5f}, Case{kInf, kInf}}) {
        const auto [first, second] = lod(c.distance);
        EXPECT_FLOAT_EQ(first, c.first) << c.distance;
        EXPECT_FLOAT_EQ(second, c.distance) << "the context is consumed by the first call";
    }
    EXPECT_FLOAT_EQ(lod(100.0f, 0x20).first, 100.0f); // not called directly at the lod routine's frame
    set_enabled(false);
    EXPECT_FLOAT_EQ(lod(100.0f).first, 100.0f);
}

TEST_F(DistantDetailTest, PlayerDistanceAnsweredAsZero) {
    EXPECT_EQ(player(-3.0f), 0.0f);
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(player(-3.0f)));
    EXPECT_EQ(player(0.0f), 0.0f);
    EXPECT_TRUE(std::isnan(player(kNaN)));
    set_enabled(false);
    EXPECT_EQ(player(-3.0f), -3.0f);
}

// Global because the clock is a plain function, which can't capture a test's local variable.
uint64_t fake_now = 0;
uint64_t fake_clock() {
    return fake_now;
}

TEST_F(DistantDetailTest, ReportPrintsAtMostEveryFiveSeconds) {
    setenv("VELTO_DIAG_DISTANT_DETAIL", "1", 1);
    velto_distant_detail::init_diagnostics();
    set_report_clock(fake_clock);
    ReportCounters counters;
    const auto lines = [&](uint64_t now, int calls) {
        fake_now = now;
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < calls; ++i) {
            // The helper asks twice, but the second call finds no context, so this adds 1 to the
            // counts, not 2.
            lod(100.0f);
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        size_t count = 0;
        for (size_t at = err.find("[distant-detail]"); at != std::string::npos;
             at = err.find("[distant-detail]", at + 1)) {
            ++count;
        }
        return std::pair{count, err};
    };
    const auto first = lines(100, 1);
    EXPECT_EQ(first.first, 1u);
    EXPECT_EQ(first.second, "[distant-detail] lod 1/1 forced, player 0/0 forced\n");
    EXPECT_EQ(lines(104, 3).first, 0u);
    const auto later = lines(105, 1);
    // 4/4 is the three calls at 104 plus this one: printing at 100 started the counts afresh, and
    // calls made during the silence are kept.
    EXPECT_EQ(later.second, "[distant-detail] lod 4/4 forced, player 0/0 forced\n");

    // Two threads reaching the moment together print one line.
    fake_now = 200;
    ::testing::internal::CaptureStderr();
    std::thread a([&] { report(counters, true); });
    std::thread b([&] { report(counters, false); });
    a.join();
    b.join();
    const std::string both = ::testing::internal::GetCapturedStderr();
    // Equal first and last positions mean at most one line. The next check rules out none, where
    // both would be npos.
    EXPECT_EQ(both.find("[distant-detail]"), both.rfind("[distant-detail]"));
    EXPECT_NE(both.find("[distant-detail]"), std::string::npos);

    // The fake clock must not stay for later tests, and init_diagnostics runs after the variable
    // is unset so that it sees the change.
    set_report_clock(nullptr);
    unsetenv("VELTO_DIAG_DISTANT_DETAIL");
    velto_distant_detail::init_diagnostics();
}

} // namespace
