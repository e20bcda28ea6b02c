// The state handling the menus' own buttons share.
#pragma once

#include "ui/core/element.h"

namespace recompui {

// An Enable event: the "disabled" state, the pointer cursor and the ability to take the focus follow it.
inline void show_enabled(Element& e, bool on) {
    e.set_style_enabled(disabled_state, !on);
    e.set_cursor(on ? Cursor::Pointer : Cursor::None);
    e.set_focus(on ? Focus::Auto : Focus::None);
}

} // namespace recompui
