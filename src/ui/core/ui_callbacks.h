// Queued guest callbacks and the menu key map.
//
// Events that reach an element with registered guest callbacks become one record per callback on a
// lock-free queue; guest code never runs inside event dispatch. The game thread drains the queue once
// per game frame (drain_ui_callbacks), dropping records whose element was destroyed meanwhile.
//
// The menu key map ties the six menu actions to an engine key and to the SDL key the event pump
// injects when a controller button bound to that action is pressed.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/core/event.h"

namespace recompui {

struct QueuedCallback {
    ResourceId resource;
    Event event;
    UICallback callback;
};

void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback);
// Takes every queued record in order; records whose element no longer resolves in the callback's
// context are dropped. Returns how many reached the runner. Call on a game thread with no context open.
size_t drain_ui_callbacks(const std::function<void(const QueuedCallback&)>& run);
// How many records wait (approximate while producers run).
size_t pending_ui_callbacks();
// Drops every queued record without running it (tests, shutdown).
void discard_ui_callbacks();

struct MenuKeyMapping {
    uint8_t rml_key;
    MenuAction action;
    int32_t sdl_key;
};
// The six rows in table order.
const MenuKeyMapping* menu_key_map_begin();
const MenuKeyMapping* menu_key_map_end();
MenuAction lookup_key_mapping(uint8_t rml_key);
int32_t get_menu_action_sdl_key(MenuAction action);
// F15, F16 and F17 carry the controller's Back and tab actions; keyboard prompts leave them out.
bool is_reserved_menu_scancode(int scancode);

} // namespace recompui
