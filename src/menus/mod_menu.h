// The mods tab's page: the game's mods with their details, enable switches and order, the
// installer's entry and the mods folder.
#pragma once

#include "menus/config_page.h"

namespace recompui {

// Builds the mods page in the parent (the modal's body), with the context open.
void create_mods_page(ContextId context, Element* parent);
// Asks the live mods page, if any, to rebuild its list at its next update (after a rescan of the
// mods folder when asked). Opens the settings modal's context itself: call it with no context open.
void update_mod_list(bool rescan);

} // namespace recompui
