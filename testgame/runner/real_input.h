// The test game on the program's real controller callbacks: port 0's pad script is played on an SDL
// virtual game controller that the input mapping sees as player 1's device, so the game reads the
// scripted buttons and sticks through bindings, the dead zone (0 here) and the console bits.
#pragma once

#include <cstdint>
#include <string>

#include "guestos/peripherals.h"

namespace testgame {

// SDL without a display, the virtual controller plugged in and assigned to player 1 (with `two_pads`, a
// second one assigned to player 2, which plays port 1's rows). False with a reason on failure.
bool start_real_input(std::string& error, bool two_pads = false);
// The program's callbacks, with the poll advancing the script by one row first.
guestos::InputCallbacks real_input_callbacks();
// The VI thread's share after every retrace: the rumble ramp.
void tick_real_input();
// The main thread's share: drains SDL's events through the input mapping.
void pump_real_input();

// From now on each controller read plays the next queued row (console button bits, sticks centred),
// a neutral pad once the queue is empty, instead of the pad script.
void use_queued_pad_rows();
// Queues `reads` rows of these buttons. Any thread.
void queue_pad_rows(uint16_t buttons, int reads);

} // namespace testgame
