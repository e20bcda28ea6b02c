// Developer mode's share of a controller read: the step every read runs once developer mode is
// unlocked (the modifier and D-pad queries, the character menu and the shortcut triggers), against
// the read of the console controller state it follows, measured in alternating rounds. Single-player
// mode, two virtual controllers, the default bindings. The figure must stay at or below 0.25.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "best_of_rounds.h"
#include "game/dev_mode/cheat_settings.h"
#include "game/dev_mode/game_hooks.h"
#include "input/input.h"
#include "support/virtual_controller.h"

namespace {

constexpr int kCalls = 20000;
constexpr int kRounds = 15;

} // namespace

int main() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    recompinput::load_controls("");
    for (uint16_t product : {1, 2}) {
        const SDL_VirtualJoystickDesc desc =
            velto_test::virtual_game_controller(0x1234, product, "Bench pad");
        SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&desc));
    }
    recompinput::poll_events();
    recompinput::poll_input();
    velto_dev_cheats::Settings settings;
    settings.cheats[0].enabled = true;
    settings.cheats[1].enabled = true;
    velto_dev_cheats::set_settings(settings);
    velto_dev_cheats::set_unlocked(true);

    uint32_t sink = 0;
    const auto [read, step] = bench::best_pair(
        kRounds,
        [&] {
            for (int i = 0; i < kCalls; i++) {
                uint16_t buttons = 0;
                float x = 0, y = 0;
                recompinput::get_n64_input(0, &buttons, &x, &y, false);
                sink += buttons;
            }
        },
        [&] {
            for (int i = 0; i < kCalls; i++) {
                uint16_t buttons = 0;
                float x = 0, y = 0;
                velto_dev_game::controller_read_step(0, &buttons, &x, &y);
                sink += buttons;
            }
        });
    const double share = step / read;
    std::printf("controller read (get_n64_input): %.1f ns\n", read / kCalls * 1e9);
    std::printf("developer mode's step:           %.1f ns\n", step / kCalls * 1e9);
    std::printf("share: %.3f (limit 0.25)%s\n", share, sink == 12345 ? " " : "");
    SDL_Quit();
    return share <= 0.25 ? 0 : 1;
}
