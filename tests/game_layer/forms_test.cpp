// Per-player forms: player 2's block swapped in and out around the game's calls, its records after a
// transformation, the dragon flag per player and the character menu's selections.
#include "coop_fixture.h"
#include "game/coop/forms.h"
#include "game/hooks/hook_state.h"

namespace {

using velto_test::CoopTest;
using namespace velto_forms;

class FormsTest : public CoopTest {
protected:
    void SetUp() override {
        CoopTest::SetUp();
        ASSERT_TRUE(pair());
        set_forms_active(true);
        for (uint32_t i = 0; i < kFormBlockWords; ++i) {
            g().put_u32(kFormBlock + 4 * i, 0x1000 + i);
        }
    }
    std::vector<uint32_t> block() {
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < kFormBlockWords; ++i) {
            words.push_back(g().u32(kFormBlock + 4 * i));
        }
        return words;
    }
    // The player picks a row in the character menu: opened with the modifier and D-pad down, taken with A.
    static void choose(int player, int row) {
        using namespace velto_dev_cheats;
        CharacterMenuState& menu = character_menu_state();
        const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        menu.update_player(player, true, whole, character_forms[row].transformation,
                           character_forms[row].dragon);
        const uint16_t open = direction_button_mask(Direction::down);
        menu.handle_input(player, true, true, open, 0.0f, 0.0f, 0.0, open);
        menu.handle_input(player, true, false, 0x8000, 0.0f, 0.0f, 0.1, open);
    }
};

TEST_F(FormsTest, SecondPlayersTransformationLeavesTheGlobalBlockIntact) {
    const std::vector<uint32_t> before = block();
    routines({{0x80098E64,
               [this](uint8_t* rdram, GuestCpuContext* ctx) {
                   g().put_u32(kFormBlock, 0xAAAA);
                   g().put_u8(kCurrentForm, 7);
                   GuestCpuContext pick = *ctx;
                   pick.gpr[4] = 7;
                   form_result_hook(rdram, &pick);
               }},
              {0x8009E9D8, [](uint8_t*, GuestCpuContext*) {}}});
    set(4, kPlayer2);
    transition_hook(rdram(), &ctx_);
    EXPECT_EQ(block(), before);
    EXPECT_TRUE(record(1).block_valid);
    EXPECT_EQ(record(1).form, 7);
    EXPECT_EQ(record(1).block[0], 0xAAAAu);
    EXPECT_FALSE(velto_coop::pairing_live(rdram())) << "the replaced object is forgotten";

    // The form query for player 2 sees its block, and the global block is back afterwards.
    ASSERT_TRUE(pair());
    uint32_t seen = 0;
    uint8_t form_seen = 0;
    routines({{0x80084FB0, [&](uint8_t*, GuestCpuContext*) {
                   seen = g().u32(kFormBlock);
                   form_seen = g().u8(kCurrentForm);
               }}});
    set(4, kPlayer2);
    form_query_hook(rdram(), &ctx_);
    EXPECT_EQ(seen, 0xAAAAu);
    EXPECT_EQ(form_seen, 7);
    EXPECT_EQ(block(), before);
    set(4, kPlayer1);
    form_query_hook(rdram(), &ctx_);
    EXPECT_EQ(seen, before[0]);
}

TEST_F(FormsTest, SecondPlayerAllocatedWithoutARecordReadsFormOne) {
    velto_coop::begin_map(kMap, true);
    velto_coop::open_creation_window();
    velto_coop::record_created_player(rdram(), 0);
    velto_coop::open_creation_window();
    ASSERT_EQ(velto_coop::creating_player_index(), 1);
    g().put_u8(kCurrentForm, 4);
    int form_seen = -1;
    int current_seen = -2;
    routines({{0x800F43A8,
               [&](uint8_t*, GuestCpuContext* ctx) {
                   form_seen = g().u8(kCurrentForm);
                   current_seen = velto_hooks::hook_state().current_player;
                   ctx->gpr[2] = recomp::sign_extend32(kPlayer2);
               }},
              {0x8009EA2C, velto_test::answers(1)}});
    set(4, 1);
    allocation_hook(rdram(), &ctx_);
    EXPECT_EQ(form_seen, 1);
    EXPECT_EQ(current_seen, 1);
    EXPECT_EQ(g().u8(kCurrentForm), 4);
    EXPECT_TRUE(record(1).dragon_valid);
    EXPECT_TRUE(record(1).dragon);
    EXPECT_EQ(velto_hooks::hook_state().current_player, -1);
}

TEST_F(FormsTest, DragonFlagIsKeptPerPlayer) {
    routines({{0x8009EA2C, velto_test::answers(0)}, {0x8009EAAC, [](uint8_t*, GuestCpuContext*) {}}});
    velto_hooks::HookState& hooks = velto_hooks::hook_state();
    hooks.current_player = 1;
    set(4, 1);
    dragon_set_hook(rdram(), &ctx_);
    hooks.current_player = 0;
    dragon_get_hook(rdram(), &ctx_);
    EXPECT_EQ(reg(2), 0u) << "player 1 has no value yet: the game answers";
    hooks.current_player = 1;
    dragon_get_hook(rdram(), &ctx_);
    EXPECT_EQ(reg(2), 1u);
    hooks.current_player = -1;
}

// The game's routines a form switch calls, each call noted with its a1.
class FormSwitchTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        velto_test::set_dev_mode(true, true, true);
        const auto record_call = [this](uint32_t address) {
            return std::pair{address, velto_test::Routine([this, address](uint8_t*, GuestCpuContext* ctx) {
                                 calls.emplace_back(address, static_cast<uint32_t>(ctx->gpr[5]));
                             })};
        };
        routines({record_call(0x8009E5C8),
                  record_call(0x800A3410),
                  record_call(0x8009359C),
                  record_call(0x80092B80),
                  record_call(0x80092778),
                  record_call(0x80084668),
                  record_call(0x8008CB3C),
                  // The form's own movement state: 0x40 plus the form the game is asked about.
                  {0x80084750, [](uint8_t*, GuestCpuContext* ctx) { ctx->gpr[2] = 0x40 + ctx->gpr[5]; }},
                  {0x800A8380, velto_test::answers(9)}});
    }
    std::vector<std::pair<uint32_t, uint32_t>> calls;
};

TEST_F(FormSwitchTest, AChosenRowSwitchesPlayerOneInItsNextUpdate) {
    struct Case {
        int row;
        uint32_t form_passed;
        uint32_t final_state;
    };
    // The form change state, the form (the blaster's passes 1), the model, then the form's own state (the
    // blaster's is first person).
    const Case cases[] = {{2, 10, 0x4A}, {10, 1, 200}, {4, 11, 0x4B}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        calls.clear();
        velto_dev_cheats::character_menu_state().reset(false);
        choose(0, c.row);
        update_player(rdram(), &ctx_, kPlayer1);
        const std::vector<uint32_t> expected = {0x8009E5C8, 0x800A3410, 0x8009359C, 0x80092B80,
                                                0x80092778, 0x80084668, 0x8008CB3C, 0x8009E5C8};
        std::vector<uint32_t> called;
        for (const auto& call : calls) {
            called.push_back(call.first);
        }
        ASSERT_EQ(called, expected);
        EXPECT_EQ(calls[0].second, 116u);
        EXPECT_EQ(calls[1].second, c.form_passed);
        EXPECT_EQ(calls[2].second, 0u);
        EXPECT_EQ(calls.back().second, c.final_state);
        EXPECT_EQ(record(0).dragon, velto_dev_cheats::character_forms[c.row].dragon);
    }
}

TEST_F(FormSwitchTest, AChoiceOnAMapWithoutFormsIsDropped) {
    g().put_u16(0x80132DC2, 344); // the game-select map
    choose(0, 2);
    update_player(rdram(), &ctx_, kPlayer1);
    EXPECT_FALSE(velto_dev_cheats::character_menu_state().snapshot()[0].available);
    g().put_u16(0x80132DC2, kMap);
    update_player(rdram(), &ctx_, kPlayer1);
    EXPECT_TRUE(calls.empty()) << "dropped, not kept for a map with forms";
}

TEST_F(FormSwitchTest, MenuSelectionTransformsTheSecondPlayer) {
    choose(1, 10);
    update_player(rdram(), &ctx_, kPlayer2);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), std::pair(0x8009E5C8u, 116u));
    EXPECT_EQ(calls[1], std::pair(0x800A3410u, 1u)) << "form 9 passes 1";
    EXPECT_EQ(calls.back(), std::pair(0x8009E5C8u, 200u)) << "and ends in movement state 200";
    EXPECT_FALSE(record(1).dragon);

    // A selection taken while the transition byte is set is dropped, not kept for later.
    calls.clear();
    g().put_u8(0x80127642, 1);
    choose(1, 6);
    update_player(rdram(), &ctx_, kPlayer2);
    g().put_u8(0x80127642, 0);
    update_player(rdram(), &ctx_, kPlayer2);
    EXPECT_TRUE(calls.empty());

    // The dragon row sets the flag; the game's state for the form is asked with the form.
    choose(1, 1);
    update_player(rdram(), &ctx_, kPlayer2);
    EXPECT_TRUE(record(1).dragon);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::pair(0x8009E5C8u, 0x41u));
}

TEST_F(FormsTest, DragonQueryWithoutTheGamesRoutineAnswersNo) {
    // A dragon query that sets nothing (a hook whose game routine is missing): the record takes 0, not
    // whatever the caller's v0 held.
    routines({{0x8009EA2C, [](uint8_t*, GuestCpuContext*) {}}});
    set(2, 0x1234);
    set(4, 0);
    allocation_hook(rdram(), &ctx_);
    EXPECT_TRUE(record(0).dragon_valid);
    EXPECT_FALSE(record(0).dragon);
}

} // namespace
