// What the menu framework asks of its neighbours: the game's state, the program's menus and
// options, and the input layer's profiles and bindings. The program installs real answers at start;
// until then (and in tests) each query gives a neutral answer. Every query may be called from the
// present thread while the UI lock is held, so none may take the UI lock itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/core/event.h"
#include "ui/core/handles.h"

namespace Rml {
class Element;
}

namespace recompui {

// One binding slot of an input: type 0 none, 1 keyboard scancode, 3 controller button, 4 axis.
struct InputBinding {
    uint32_t type = 0;
    int32_t id = 0;
};
constexpr uint32_t kBindingControllerButton = 3;

struct MenuServices {
    // The game and the program's menus.
    std::function<bool()> is_game_started;
    std::function<bool()> debug_mode;
    std::function<bool()> background_input_mode;
    std::function<ContextId()> launcher_context;
    std::function<void()> update_launcher_menu;
    // Shows the oldest notice posted for the player, when no question is open.
    std::function<void()> show_posted_notice;
    std::function<ContextId()> config_modal_context;
    std::function<void()> open_config_modal;
    // Asks the program to end (the quit prompt's confirm action).
    std::function<void()> request_exit;

    // The input layer.
    std::function<bool()> is_game_input_blocked;
    // Key and button presses the input layer has handed on so far (a count that only grows).
    std::function<uint64_t()> presses_handled;
    // Profile of a player (0-3) for a device kind (0 controller, 1 keyboard); -1 for none.
    std::function<int(int player, int kind)> player_profile;
    // Binding slot 0 or 1 of the game input behind a menu action in a profile.
    std::function<InputBinding(int profile, MenuAction action, int slot)> input_binding;
    std::function<bool()> is_single_player;
    std::function<int()> sp_controller_profile;
    // Profile stored for the controller with this SDL instance id; -1 when none.
    std::function<int(int32_t instance_id)> controller_profile;
    std::function<int()> sp_keyboard_profile;
    // Device kind of a player in the committed assignment: 0 controller, 1 keyboard, 2 none.
    std::function<int(int player)> player_device_type;
    // What a binding shows on a prompt (a button glyph of the prompt font, a key name).
    std::function<std::string(const InputBinding& binding)> binding_text;

    // The program's standing menus, made once by the start-up after the base style sheet and, in
    // this order, around the prompts: launcher, (prompts), player assignment, configuration modal.
    std::function<void()> init_launcher_menu;
    std::function<void()> init_assign_players_modal;
    std::function<void()> init_config_modal;

    // The menus' tab order, which the search for an "autofocus" element walks: the next (forward) or
    // previous element after `current` in its document, null when none can take the focus. Empty: the
    // engine's own order.
    std::function<Rml::Element*(Rml::Element* current, bool forward)> next_tab_element;
};

// Replaces every query; members left empty answer neutrally (false, null context, -1, no binding).
void set_menu_services(MenuServices services);
const MenuServices& menu_services();

// Neutral-safe calls of the queries above.
namespace services {
bool is_game_started();
bool debug_mode();
bool background_input_mode();
ContextId launcher_context();
ContextId config_modal_context();
bool is_game_input_blocked();
uint64_t presses_handled();
int player_profile(int player, int kind);
InputBinding input_binding(int profile, MenuAction action, int slot);
bool is_single_player();
int sp_controller_profile();
int controller_profile(int32_t instance_id);
int sp_keyboard_profile();
int player_device_type(int player);
std::string binding_text(const InputBinding& binding);
} // namespace services

} // namespace recompui
