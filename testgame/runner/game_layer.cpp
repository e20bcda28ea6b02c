#include "testgame/runner/game_layer.h"

#include "fixed_routines.h"
#include "game/integration/function_overrides.h"
#include "game/integration/section_replacements.h"
#include "runtime/function_map.h"

namespace testgame {

void install_game_layer() {
    // The real game's generated tables hold these host functions in place of the game's; the test
    // game's tables hold its own routines, so they are entered over them here.
    for (const FixedRoutine& routine : kFixedRoutines) {
        for (const velto::NamedReplacement& replacement : velto::section_table_replacements()) {
            if (replacement.address == routine.address) {
                recomp::override_function(routine.address, replacement.function);
            }
        }
    }
    velto::register_function_overrides();
}

} // namespace testgame
