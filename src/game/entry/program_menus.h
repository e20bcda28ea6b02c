// The menus in the program: the theme, the settings pages' services, the launcher and its hooks, and the
// render hooks through which the renderer starts and draws them.
//
// The menus run inside the renderer application (Vulkan here); VELTO_MENUS=0 leaves them out. Where they
// are left out or fail to start, the host's own frame hook stands in for the launcher (automatic_start.h
// says when it starts the game).
#pragma once

#include "game/entry/automatic_start.h"

namespace velto_entry {

// Main thread, before the option pages are registered and before the runtime starts.
void install_program_menus();

MenusState program_menus_state();

// The automatic start of the game for a launcher in `menus` state, from the environment's switches; it
// checks the stored image before it starts.
AutomaticStart program_automatic_start(MenusState menus);

// The launcher's hooks (the menus call them; tests call them directly).
namespace launcher_hooks {
void on_launcher_init(void* launcher);
void launcher_frame_hook(void* launcher);
void game_started_hook();
void open_project_page();
} // namespace launcher_hooks

} // namespace velto_entry
