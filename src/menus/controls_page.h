// The controls tab's page: the bindings of the game inputs for the single-player or per-player
// profiles, recorded through the input mapping.
#pragma once

#include <atomic>

#include "menus/config_page.h"

namespace recompui {

// Builds the controls page in the parent (the modal's body), with the context open.
void create_controls_page(ContextId context, Element* parent);

} // namespace recompui
