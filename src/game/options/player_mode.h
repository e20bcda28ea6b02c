// The players the input layer starts with: one, unless the saved general option "multiplayer_mode" is
// On, which offers per-player controller assignment for one to four players. The option takes effect
// at start-up only (its description asks for a restart).
#pragma once

// Defines the option pages (`init_port_options`), then sets the input layer's player mode from the saved
// value. Runs once on the main thread before the runtime starts.
void init_port_options_and_player_mode();
