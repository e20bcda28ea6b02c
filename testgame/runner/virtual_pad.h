// The pad script (testgame/results.h) on an SDL virtual game controller: for each console bit the button
// (or trigger) that the controller defaults in force bind to it, the program's own when it registered
// them, and both sticks, so the program's own controller callback reads the script through the input
// mapping as the script wrote it.
#pragma once

#include <cstdint>
#include <string>

namespace testgame {

// Plugs the controller in; SDL's game controllers must be up, and the program's default bindings
// registered (they are read here). False with SDL's reason on failure.
bool attach_virtual_pad(std::string& error);
// Plugs a second controller in, at rest; from then on each row of the script also plays port 1's
// row on it (testgame/results.h).
bool attach_second_virtual_pad(std::string& error);
// Sets the controllers to row n of the script (the script starts over after its last row).
void play_pad_row(uint32_t n);
// Sets the first controller to these console buttons with both sticks centred.
void play_pad_buttons(uint16_t buttons);

} // namespace testgame
