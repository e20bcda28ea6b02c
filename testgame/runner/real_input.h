// The test game on the program's real controller callbacks: port 0's pad script is played on an SDL
// virtual game controller that the input mapping sees as player 1's device, so the game reads the
// scripted buttons and sticks through bindings, the dead zone (0 here) and the console bits.
#pragma once

#include <string>

#include "guestos/peripherals.h"

namespace testgame {

// SDL without a display, the virtual controller plugged in and assigned. False with a reason on failure.
bool start_real_input(std::string& error);
// The program's callbacks, with the poll advancing the script by one row first.
guestos::InputCallbacks real_input_callbacks();
// The VI thread's share after every retrace: the rumble ramp.
void tick_real_input();
// The main thread's share: drains SDL's events through the input mapping.
void pump_real_input();

} // namespace testgame
