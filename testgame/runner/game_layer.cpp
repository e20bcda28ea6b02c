#include "testgame/runner/game_layer.h"

#include "fixed_routines.h"
#include "game/integration/section_replacements.h"
#include "runtime/function_map.h"

namespace testgame {

void enter_section_replacements() {
    for (const FixedRoutine& routine : kFixedRoutines) {
        for (const velto::NamedReplacement& replacement : velto::section_table_replacements()) {
            if (replacement.address == routine.address) {
                recomp::override_function(routine.address, replacement.function);
            }
        }
    }
}

} // namespace testgame
