// velto-testgame --dev: developer mode over the test game's developer fixture. The runner unlocks
// developer mode, turns both cheats on, registers developer mode's game hooks, and after the scenes
// plays a script of controller presses and teleport requests, each step waiting for what the game
// records (testgame/dev_fixture.h).
#pragma once

#include <cstdint>
#include <string>

namespace testgame {

// Before the game starts; `hooks` false leaves the game's functions to themselves (for measuring).
void start_dev_run(bool hooks);
// At the game's boot, once the game layer has named its hooks: without the hooks, the game's player
// frame, after-update, map setup, transition and reset functions stay the fixture's own.
void dev_run_boot();
// On the main thread after the scenes, every millisecond. False once the script is over (or a step
// waited too long).
bool dev_run_step(const uint8_t* rdram);
// True when every step finished.
bool dev_run_passed();
// The calls the fixture recorded, one line each ("dev call set_state player=1 0x23"), then
// "dev script: done" or the step that did not finish. While the runtime still runs.
std::string dev_run_report(const uint8_t* rdram);

} // namespace testgame
