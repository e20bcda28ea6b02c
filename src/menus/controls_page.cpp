#include "menus/controls_page.h"

#include "ui/core/ui_context.h"

namespace recompui {

void create_controls_page(ContextId context, Element* parent) {
    context.create_element<ConfigPage>(parent, 0u);
}

} // namespace recompui
