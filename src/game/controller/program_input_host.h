// What the input mapping asks of the rest of the program: the menus (whether a menu takes the input, the
// event queue, the quit prompt, dropped files, page refreshes), the options on the general page, the
// window mode and the run state.
//
// The menus that are not part of the framework (the controls page, the mod menu, the player assignment
// modal, the file drop flow) register their actions in `MenuActions` when they are built; until then
// those requests do nothing.
#pragma once

#include <SDL2/SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "input/input_host.h"

namespace velto_controller {

struct MenuActions {
    std::function<void()> refocus_top_context;
    std::function<void(const std::vector<std::wstring>&)> drop_files;
    std::function<void()> close_assign_players_modal;
    std::function<void()> refresh_controls_page;
    std::function<void()> refresh_mod_menu;
};

class ProgramInputHost final : public recompinput::InputHost {
public:
    bool is_context_capturing_input() override;
    bool is_mouse_input_active() override;
    void queue_event(const SDL_Event& event) override;
    void open_quit_game_prompt() override;
    void refocus_top_context() override;
    void drop_files(const std::vector<std::wstring>& paths) override;
    void close_assign_players_modal() override;
    void refresh_controls_page() override;
    void refresh_mod_menu() override;

    double get_joystick_deadzone() override;
    bool has_rumble_strength_option() override;
    double get_rumble_strength() override;
    bool has_mouse_sensitivity_option() override;
    double get_mouse_sensitivity() override;
    void toggle_window_mode() override;
    bool is_keyboard_for_overlay() override;
    bool is_pointer_for_overlay() override;
};

// Installs the program's host into the input mapping (once, before the runtime starts).
void install_program_input_host();
// Any thread; the latest set wins. Actions run on the thread that asked for them.
void set_menu_actions(MenuActions actions);
// What toggling the window mode does; by default the game window switches between windowed and
// borderless full screen.
void set_window_mode_toggle(std::function<void()> toggle);
// Switches the game window between windowed and borderless full screen (nothing without a window).
void toggle_game_window();

// A percentage option of the general page, or `fallback` when the page or the option does not exist.
double general_percent_option(const char* key, double fallback);
bool general_option_exists(const char* key);

} // namespace velto_controller
