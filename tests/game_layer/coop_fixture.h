// Two players on a test map: the game's player table, two player objects with identity words, and a
// Developer mode switched on as the tests ask.
#pragma once

#include <optional>

#include "game/coop/forms.h"
#include "game/coop/pairing.h"
#include "game/dev_mode/character_menu.h"
#include "game/dev_mode/cheat_actions.h"
#include "game/dev_mode/cheat_settings.h"
#include "game_layer_fixture.h"

namespace velto_test {

// Developer mode's switches as the Dev Mode tab sets them.
inline void set_dev_mode(bool unlocked, bool two_players, bool character_menu = false) {
    velto_dev_cheats::set_unlocked(unlocked);
    velto_dev_cheats::Settings settings;
    settings.two_players = two_players;
    settings.character_menu = character_menu;
    velto_dev_cheats::set_settings(settings);
}

class CoopTest : public GameLayerTest {
protected:
    static constexpr uint32_t kPlayer1 = 0x80260000;
    static constexpr uint32_t kPlayer2 = 0x80261000;
    static constexpr uint16_t kMap = 100;

    void SetUp() override {
        GameLayerTest::SetUp();
        set_dev_mode(true, true);
        velto_dev_cheats::reset_all_players();
        velto_dev_cheats::character_menu_state().reset(false);
        {
            const std::lock_guard lock(velto_coop::state_mutex());
            velto_coop::reset();
        }
        velto_forms::reset_records();
        velto_coop::map_flags().two_requested = false;
        velto_coop::map_flags().creating = false;
        velto_coop::bump_map_generation();
        g().put_u16(0x80132DC2, kMap);
        g().put_u16(0x80127632, 3);
        g().put_u32(kPlayer1 + 0x184, 0x11);
        g().put_u32(kPlayer2 + 0x184, 0x22);
    }
    void TearDown() override {
        set_dev_mode(false, false);
        GameLayerTest::TearDown();
    }

    void table(uint32_t first, uint32_t second) {
        g().put_u32(0x80135490, first);
        g().put_u32(0x80135494, second);
    }

    // A map setup that asked for two players, the game creating them in `order`, then confirmed.
    bool pair(uint32_t first = kPlayer1, uint32_t second = kPlayer2,
              std::initializer_list<uint32_t> order = {0, 1}) {
        velto_coop::begin_map(kMap, true);
        table(0, 0);
        for (uint32_t index : order) {
            velto_coop::open_creation_window();
            g().put_u32(0x80135490 + 4 * index, index == 0 ? first : second);
            velto_coop::record_created_player(rdram(), index);
        }
        return velto_coop::confirm_pairing(rdram());
    }
};

} // namespace velto_test
