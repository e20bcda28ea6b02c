// Developer mode's share of a controller read: what the program's controller callback adds to the read
// of the console controller state once developer mode is unlocked (R3, the D-pad and the Debug binding
// asked in the read's own reading of the devices, then the character menu and the shortcut triggers),
// against the plain read, measured in alternating rounds. Single-player mode, two virtual controllers,
// the default bindings. The figure must stay at or below 0.25.
//
// Figures (Release, load 37-67): 0.08-0.10 (about 110-220 ns on a read of 1.3-2.1 us). Before the read
// answered R3, the D-pad and the Debug binding itself, the step asked the controllers again: 0.29-0.32
// by the same measure, most of it ten SDL button queries (five buttons on each of two controllers).
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "best_of_rounds.h"
#include "game/dev_mode/cheat_settings.h"
#include "game/dev_mode/game_hooks.h"
#include "input/input.h"
#include "platform/clock.h"
#include "support/virtual_controller.h"

namespace {

constexpr int kChunk = 1000;
constexpr int kChunks = 20;
constexpr int kRounds = 15;

// The thread's own CPU time of `body`: a neighbour that takes the core away does not count.
template <typename F> double cpu_seconds_of(F&& body) {
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    body();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
}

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
    const auto plain_reads = [&] {
        for (int i = 0; i < kChunk; i++) {
            uint16_t buttons = 0;
            float x = 0, y = 0;
            recompinput::get_n64_input(0, &buttons, &x, &y, false);
            sink += buttons;
        }
    };
    // As the program's controller callback reads a port.
    const auto developer_reads = [&] {
        for (int i = 0; i < kChunk; i++) {
            uint16_t buttons = 0;
            float x = 0, y = 0;
            recompinput::ReadWatch watch = velto_dev_game::controller_read_watch();
            recompinput::get_n64_input(0, &buttons, &x, &y, false, &watch);
            const velto_dev_game::ShortcutInput shortcut =
                velto_dev_game::shortcut_input(0, -1, false, buttons, &watch);
            if (velto_dev_game::controller_step(0, shortcut.buttons, x, y, shortcut.modifier,
                                                static_cast<double>(platform::monotonic_ns()) / 1e9)) {
                buttons = 0;
            }
            sink += buttons;
        }
    };
    // Short stretches of each in turn, so that a neighbour's burst weighs on both alike, timed by the
    // thread's CPU clock; the median of the rounds' shares.
    std::vector<double> reads, shares;
    for (int round = 0; round < kRounds; round++) {
        double read = 0, with_step = 0;
        for (int chunk = 0; chunk < kChunks; chunk++) {
            read += cpu_seconds_of(plain_reads);
            with_step += cpu_seconds_of(developer_reads);
        }
        reads.push_back(read);
        shares.push_back((with_step - read) / read);
    }
    const double calls = double(kChunk) * kChunks;
    const double read = bench::median_of(reads);
    const double share = bench::median_of(shares);
    std::printf("controller read (get_n64_input): %.1f ns (median of %d rounds)\n", read / calls * 1e9,
                kRounds);
    std::printf("developer mode's step:           %.1f ns\n", share * read / calls * 1e9);
    std::printf("share: %.3f (limit 0.25; rounds from %.3f to %.3f)%s\n", share,
                *std::min_element(shares.begin(), shares.end()),
                *std::max_element(shares.begin(), shares.end()), sink == 12345 ? " " : "");
    SDL_Quit();
    return share <= 0.25 ? 0 : 1;
}
