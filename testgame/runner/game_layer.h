// The game layer over the test game: what the program installs over a game's own routines at boot.
#pragma once

namespace testgame {

// Enters, at each of the test game's fixed addresses, the host function the game layer's section table
// names there, then installs the game layer's hook plan. Runs at boot, after the console-library
// replacements, on the game side.
void install_game_layer();

} // namespace testgame
