// Two-player pairing: capture and confirmation, the queries, slots following replaced objects, the
// controller ports and their neutral gate, and the current player.
#include "coop_fixture.h"
#include "game/hooks/hook_state.h"

namespace {

using velto_test::CoopTest;
using velto_test::set_dev_mode;
using namespace velto_coop;

// The confirmed case runs first, so each rejected case after it must also end with both slots at
// zero, not with the earlier pair still in place.
TEST_F(CoopTest, PairingIsCapturedInCreationOrderOnly) {
    struct Case {
        const char* what;
        uint32_t first, second;
        // Slot indices in the order the two objects are created. The second case uses the same
        // addresses as the first and fails on {1, 0} alone.
        std::initializer_list<uint32_t> order;
        bool confirmed;
    };
    const Case cases[] = {
        {"in order", kPlayer1, kPlayer2, {0, 1}, true},
        {"slot 1 created first", kPlayer1, kPlayer2, {1, 0}, false},
        {"both the same object", kPlayer1, kPlayer1, {0, 1}, false},
        {"an address outside RAM", kPlayer1, 0x80800000, {0, 1}, false},
        {"a misaligned address", kPlayer1, kPlayer2 + 2, {0, 1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pair(c.first, c.second, c.order), c.confirmed) << c.what;
        EXPECT_EQ(pairing_live(rdram()), c.confirmed) << c.what;
        EXPECT_EQ(two_players_active(rdram()), c.confirmed) << c.what;
        // A rejected pair leaves nothing half captured: slot 0 reads 0 too, although kPlayer1 is a
        // valid address in every case.
        if (!c.confirmed) {
            EXPECT_EQ(state().slot_address[0], 0u) << c.what;
            EXPECT_EQ(state().slot_address[1], 0u) << c.what;
        }
    }
}

TEST_F(CoopTest, QueriesAnswerNothingInScene27OrOnAnotherMap) {
    ASSERT_TRUE(pair());
    EXPECT_EQ(player_index_of(rdram(), kPlayer2), 1);
    EXPECT_TRUE(is_second_player(rdram(), kPlayer2));
    EXPECT_TRUE(is_second_player_identity(rdram(), 0x22));
    // Here the pairing outlives the switch: pairing_live stays true while two_players_active and
    // the identity query turn false.
    set_dev_mode(true, false);
    EXPECT_TRUE(pairing_live(rdram()));
    EXPECT_FALSE(two_players_active(rdram()));
    EXPECT_FALSE(is_second_player_identity(rdram(), 0x22));
    set_dev_mode(true, true);
    // The first entry writes the byte 27 for the scene, the second the halfword 101 for the map.
    // Either one alone must silence every query, for player 1 as well as player 2.
    for (const auto& [address, value] : {std::pair{0x8012762Cu, 27}, {0x80132DC2u, 101}}) {
        const uint16_t kept = g().u16(address);
        address == 0x8012762Cu ? (void)g().put_u8(address, static_cast<uint8_t>(value))
                               : (void)g().put_u16(address, static_cast<uint16_t>(value));
        EXPECT_FALSE(pairing_live(rdram()));
        EXPECT_FALSE(two_players_active(rdram()));
        EXPECT_EQ(player_index_of(rdram(), kPlayer1), -1);
        EXPECT_EQ(player_index_of(rdram(), kPlayer2), -1);
        EXPECT_FALSE(is_second_player_identity(rdram(), 0x22));
        // Each condition is lifted before the next is tried, or the second round would pass on the
        // first one's account. The scene byte goes back to 0 because kept holds the whole halfword
        // read at that address.
        address == 0x8012762Cu ? (void)g().put_u8(address, 0) : (void)g().put_u16(address, kept);
    }
}

TEST_F(CoopTest, SlotFollowsAReplacementWithTheSameIdentity) {
    ASSERT_TRUE(pair());
    constexpr uint32_t kNew = 0x80262000;
    // The word at +0x184 is the identity. 0x22 is player 2's, so slot 1 moves to kNew and the old
    // address answers -1 instead of both answering 1.
    g().put_u32(kNew + 0x184, 0x22);
    table(kPlayer1, kNew);
    EXPECT_EQ(player_index_of(rdram(), kNew), 1);
    EXPECT_EQ(player_index_of(rdram(), kPlayer2), -1);
    // Another identity is not followed.
    constexpr uint32_t kStranger = 0x80263000;
    // 0x33 does not match the slot's 0x22, so the newcomer gets no index and the whole pairing
    // ends, even though player 1 is still in the table.
    g().put_u32(kStranger + 0x184, 0x33);
    table(kPlayer1, kStranger);
    EXPECT_EQ(player_index_of(rdram(), kStranger), -1);
    EXPECT_FALSE(pairing_live(rdram()));
}

TEST_F(CoopTest, ForgettingAPlayerEndsThePairingAndVoidsThePorts) {
    ASSERT_TRUE(pair());
    assign_controller(rdram(), kPlayer1, 0);
    assign_controller(rdram(), kPlayer2, 1);
    EXPECT_NE(state().port_assignment[1].load(), 0u);
    // Only player 2 is forgotten, yet player 1's binding on port 0 must go as well. A port word of
    // 0 means unbound.
    forget_player_object(rdram(), kPlayer2);
    EXPECT_FALSE(pairing_live(rdram()));
    for (const auto& port : state().port_assignment) {
        EXPECT_EQ(port.load(), 0u);
    }
}

TEST_F(CoopTest, PortsBindAndWaitForANeutralPose) {
    ASSERT_TRUE(pair());
    assign_controller(rdram(), kPlayer1, 0);
    // Ports 0 and 2 are used so that port 1 stays free for the unbound row below.
    assign_controller(rdram(), kPlayer2, 2);
    struct Poll {
        const char* what;
        uint32_t port;
        bool shortcut;
        uint16_t buttons;
        float x, y;
        int want;
    };
    // The rows share state and must run in this order. Port 2 answers -1 until its first neutral
    // poll and 1 from then on, even with A held and the stick at full. Neutral has some slack:
    // button bits 0x0010 and a stick at 0.2 pass, while 0.3 does not. Port 0 still needs a neutral
    // poll of its own.
    const Poll polls[] = {
        {"A held at binding", 2, false, 0x8000, 0, 0, -1},
        {"stick pushed", 2, false, 0, 0.3f, 0, -1},
        {"shortcut held", 2, true, 0, 0, 0, -1},
        {"neutral", 2, false, 0x0010, 0.2f, -0.2f, 1},
        {"held again after neutral", 2, false, 0x8000, 1, 1, 1},
        {"port 0 neutral at once", 0, false, 0, 0, 0, 0},
        {"unbound port", 1, false, 0, 0, 0, -1},
        {"port above 3", 4, false, 0, 0, 0, -1},
    };
    for (const Poll& p : polls) {
        EXPECT_EQ(controller_for_player(p.port, p.shortcut, p.buttons, p.x, p.y), p.want) << p.what;
    }
    // Player 1 reported on port 3 after it was bound to port 0: port 0 loses its binding.
    assign_controller(rdram(), kPlayer1, 3);
    // The pose is neutral, so the -1 comes from the lost binding and not from the gate. Port 3
    // passes the gate on its first poll for the same reason.
    EXPECT_EQ(controller_for_player(0, false, 0, 0, 0), -1);
    EXPECT_EQ(controller_for_player(3, false, 0, 0, 0), 0);
    // A new generation voids the bindings; the port must rest again once bound anew.
    reset();
    EXPECT_EQ(controller_for_player(3, false, 0, 0, 0), -1);
}

TEST_F(CoopTest, CurrentPlayerOfAnObject) {
    ASSERT_TRUE(pair());
    velto_forms::set_forms_active(true);
    struct Case {
        uint32_t object;
        bool inherit;
        int previous, want;
    };
    // 0x80264000 is neither player: it yields -1 by itself, but keeps the previous 1 when
    // inheriting. 0x80800000 lies outside RAM and yields -1 even then.
    for (const Case c :
         {Case{kPlayer1, false, -1, 0}, Case{kPlayer2, false, -1, 1}, Case{0x80264000, false, 1, -1},
          Case{0x80264000, true, 1, 1}, Case{0x80800000, true, 1, -1}}) {
        velto_hooks::HookState& hooks = velto_hooks::hook_state();
        hooks.current_player = c.previous;
        hooks.inherit_current = c.inherit;
        EXPECT_EQ(push_current_player(rdram(), c.object), c.previous);
        EXPECT_EQ(hooks.current_player, c.want) << std::hex << c.object;
        // The push returns the value it replaced, and the caller must hand that value back here to
        // restore it.
        pop_current_player(c.previous);
        EXPECT_EQ(hooks.current_player, c.previous);
    }
    velto_hooks::hook_state().inherit_current = false;
    // The loop left current_player at 1, so the -1 below shows that a push with the mode off
    // overwrites it, even for a real player.
    set_dev_mode(false, true);
    push_current_player(rdram(), kPlayer1);
    EXPECT_EQ(velto_hooks::hook_state().current_player, -1);
}

TEST_F(CoopTest, IdentityQueryAnswersForTheSecondPlayer) {
    ASSERT_TRUE(pair());
    // The game's routine is made to answer 0, so the 1 for 0x22 can only come from the hook.
    routines({{0x800F65D0, velto_test::answers(0)}});
    for (const auto& [id, want] : {std::pair{0x22u, 1u}, {0x11u, 0u}}) {
        set(4, id);
        identity_hook(rdram(), &ctx_);
        EXPECT_EQ(reg(2), want) << id;
    }
}

} // namespace
