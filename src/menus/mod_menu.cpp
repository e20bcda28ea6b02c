#include "menus/mod_menu.h"

#include "ui/core/ui_context.h"

namespace recompui {

void create_mods_page(ContextId context, Element* parent) {
    context.create_element<ConfigPage>(parent, 0u);
}

void update_mod_list(bool) {}

} // namespace recompui
