// Per-player actor targeting: the choice with its memory, the player-index query during a per-player
// update, the nearest target, the overlay hooks and the per-slot overlay state.
#include <thread>

#include "coop_fixture.h"
#include "game/coop/actor_targeting.h"
#include "game/hooks/hook_state.h"

namespace {

using velto_test::CoopTest;
using namespace velto_coop;

constexpr uint32_t kActor = 0x80270000;
constexpr uint32_t kDescriptor = 0x80271000;
constexpr uint32_t kKind = 0x01A10150;

class ActorTargetingTest : public CoopTest {
protected:
    void SetUp() override {
        CoopTest::SetUp();
        ASSERT_TRUE(pair());
        // This word identifies the actor: a remembered choice counts only while the actor's
        // address still holds the same one.
        g().put_u32(kActor, 0xA11CE);
        g().put_u32(kDescriptor, kKind);
        stand_ins({});
    }

    // The game's player queries answer from `positions_` and `available_`; extra routines join them.
    void stand_ins(std::vector<std::pair<uint32_t, velto_test::Routine>> extra) {
        std::vector<std::pair<uint32_t, velto_test::Routine>> all = {
            {0x80100368, velto_test::answers(kDescriptor)},
            {0x800F6438,
             [this](uint8_t*, GuestCpuContext* ctx) { ctx->gpr[2] = available_[ctx->gpr[4] & 1]; }},
            {0x800F6478, velto_test::answers(1)},
            {0x800F5A00,
             [this](uint8_t*, GuestCpuContext* ctx) {
                 // The mask keeps the player number within the two entries. The position isn't
                 // returned in a register but written as three floats to the address in register
                 // 5.
                 const auto& p = positions_[ctx->gpr[4] & 1];
                 put_floats(static_cast<uint32_t>(ctx->gpr[5]), {p[0], p[1], p[2]});
             }},
            {0x800F54E4, velto_test::answers(0x77)},
        };
        all.insert(all.end(), extra.begin(), extra.end());
        // Kept with the extras included, so that routines_with_overlay can install the same set
        // again. Call stand_ins first, then routines_with_overlay.
        base_routines_ = all;
        routines(all);
    }
    // The stand-ins again, with the hooked overlay's entry at 0x80800064.
    void routines_with_overlay(velto_test::Routine entry) {
        routines(base_routines_, {{0x1F9D080, {{0x80800064, entry}}}});
    }
    // An overlay entry as the section table holds it.
    static GuestFunction* translated(uint32_t address) {
        // Looks in the section of one overlay and then in that of the other, so the same helper
        // serves the tests of both.
        GuestFunction* hooked = recomp::get_section_function(0x1F9D080, address);
        return hooked != nullptr ? hooked : recomp::get_section_function(0x2160040, address);
    }

    std::vector<std::pair<uint32_t, velto_test::Routine>> base_routines_;
    int choose() { return choose_player_for_actor(rdram(), &ctx_, kActor, kKind, 0); }

    // Both players stand on the x axis, so with the actor at the origin the x value is the
    // distance: 10 for player 1 and 20 for player 2.
    float positions_[2][3] = {{10, 0, 0}, {20, 0, 0}};
    uint64_t available_[2] = {1, 1};
};

// The result is a player slot: 0 for player 1, 1 for player 2, and -1 when neither can be chosen.
TEST_F(ActorTargetingTest, ChoiceKeepsItsPlayerUntilTheOtherIsClearlyNearer) {
    EXPECT_EQ(choose(), 0);
    struct Step {
        float second_distance;
        int want;
    };
    // Player 1 stays at 10 and each step builds on the choice before it. 8.5 is nearer but not by
    // enough, and 7.9 switches. Player 2 is then kept at 12 although player 1 is nearer, and loses
    // the actor only at 14. In another order the same distances would give other answers.
    for (const Step s : {Step{8.5f, 0}, Step{7.9f, 1}, Step{9.0f, 1}, Step{12.0f, 1}, Step{14.0f, 0}}) {
        positions_[1][0] = s.second_distance;
        EXPECT_EQ(choose(), s.want) << s.second_distance;
    }
}

TEST_F(ActorTargetingTest, TiesUnavailablePlayersAndReusedActors) {
    positions_[1][0] = 10.0f;
    EXPECT_EQ(choose(), 0) << "a tie goes to player 1";
    // Without this the next answer could come from the remembered player 1 and not from player 2
    // being unavailable.
    clear_actor_choices();
    available_[1] = 0;
    positions_[1][0] = 1.0f;
    EXPECT_EQ(choose(), 0) << "player 2 unavailable";
    available_[0] = 0;
    available_[1] = 1;
    EXPECT_EQ(choose(), 1);
    available_[1] = 0;
    EXPECT_EQ(choose(), -1);
    // A re-used actor address (another first word) starts afresh.
    available_[0] = available_[1] = 1;
    positions_[1][0] = 9.5f;
    // 9.5 against 10 is too small a lead to take an actor away from player 1, as 8.5 was in the
    // test above, so player 1 is no longer remembered here.
    EXPECT_EQ(choose(), 1);
    g().put_u32(kActor, 0xB0B);
    positions_[1][0] = 10.0f;
    // At equal distance a remembered player 2 would be kept. The tie going to player 1 shows that
    // the old choice was dropped along with the old first word.
    EXPECT_EQ(choose(), 0);
}

TEST_F(ActorTargetingTest, RangedActorsKeepTheirPlayerWithinRange) {
    g().put_u16(kActor + 0x72, 3072);
    EXPECT_EQ(choose(), 0);
    // Far nearer than player 1 at 10, which would be enough to switch an actor without a range.
    positions_[1][0] = 0.5f;
    EXPECT_EQ(choose(), 0) << "player 1 within the default 5000 units";
    positions_[0][0] = 6000.0f;
    // 6000 is past the default range of 5000, so player 1 loses the actor.
    EXPECT_EQ(choose(), 1);
    g().put_u16(kActor + 0x7C, 100);
    positions_[0][0] = 50.0f;
    positions_[1][0] = 1.0f;
    // Player 2 is now the remembered one and within range, and so keeps the actor.
    EXPECT_EQ(choose(), 1);
}

TEST_F(ActorTargetingTest, MapSetupOnAnyThreadDropsEveryThreadsChoices) {
    positions_[1][0] = 5.0f;
    EXPECT_EQ(choose(), 1);
    ASSERT_TRUE(actor_choice(kActor).has_value());
    // The bump happens on a thread that made no choice itself, so clearing only that thread's
    // memory would leave the choice made here in place. The join makes sure it has happened before
    // the check.
    std::thread other([] { bump_map_generation(); });
    other.join();
    EXPECT_FALSE(actor_choice(kActor).has_value());
}

TEST_F(ActorTargetingTest, PerPlayerUpdateAnswersTheIndexQueryAndRestoresCachedData) {
    positions_[1][0] = 5.0f;
    // Stands for data the game has cached. The refresh below overwrites it with 0xD00D, so finding
    // 0xCAFE again proves that the update puts it back.
    g().put_u32(0x80136F50, 0xCAFE);
    std::vector<uint32_t> seen;
    const auto ask = [&](uint8_t* rdram, GuestCpuContext* ctx) {
        // The query works on a copy of the registers, so its result doesn't overwrite register 2
        // of the routine that asks.
        GuestCpuContext query = *ctx;
        // Looked up at the moment of the call, so the override installed further down is the one
        // that answers.
        recomp::find_function(0x800F54E4)(rdram, &query);
        seen.push_back(static_cast<uint32_t>(query.gpr[2]));
    };
    stand_ins({{0x8010D1E8, [&](uint8_t* rdram, GuestCpuContext* ctx) {
                    ask(rdram, ctx);
                    g().put_u32(0x80136F50, 0xD00D);
                }}});
    // Has to follow stand_ins, whose saved list already contains the refresh routine.
    routines_with_overlay(ask);
    recomp::override_function(0x800F54E4, target_player_index_hook);
    // The overlay at 0x1F9D080, loaded at 0x80900000, is hooked at +0x64.
    recomp::override_function(0x80900064, translated(0x80800064));
    register_overlay_hooks(0x1F9D080, 0x80900000, 0x100);
    // Fetched after the registration, which replaces the plain entry at this address with the
    // hook.
    GuestFunction* hook = recomp::find_function(0x80900064);
    set(4, kActor);
    hook(rdram(), &ctx_);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 1})) << "the refresh and the entry both see player 2";
    EXPECT_EQ(g().u32(0x80136F50), 0xCAFEu);
    // The slot is back at -1, meaning no per-player update is running; otherwise later queries
    // would still be answered with player 2.
    EXPECT_EQ(velto_hooks::hook_state().actor_player_slot, -1);
    GuestCpuContext query = ctx_;
    recomp::find_function(0x800F54E4)(rdram(), &query);
    EXPECT_EQ(static_cast<uint32_t>(query.gpr[2]), 0x77u) << "outside an update the game answers";

    // An actor of another kind runs the entry unchanged: the game answers the query.
    seen.clear();
    g().put_u32(kDescriptor, 0x01A20131);
    hook(rdram(), &ctx_);
    // A single answer: the entry ran once, and the refresh, which would have asked as well, didn't
    // run.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x77}));
}

TEST_F(ActorTargetingTest, NearestTargetMovesToTheSecondPlayer) {
    constexpr uint32_t kTarget = 0x80272000;
    put_floats(kActor + 4, {0, 0, 0});
    put_floats(kTarget, {30, 0, 0});
    positions_[1][0] = 5.0f;
    float seen[3] = {};
    uint64_t sp_seen = 0;
    stand_ins({{0x8010038C, [&](uint8_t*, GuestCpuContext* ctx) {
                    const uint32_t at = static_cast<uint32_t>(ctx->gpr[5]);
                    seen[0] = g().f32(at);
                    sp_seen = ctx->gpr[29];
                }}});
    set(4, kActor);
    set(5, kTarget);
    nearest_target_hook(rdram(), &ctx_);
    // Player 2 at 5 is nearer to the actor than the given target at 30, so the routine is handed
    // player 2's position.
    EXPECT_FLOAT_EQ(seen[0], 5.0f);
    EXPECT_EQ(sp_seen, ctx_.gpr[29] - 128);
    // The position lies on the guest stack, 32 bytes below the old top. That is inside the 128
    // bytes the hook reserves for the call, so the called routine's own frame can't overwrite it.
    EXPECT_EQ(reg(5), velto_test::kStackTop - 32);
    EXPECT_EQ(reg(29), velto_test::kStackTop);
    // The given target nearer: unchanged.
    put_floats(kTarget, {2, 0, 0});
    set(5, kTarget);
    // Register 5 still pointed into the stack after the first call, which is why the target is set
    // again.
    nearest_target_hook(rdram(), &ctx_);
    EXPECT_FLOAT_EQ(seen[0], 2.0f);
}

TEST_F(ActorTargetingTest, OverlayHooksNeedRoomForTheirEntry) {
    routines_with_overlay([](uint8_t*, GuestCpuContext*) {});
    GuestFunction* entry = translated(0x80800064);
    recomp::override_function(0x80900064, entry);
    // The entry at +0x64 is one 4-byte instruction long at least. A size of 0x64 ends just before
    // it, so nothing is hooked; 0x68 is the smallest size that contains it.
    register_overlay_hooks(0x1F9D080, 0x80900000, 0x64);
    EXPECT_EQ(recomp::find_function(0x80900064), entry);
    register_overlay_hooks(0x1F9D080, 0x80900000, 0x68);
    EXPECT_NE(recomp::find_function(0x80900064), entry);
    recomp::override_function(0x80910064, entry);
    // This overlay has no hooks, so its entry stays as it is however large the overlay is.
    register_overlay_hooks(0x1234560, 0x80910000, 0x1000);
    EXPECT_EQ(recomp::find_function(0x80910064), entry);
}

TEST_F(ActorTargetingTest, SmallOverlayStateIsKeptPerPlayer) {
    // The overlay at 0x2160040 keeps two words at its load address + 0x1D0; its entry bumps them.
    constexpr uint32_t kLoaded = 0x80320000;
    constexpr uint32_t kState = kLoaded + 0x1D0;
    g().put_u32(kState, 5);
    g().put_u32(0x800459C8, 0x0F);
    // The two words grow by different amounts, 1 and 10, so a mix-up between them would show.
    velto_test::Routine bump = [&](uint8_t*, GuestCpuContext*) {
        g().put_u32(kState, g().u32(kState) + 1);
        g().put_u32(kState + 4, g().u32(kState + 4) + 10);
    };
    stand_ins({{0x8001211C, [&](uint8_t*, GuestCpuContext* ctx) { ctx->gpr[2] = g().u32(0x800459C8); }}});
    std::vector<std::pair<uint32_t, velto_test::Routine>> list = base_routines_;
    routines(list, {{0x2160040, {{0x80800000, bump}}}});
    register_overlay_hooks(0x2160040, kLoaded, 0x400);
    GuestFunction* entry = translated(0x80800000);
    // Player 2 goes twice in a row and then player 1 once, so each copy has to survive from one
    // call to the next and stay apart from the other.
    for (const int slot : {1, 1, 0}) {
        velto_hooks::hook_state().actor_player_slot = slot;
        run_overlay_update_per_player(rdram(), &ctx_, entry);
    }
    velto_hooks::hook_state().actor_player_slot = -1;
    EXPECT_EQ(g().u32(kState), 5u) << "the game's own copy is put back";
    EXPECT_EQ(g().u32(kState + 4), 0u);
    run_overlay_update_per_player(rdram(), &ctx_, entry);
    EXPECT_EQ(g().u32(kState), 6u) << "outside a per-player update the entry runs on the game's copy";
    // Player 2's copy was seeded with NOT 0x0F and bumped twice; player 1's once.
    velto_hooks::hook_state().actor_player_slot = 1;
    uint32_t second = 0;
    // The new entry only reads the word, which shows what player 2's copy holds while it is
    // swapped in. The entry is looked up again below because the section now holds this routine.
    routines(list,
             {{0x2160040, {{0x80800000, [&](uint8_t*, GuestCpuContext*) { second = g().u32(kState); }}}}});
    run_overlay_update_per_player(rdram(), &ctx_, translated(0x80800000));
    velto_hooks::hook_state().actor_player_slot = -1;
    // NOT 0x0F is 0xFFFFFFF0, and two bumps make it 0xFFFFFFF2.
    EXPECT_EQ(second, ~0x0Fu + 2);
}

} // namespace
