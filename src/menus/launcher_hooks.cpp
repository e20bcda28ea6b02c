#include "menus/launcher_hooks.h"

#include <stdexcept>

#include "menus/assign_players_modal.h"

namespace recompui {

namespace {
// The framework asks from its first frame on; before the settings exist the answers are neutral.
template <typename T, typename F> T or_neutral(F&& query, T neutral) {
    try {
        return query();
    } catch (const std::runtime_error&) {
        return neutral;
    }
}
} // namespace

void add_menu_services(MenuServices& services) {
    services.launcher_context = [] { return get_launcher_context_id(); };
    services.update_launcher_menu = [] { update_launcher_menu(); };
    services.config_modal_context = [] {
        return or_neutral<ContextId>([] { return config::get_config_modal_context(); }, ContextId::null());
    };
    services.open_config_modal = [] { config::open_config_modal(); };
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
