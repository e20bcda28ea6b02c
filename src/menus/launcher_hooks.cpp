/*
 * Connects the program's menus to the menu framework: it fills a MenuServices table with small
 * forwarding functions to the input mapping, the launcher and the settings modal, and builds the
 * menus themselves. Filling the table queries nothing; the forwarding happens later, when the
 * framework calls an entry. add_menu_services sets the input group first through
 * add_input_services, then the launcher, tab order and settings entries. Three settings queries go
 * through or_neutral, which turns a std::runtime_error into a fixed answer. init_program_menus is
 * a separate step, because it builds real menus and needs a started framework.
 */
#include "menus/launcher_hooks.h"

#include <stdexcept>

#include "input/input.h"
#include "menus/assign_players_modal.h"
#include "menus/tab_order.h"
#include "ui/widgets/prompt.h"

namespace recompui {

namespace {
// The framework asks from its first frame on; before the settings exist the answers are neutral.
template <typename T, typename F> T or_neutral(F&& query, T neutral) {
    try {
        return query();
    } catch (const std::runtime_error&) {
        // std::runtime_error and the types derived from it are absorbed here; any other exception
        // passes on to the caller.
        return neutral;
    }
}
// COUNT stands for "no matching input": an action without a case gets it, and the input_binding
// query tests for it before it asks the mapping.
recompinput::GameInput game_input_of(MenuAction action) {
    switch (action) {
    case MenuAction::Accept:
        return recompinput::GameInput::ACCEPT_MENU;
    case MenuAction::Apply:
        return recompinput::GameInput::APPLY_MENU;
    case MenuAction::Back:
        return recompinput::GameInput::BACK_MENU;
    case MenuAction::Toggle:
        return recompinput::GameInput::TOGGLE_MENU;
    case MenuAction::TabLeft:
        return recompinput::GameInput::TAB_LEFT_MENU;
    case MenuAction::TabRight:
        return recompinput::GameInput::TAB_RIGHT_MENU;
    default:
        return recompinput::GameInput::COUNT;
    }
}

// The input mapping's answers to the framework: which profile a player or controller uses and what is
// bound to each menu action, so controller buttons and prompts follow the player's own bindings.
void add_input_services(MenuServices& services) {
    services.is_game_input_blocked = [] { return recompinput::is_game_input_blocked(); };
    services.presses_handled = [] { return recompinput::presses_handled(); };
    services.player_profile = [](int player, int kind) {
        return recompinput::get_player_profile(player, recompinput::InputDevice(kind));
    };
    services.input_binding = [](int profile, MenuAction action, int slot) {
        recompinput::GameInput input = game_input_of(action);
        // A negative slot has to be turned away before the cast to size_t, where -1 would become
        // the largest possible index.
        if (input == recompinput::GameInput::COUNT || slot < 0) {
            return InputBinding{};
        }
        const recompinput::InputField& field = recompinput::get_input_binding(profile, input, size_t(slot));
        return InputBinding{field.input_type, field.input_id};
    };
    services.is_single_player = [] { return recompinput::is_single_player(); };
    services.sp_controller_profile = [] { return recompinput::get_sp_controller_profile(); };
    services.controller_profile = [](int32_t instance_id) {
        SDL_GameController* controller = recompinput::get_controller_by_instance_id(instance_id);
        // An instance id with no controller gives -1 in place of a profile, so
        // get_profile_for_device is not called with null.
        return controller != nullptr ? recompinput::get_profile_for_device(controller) : -1;
    };
    services.sp_keyboard_profile = [] { return recompinput::get_sp_keyboard_profile(); };
    services.player_device_type = [](int player) {
        return recompinput::get_player_device_type(player, false);
    };
    // Type and id are enough to rebuild the InputField that input_binding split into the same two
    // values.
    services.binding_text = [](const InputBinding& binding) {
        return recompinput::InputField{binding.type, binding.id}.to_string();
    };
}

} // namespace

void add_menu_services(MenuServices& services) {
    add_input_services(services);
    services.launcher_context = [] { return get_launcher_context_id(); };
    services.update_launcher_menu = [] { update_launcher_menu(); };
    services.show_posted_notice = [] { show_posted_notice(); };
    services.next_tab_element = find_next_tab_element;
    services.config_modal_context = [] {
        return or_neutral<ContextId>([] { return config::get_config_modal_context(); }, ContextId::null());
    };
    services.open_config_modal = [] { config::open_config_modal(); };
    services.init_assign_players_modal = [] { init_assign_players_modal(); };
    services.debug_mode = [] { return or_neutral<bool>([] { return config::get_debug_mode(); }, false); };
    services.background_input_mode = [] {
        return or_neutral<bool>([] { return config::get_background_input_mode(); }, false);
    };
}

void init_program_menus() {
    init_launcher_menu();
    init_assign_players_modal();
    config::init_modal();
}

} // namespace recompui
