// The menus' per-frame function: routes the SDL events queued by the main thread, turns controller
// buttons and the left stick into injected key presses with auto-repeat, keeps the input mode (mouse,
// or keyboard and controller) and draws the shown contexts. Runs on the present thread, once per
// presented frame, under the UI lock for the whole pass.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/core/ui_state.h"

namespace Rml {
class Element;
}

namespace recompui {

// Any thread; never blocks. Dropped silently when the queue cannot grow.
void queue_event(const SDL_Event& event);
// Drops every queued event (tests).
void discard_queued_events();

// One pass of the pump. width and height are the frame's size in pixels.
void pump_ui_frame(int width, int height);

bool is_mouse_input_active();
bool is_last_input_controller();
void update_input_mode(UIState& state, bool mouse, bool other);
void update_focus_for_input_mode(UIState& state, bool mouse, bool other);
void enter_mouse_input_mode();
Rml::Element* find_autofocus_element(Rml::Element* start);

// Time source of the key auto-repeat, in 100 ns ticks; null restores the system clock.
void set_ui_clock(std::function<int64_t()> ticks);
// Whether the tree-dump overlay (F8 in debug mode) is shown.
bool is_debugger_visible();
// The overlay's content while it is shown (markup of the dumped trees); empty when hidden.
std::string debug_overlay_text();

} // namespace recompui
