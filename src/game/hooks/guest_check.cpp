/*
 * Compares the shared expanded-memory state with 1, using a relaxed load.
 */
#include "game/hooks/guest_check.h"

#include "game/options/port_features.h"

namespace velto_hooks {

bool expanded_heap() {
    return velto_memory::expanded_memory_state.load(std::memory_order_relaxed) == 1;
}

} // namespace velto_hooks
