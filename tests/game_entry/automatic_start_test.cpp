// When the game starts without the player, for every state of the menus: a start that comes checks the
// stored image every time and starts only with a valid one; after a failed start of the menus only
// VELTO_AUTO_START starts the game, where the menus left out start it after their half second.
#include "game/entry/automatic_start.h"

#include <gtest/gtest.h>

namespace velto_entry {
namespace {

TEST(AutomaticStart, StartsOnlyWhenAskedAndOnlyWithAValidStoredImage) {
    struct Case {
        const char* name;
        MenusState menus;
        AutomaticStartSwitches switches;
        bool image_valid;
        uint32_t start_frame; // 0: never
        int image_checks;
    };
    const Case cases[] = {
        {"menus running, no automatic start", MenusState::Running, {}, true, 0, 0},
        {"menus running, automatic start", MenusState::Running, {true, false}, true, 30, 1},
        {"menus running, automatic start, image not valid", MenusState::Running, {true, false}, false, 0, 1},
        {"menus left out", MenusState::LeftOut, {}, true, 30, 1},
        {"menus left out, image not valid", MenusState::LeftOut, {}, false, 0, 1},
        {"menus failed, no automatic start", MenusState::Failed, {}, true, 0, 0},
        {"menus failed, automatic start", MenusState::Failed, {true, false}, true, 30, 1},
        {"menus failed, automatic start, image not valid", MenusState::Failed, {true, false}, false, 0, 1},
        {"music smoke", MenusState::Failed, {false, true}, true, 180, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int checks = 0;
        AutomaticStart start(c.menus, c.switches, [&] {
            checks++;
            return c.image_valid;
        });
        uint32_t started_at = 0;
        int starts = 0;
        for (uint32_t frame = 1; frame <= 400; frame++) {
            if (start.frame()) {
                starts++;
                started_at = frame;
            }
        }
        EXPECT_EQ(started_at, c.start_frame);
        EXPECT_LE(starts, 1);
        EXPECT_EQ(checks, c.image_checks) << "the stored image is checked once, at the start";
        EXPECT_EQ(start.done(), c.image_checks == 1);
    }
}

} // namespace
} // namespace velto_entry
