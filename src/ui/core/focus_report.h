// With VELTO_UI_FOCUS_LOG set, each frame whose focus or scroll moved says on stderr where the focused
// row's name is drawn: what a scripted check of the menus needs to find a row on the screen without
// knowing the page's layout. Off, it costs one test per frame.
#pragma once

namespace Rml {
class Context;
}

namespace recompui {

// Called once per frame, after the frame's layout and before it is drawn.
void report_focus_if_moved(Rml::Context& context);

} // namespace recompui
