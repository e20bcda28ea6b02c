// With VELTO_UI_FOCUS_LOG set, each frame whose focus or scroll moved says on stderr where the focused
// row's name is drawn: what a scripted check of the menus needs to find a row on the screen without
// knowing the page's layout. Off, it costs one test per frame.
#pragma once

#include <cstdint>

namespace Rml {
class Context;
}

namespace recompui {

// Called once per frame, after the frame's layout and before it is drawn.
void report_focus_if_moved(Rml::Context& context);

// With the log on, each key or button press is also answered once the menus have taken it in:
// "[ui] took press N" (N counts the input layer's presses) once a few frames in a row after the one that
// read press N moved no focus, showed or hid no context and read no other press. A script waits for that
// line before its next key, instead of guessing how long a step takes (a page handing the focus on, the
// launcher coming back).
//
// The presses handed on when a pass begins, before it reads the queue (0 with the log off).
uint64_t presses_before_pass();
// Called once per frame with that count, after the frame's layout; `same_contexts` when the frame showed
// or hid no context. A null `context`: none is shown.
void report_settled(const Rml::Context* context, uint64_t presses, bool same_contexts);

} // namespace recompui
