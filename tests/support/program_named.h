// Test programs that build menus or show error boxes name themselves first, as velto does at its start:
// the launcher's title and every error box read the name, and reading it unset is an error.
#pragma once

#include "ui/core/program.h"

namespace velto_test {

inline const bool kProgramNamed = [] {
    recompui::programconfig::set_program_name("Pomki-Velto: Recompiled");
    recompui::programconfig::set_program_id("VeltoRecompiled");
    return true;
}();

} // namespace velto_test
