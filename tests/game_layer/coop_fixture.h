// Two players on a test map: the game's player table, two player objects with identity words, and a
// stand-in for Developer mode whose answers the tests set.
#pragma once

#include <optional>

#include "game/coop/dev_mode_calls.h"
#include "game/coop/forms.h"
#include "game/coop/pairing.h"
#include "game_layer_fixture.h"

namespace velto_test {

struct DevModeStandIn {
    bool unlocked = true;
    bool two_players = true;
    bool character_menu = false;
    std::optional<velto_coop::Transformation> selection;
    int menu_resets = 0;
    int player_resets = 0;
    int cheats_applied = 0;
    int teleport_answer = 0;
    velto_coop::TeleportTarget teleport_target;
    velto_coop::TeleportReport last_report;
};

inline DevModeStandIn& dev_mode() {
    static DevModeStandIn stand_in;
    return stand_in;
}

inline const velto_coop::DevModeCalls& dev_mode_calls() {
    static const velto_coop::DevModeCalls calls = [] {
        velto_coop::DevModeCalls c;
        c.is_unlocked = [] { return dev_mode().unlocked; };
        c.two_players_enabled = [] { return dev_mode().unlocked && dev_mode().two_players; };
        c.character_menu_enabled = [] { return dev_mode().character_menu; };
        c.reset_player = [](int) { ++dev_mode().player_resets; };
        c.menu_reset = [](int) { ++dev_mode().menu_resets; };
        c.menu_take_selection = [](int) {
            auto taken = dev_mode().selection;
            dev_mode().selection.reset();
            return taken;
        };
        c.apply_player_cheats = [](uint8_t*, GuestCpuContext*, uint32_t, bool, bool) {
            ++dev_mode().cheats_applied;
        };
        c.exchange_teleport_state = [](const velto_coop::TeleportReport& report, double,
                                       velto_coop::TeleportTarget& target) {
            dev_mode().last_report = report;
            target = dev_mode().teleport_target;
            return dev_mode().teleport_answer;
        };
        return c;
    }();
    return calls;
}

class CoopTest : public GameLayerTest {
protected:
    static constexpr uint32_t kPlayer1 = 0x80260000;
    static constexpr uint32_t kPlayer2 = 0x80261000;
    static constexpr uint16_t kMap = 100;

    void SetUp() override {
        GameLayerTest::SetUp();
        dev_mode() = DevModeStandIn{};
        velto_coop::set_dev_mode_calls(&dev_mode_calls());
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
        velto_coop::set_dev_mode_calls(nullptr);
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
