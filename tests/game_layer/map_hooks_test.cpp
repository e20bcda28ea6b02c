// The map setup's decision and pairing, the settling of player 2 beside player 1 on an injected clock,
// controller binding in the player frame, and developer teleports.
#include <cmath>

#include "coop_fixture.h"
#include "game/coop/map_hooks.h"
#include "game/dev_mode/game_calls.h"
#include "game/dev_mode/warps.h"
#include "game/integration/function_overrides.h"

namespace {

using velto_test::CoopTest;
using velto_test::set_dev_mode;
using namespace velto_coop;

// The tests move this by hand, so the 2 s deadline and the 0.2 s wait pass without real time going
// by.
double now_seconds = 0.0;
double test_clock() {
    return now_seconds;
}

class MapHooksTest : public CoopTest {
protected:
    // Each position is three floats at +0, +4 and +8, so the yaw at +0x10 does not overlap it.
    static constexpr uint32_t kPosition1 = 0x80280000;
    static constexpr uint32_t kYaw1 = 0x80280010;
    static constexpr uint32_t kPosition2 = 0x80281000;
    static constexpr uint32_t kYaw2 = 0x80281010;

    void SetUp() override {
        CoopTest::SetUp();
        now_seconds = 0.0;
        set_steady_clock(test_clock);
        // The player records hold pointers here, not values: a hook reads the position through
        // +0xE4 and the yaw through +0xF8.
        g().put_u32(kPlayer1 + 0xE4, kPosition1);
        g().put_u32(kPlayer1 + 0xF8, kYaw1);
        g().put_u32(kPlayer2 + 0xE4, kPosition2);
        g().put_u32(kPlayer2 + 0xF8, kYaw2);
        g().put_u32(kPlayer1 + 0x40, 0x80282000);
        g().put_u32(kPlayer2 + 0x40, 0x80282000);
        put_floats(kPosition1, {100.0f, 5.0f, 200.0f});
        g().put_f32(kYaw1, 90.0f);
        g().put_u16(0x801276D2, 1);
        // Copies the three floats that a1 points at into the position of the player in a0, so a
        // placement made through the game's routine can be read back from guest memory.
        const auto place = [this](uint8_t*, GuestCpuContext* ctx) {
            const uint32_t player = static_cast<uint32_t>(ctx->gpr[4]);
            const uint32_t from = static_cast<uint32_t>(ctx->gpr[5]);
            const uint32_t to = player == kPlayer1 ? kPosition1 : kPosition2;
            put_floats(to, {g().f32(from), g().f32(from + 4), g().f32(from + 8)});
        };
        routines({
            {0x800F73C4,
             [this](uint8_t* rdram, GuestCpuContext* ctx) {
                 asked_ = static_cast<uint32_t>(ctx->gpr[4]);
                 // Runs the creation hook once for each player asked for, as nested calls. Each
                 // gets its own copy of the registers, so an answer in v0 does not reach the outer
                 // record.
                 for (uint32_t index = 0; index < asked_; ++index) {
                     GuestCpuContext create = *ctx;
                     create.gpr[4] = index;
                     create_player_hook(rdram, &create);
                 }
             }},
            {0x800F61E4,
             [this](uint8_t*, GuestCpuContext* ctx) {
                 const uint32_t index = static_cast<uint32_t>(ctx->gpr[4]);
                 // A table of player pointers, four bytes each: index 1 writes kPlayer2 at
                 // 0x80135494.
                 g().put_u32(0x80135490 + 4 * index, index == 0 ? kPlayer1 : kPlayer2);
                 ctx->gpr[2] = index;
             }},
            {0x800A8FDC, [](uint8_t*, GuestCpuContext*) {}},
            {0x80016BDC, [](uint8_t*, GuestCpuContext*) {}},
            {0x8009C0F8, place},
            {0x8009C944, [](uint8_t*, GuestCpuContext*) {}},
            {0x8009C914, [](uint8_t*, GuestCpuContext*) {}},
            {0x800991B0, [](uint8_t*, GuestCpuContext*) {}},
            {0x800918F8,
             [this](uint8_t*, GuestCpuContext* ctx) {
                 // The comparison serves as the index: false picks player 1's slot 0, true picks
                 // player 2's slot 1.
                 ctx->gpr[2] = ports_[static_cast<uint32_t>(ctx->gpr[4]) == kPlayer2];
             }},
            {0x8009E6F8,
             [this](uint8_t*, GuestCpuContext* ctx) {
                 ctx->gpr[2] = states_[static_cast<uint32_t>(ctx->gpr[4]) == kPlayer2];
             }},
            {0x8009E5C8,
             [this](uint8_t*, GuestCpuContext* ctx) {
                 // Writes the same array the routine at 0x8009E6F8 reads, so a state set by a hook
                 // is what the next frame sees.
                 states_[static_cast<uint32_t>(ctx->gpr[4]) == kPlayer2] = ctx->gpr[5];
             }},
            {0x80084750, velto_test::answers(4)},
            {0x800DA564, velto_test::answers(0)},
            {0x8009C88C, [](uint8_t*, GuestCpuContext*) {}},
            {0x80087A58,
             [this](uint8_t*, GuestCpuContext* ctx) {
                 went_ = {ctx->gpr[4], ctx->gpr[5]};
             }},
        });
    }
    void TearDown() override {
        // Drops the test clock before the rest is torn down, so later tests do not run on a time
        // that stands still.
        set_steady_clock(nullptr);
        CoopTest::TearDown();
    }

    // Asks for one player by default, so a count of two in asked_ can only come from the hook.
    void map_setup(uint32_t asked = 1) {
        set(4, asked);
        map_setup_hook(rdram(), &ctx_);
    }
    void player_frame(uint32_t player) {
        set(4, player);
        player_frame_hook(rdram(), &ctx_);
    }

    uint32_t asked_ = 0;
    uint64_t ports_[2] = {0, 1};
    // Player 2 starts in state 116, the one in which settling goes on; any other, such as 3, ends
    // it.
    uint64_t states_[2] = {1, 116};
    std::pair<uint64_t, uint64_t> went_;
};

TEST_F(MapHooksTest, DecisionReasons) {
    struct Case {
        const char* what;
        uint16_t map;
        uint8_t scene;
        uint32_t asked;
        bool unlocked, two;
        uint16_t code;
    };
    // Each row after the first changes one input of the paired case. A refusal has its reason in
    // the high byte and a zero low byte; a locked Dev Mode and a switch that is off share 0x0600.
    const Case cases[] = {
        {"two players", 100, 0, 1, true, true, 0x0001},
        {"scene 27", 100, 27, 1, true, true, 0x0100},
        {"the game asked for two", 100, 0, 2, true, true, 0x0200},
        {"cutscene map 172", 172, 0, 1, true, true, 0x0300},
        {"title map 405", 405, 0, 1, true, true, 0x0300},
        {"minigame map", 198, 0, 1, true, true, 0x0400},
        {"switch off", 100, 0, 1, true, false, 0x0600},
        {"Dev Mode locked", 100, 0, 1, false, true, 0x0600},
    };
    for (const Case& c : cases) {
        g().put_u16(0x80132DC2, c.map);
        g().put_u8(0x8012762C, c.scene);
        set_dev_mode(c.unlocked, c.two);
        EXPECT_EQ(decide_map(rdram(), &ctx_, c.asked), c.code) << c.what;
    }
}

TEST_F(MapHooksTest, HubMapWithTheHubCheckAnsweringSix) {
    routines({{0x800DA564, velto_test::answers(0x106)}});
    g().put_u16(0x80132DC2, 214);
    EXPECT_EQ(decide_map(rdram(), &ctx_, 1), 0x0500);
    routines({{0x800DA564, velto_test::answers(5)}});
    EXPECT_EQ(decide_map(rdram(), &ctx_, 1), 0x0001);
}

TEST_F(MapHooksTest, TwoPlayersArePairedPlacedAndSettled) {
    map_setup();
    EXPECT_EQ(asked_, 2u) << "the game's own setup is asked for two players";
    ASSERT_TRUE(pairing_live(rdram()));
    EXPECT_EQ(last_map_decision(), 0x0001);
    // Placed at once 70 units ahead along the yaw (90 degrees: +x).
    EXPECT_NEAR(g().f32(kPosition2), 170.0f, 1e-3);
    EXPECT_NEAR(g().f32(kPosition2 + 8), 200.0f, 1e-3);
    // The setup ran at time 0.0, and the deadline lies 2 seconds later.
    EXPECT_DOUBLE_EQ(settle_state().settle_deadline, 2.0);

    // Port binding needs player 1's port and player 2's.
    player_frame(kPlayer1);
    player_frame(kPlayer2);
    EXPECT_EQ(controller_for_player(1, false, 0, 0, 0), 1);

    // Player 1 keeps walking: player 2 waits for it to stand still 0.2 s after the deadline.
    put_floats(kPosition2, {0, 0, 0});
    // Time 1.0 is before the deadline. The later three are past it, but player 1 moves from x 110
    // to 121, 122 and 123, so each frame starts the wait for standing still again.
    for (const double t : {1.0, 2.1, 2.2, 2.3}) {
        now_seconds = t;
        put_floats(kPosition1, {100.0f + 10.0f * static_cast<float>(t), 5.0f, 200.0f});
        player_frame(kPlayer2);
        EXPECT_FALSE(settle_state().placed) << t;
    }
    // The last real step was at 2.3, so only 0.15 s have passed. At 2.51 it is 0.21 s, which is
    // enough only if the 0.05 unit drift did not restart the wait.
    now_seconds = 2.45;
    put_floats(kPosition1, {123.05f, 5.0f, 200.0f}); // 0.05 units: still counts as standing
    player_frame(kPlayer2);
    EXPECT_FALSE(settle_state().placed);
    now_seconds = 2.51;
    player_frame(kPlayer2);
    ASSERT_TRUE(settle_state().placed);
    EXPECT_NEAR(g().f32(kPosition2), 123.05f + 70.0f, 1e-3);
    // The settled placement is 60 units above player 1: 5 + 60 = 65.
    EXPECT_NEAR(g().f32(kPosition2 + 4), 65.0f, 1e-3);
    // A deadline of -1.0 means that no settling is pending.
    EXPECT_DOUBLE_EQ(settle_state().settle_deadline, -1.0);
    // The next frame gives player 2 its default movement state.
    player_frame(kPlayer2);
    EXPECT_EQ(states_[1], 4u);
    EXPECT_FALSE(settle_state().placed);
}

TEST_F(MapHooksTest, SettlingDropsWhenPlayerTwoLeavesTheWaitingState) {
    map_setup();
    now_seconds = 1.0;
    // Player 2 leaves state 116 at 1.0, before the deadline, so the settling must end without a
    // placement.
    states_[1] = 3;
    player_frame(kPlayer2);
    EXPECT_DOUBLE_EQ(settle_state().settle_deadline, -1.0);
}

TEST_F(MapHooksTest, GameResetForgetsThePairing) {
    map_setup();
    ASSERT_TRUE(pairing_live(rdram()));
    routines({{0x8009E8D4, [](uint8_t*, GuestCpuContext*) {}}});
    game_reset_hook(rdram(), &ctx_);
    EXPECT_FALSE(pairing_live(rdram()));
    EXPECT_FALSE(velto_forms::forms_active());
}

TEST_F(MapHooksTest, TeleportsGoAndArrive) {
    const auto at = [](uint32_t address) { return velto::translated_function_at(address); };
    velto_dev_game::GameFunctions functions;
    functions.play_load = at(0x80087A58);
    functions.set_position = at(0x8009C0F8);
    functions.set_facing = at(0x8009C944);
    functions.set_heading = at(0x8009C914);
    velto_dev_game::set_game_functions(&functions);
    map_setup();
    g().put_u16(0x80127632, 3);
    set(4, kPlayer1);
    ::testing::internal::CaptureStderr();
    // A warp to another map first loads it; a warp on the map the player is on places the players.
    velto_warps::request_teleport({55, 3, 1.0f, 2.0f, 3.0f, 0.0f});
    // A request waits until this hook runs, so each one is followed by its own call.
    after_player_update_hook(rdram(), &ctx_);
    EXPECT_EQ(went_, std::pair(uint64_t{55}, uint64_t{3}));
    velto_warps::request_teleport({kMap, 0, 1.0f, 2.0f, 3.0f, 0.0f});
    after_player_update_hook(rdram(), &ctx_);
    const std::string err = ::testing::internal::GetCapturedStderr();
    velto_warps::reset_teleport_state();
    // The table is a local of this test, so the pointer to it has to be cleared before the test
    // returns.
    velto_dev_game::set_game_functions(nullptr);
    EXPECT_NE(err.find("[velto-warp] go to map 55 entrance 3\n"), std::string::npos);
    EXPECT_NE(err.find("[velto-warp] placed player 1 at 1.0 2.0 3.0 yaw 0.0 in map 100\n"),
              std::string::npos);
    EXPECT_FLOAT_EQ(g().f32(kPosition1), 1.0f);
    // Yaw 0 points along +z: 3 + 70 = 73.
    EXPECT_NEAR(g().f32(kPosition2 + 8), 73.0f, 1e-3) << "player 2 lands 70 units ahead along yaw 0";
}

} // namespace
