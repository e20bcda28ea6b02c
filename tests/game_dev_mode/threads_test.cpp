// Developer mode's three threads at once, for ThreadSanitizer: the input thread feeds controller reads
// (menus opening and moving, shortcuts armed), the game thread runs the player hooks' developer steps and
// resets at map setups, and the menus' thread changes settings, unlocks and locks, asks for teleports
// and reads what the game publishes. Nothing is checked but that they meet only through their locks
// and atomics, and that the game sees a consistent state at the end.
#include <atomic>
#include <thread>

#include "game/dev_mode/game_calls.h"
#include "game/dev_mode/game_hooks.h"
#include "game_dev_mode/dev_fixture.h"

namespace velto_dev_test {
namespace {

class DevThreads : public GameMemory {};

TEST_F(DevThreads, InputGameAndMenusMeetOnlyThroughTheirLocks) {
    constexpr int kRounds = 3000;
    // Player 1's position record and facing, so the teleport step publishes them.
    store(kPlayer1 + 0xE4, kPlayer1 + 0x900);
    store(kPlayer1 + 0xF8, kPlayer1 + 0x910);
    set_map(10);
    velto_dev_cheats::set_unlocked(true);
    std::atomic<bool> stop{false};

    std::thread input([&] {
        constexpr uint16_t kPresses[] = {0x0800, 0, 0x0100, 0, 0x0400, 0x0400, 0, 0x8000, 0, 0x4000, 0};
        for (int i = 0; !stop.load(); i++) {
            const uint16_t buttons = kPresses[i % std::size(kPresses)];
            velto_dev_game::controller_step(0, buttons, 0.0f, i % 7 == 0 ? 1.0f : 0.0f, i % 3 != 2, i * 0.01);
            velto_dev_game::controller_step(1, buttons, 0.0f, 0.0f, true, i * 0.01);
        }
    });
    std::thread menus([&] {
        for (int i = 0; !stop.load(); i++) {
            velto_dev_cheats::Settings settings = velto_dev_cheats::get_settings();
            settings.cheats[i % 2].enabled = !settings.cheats[i % 2].enabled;
            settings.two_players = i % 5 == 0;
            velto_dev_cheats::set_settings(settings);
            if (i % 11 == 0) {
                velto_dev_cheats::set_unlocked(i % 22 != 0);
            }
            velto_warps::WarpPosition target;
            target.map = static_cast<int16_t>(i % 2 == 0 ? 10 : 20);
            target.x = static_cast<float>(i);
            velto_warps::request_teleport(target);
            (void)velto_warps::current_position();
            (void)velto_warps::teleport_pending();
            (void)velto_dev_cheats::character_menu_state().snapshot();
            velto_dev_cheats::character_menu_state().request_open(i % 2);
        }
    });
    // The game thread's part of the player hooks: the character menu learns each player's view, the
    // cheats act, player 1's position is published; map setups and resets clear what the players held.
    velto_dev_cheats::CharacterMenuState& menu = velto_dev_cheats::character_menu_state();
    constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < kRounds; i++) {
        const bool busy = i % 40 < 3;
        set_busy(busy ? 1 : 0);
        for (const uint32_t player : {kPlayer1, kPlayer2}) {
            menu.update_player(player == kPlayer1 ? 0 : 1, !busy, kWhole, form(player), false);
            velto_dev_cheats::apply_player_cheats(rdram, ctx, player, velto_dev_game::in_gameplay(rdram),
                                                  velto_warps::teleport_pending() || busy);
        }
        velto_dev_game::teleport_step(rdram, ctx, kPlayer1);
        if (i % 100 == 99) {
            velto_dev_cheats::reset_all_players();
            menu.reset(true);
        }
        if (i % 250 == 249) {
            velto_dev_cheats::reset_all_players();
            menu.reset(false);
        }
        take_calls();
    }
    stop.store(true);
    input.join();
    menus.join();
    // Once the others are done, the game's view is whole: the published position is player 1's.
    velto_warps::reset_teleport_state();
    velto_dev_game::teleport_step(rdram, ctx, kPlayer1);
    ASSERT_TRUE(velto_warps::current_position().has_value());
    EXPECT_EQ(velto_warps::current_position()->map, 10);
}

} // namespace
} // namespace velto_dev_test
