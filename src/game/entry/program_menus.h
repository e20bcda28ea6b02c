// The menus in the program: the theme, the settings pages' services, the launcher and its hooks, and the
// render hooks through which the renderer starts and draws them.
//
// The menus run inside the renderer application (Vulkan here); VELTO_MENUS=0 leaves them out. Where they
// are not shown (switched off, or behind OpenGL's recording renderer) or fail to start, the host's own frame
// hook stands in for the launcher and starts the game after its first half second.
#pragma once

namespace velto_entry {

// Main thread, before the option pages are registered and before the runtime starts.
void install_program_menus();

enum class MenusState { NotStarted, Running, Failed };
MenusState program_menus_state();

// The launcher's hooks (the menus call them; tests call them directly).
namespace launcher_hooks {
void on_launcher_init(void* launcher);
void launcher_frame_hook(void* launcher);
void game_started_hook();
void open_project_page();
} // namespace launcher_hooks

} // namespace velto_entry
