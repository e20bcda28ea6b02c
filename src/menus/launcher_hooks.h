// Everything the program's entry needs to put the menus in place, in one header.
//
// Start-up, main thread, before the runtime starts:
//   1. apply_theme_colors()                                   (game/theme/theme.h)
//   2. velto_options::set_option_services(&services)          a ProgramOptionServices, before
//      init_port_options(), which then registers the settings tabs here and loads them
//   3. set_launcher_init_callback(on_launcher_init), set_launcher_update_callback(launcher_frame_hook),
//      set_game_started_callback(game_started_hook)
//   4. MenuServices services; add_menu_services(services); set_menu_services(services)
// Menus' thread, once the framework has started (start_ui) and built its prompt:
//   5. init_program_menus()
// The hooks themselves use LauncherMenu::init_game_options_menu, the GameOptionsMenu::add_* rows,
// LauncherMenu::remove_title, mark_game_started and hide_all_contexts, with the look of
// game/theme/theme.h (customize_launcher_screen, animate_launcher_screen).
#pragma once

#include "menus/config_modal.h"
#include "menus/launcher.h"
#include "menus/settings_tabs.h"
#include "ui/core/services.h"
#include "ui/core/ui_state.h"

namespace recompui {

// Fills the framework's queries that the menus answer: the launcher's context and per-frame update,
// the settings modal's context and opening, the debug and background-input modes, the standing
// assign-players modal, and the input mapping's profiles and menu bindings (controller buttons and
// prompts).
void add_menu_services(MenuServices& services);

// Builds the launcher, then (last) the settings modal from the registered tabs.
void init_program_menus();

} // namespace recompui
