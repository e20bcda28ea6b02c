// The menu functions join the runtime's base exports once per process, however many suites need them
// (the runtime keeps them for good, as at start-up).
#pragma once

#include "ui/api/ui_api.h"

namespace framework_test {

inline void register_mod_ui_exports_once() {
    static const bool registered = (recompui::register_mod_ui_exports(), true);
    (void)registered;
}

} // namespace framework_test
