/*
 * Starts with a single player and allows one to four when the option, read after
 * init_port_options, equals 1.
 */
#include "game/options/player_mode.h"

#include "game/options/port_options.h"
#include "input/input.h"

void init_port_options_and_player_mode() {
    recompinput::set_single_player(true);
    init_port_options();
    if (get_multiplayer_mode_option() == 1) {
        recompinput::set_single_player(false);
        recompinput::set_player_limits(1, 4);
    }
}
