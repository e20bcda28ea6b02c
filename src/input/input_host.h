// What the input mapping needs from the rest of the program: the menus (input capture, the mouse flag,
// their event queue, the quit prompt, dropped files, modals and page refreshes), the options (dead zone,
// rumble strength, mouse sensitivity, window mode), the renderer's overlay (the input it takes) and the
// runtime (game started, exit).
//
// One host is installed at start-up, before the first event is pumped, and lives until the process ends.
// Until one is installed a neutral host answers: nothing captures input, the options have their defaults,
// the runtime's own run state says whether the game started. Its methods may be called from the main
// thread (events), the game thread (controller reads), the VI thread (rumble) and the menus' thread.
#pragma once

#include <string>
#include <vector>

union SDL_Event;

namespace recompinput {

class InputHost {
public:
    virtual ~InputHost() = default;

    // ---- menus
    virtual bool is_context_capturing_input() { return false; }
    virtual bool is_mouse_input_active() { return false; }
    virtual void queue_event(const SDL_Event&) {}
    virtual void open_quit_game_prompt() {}
    virtual void refocus_top_context() {}
    virtual void drop_files(const std::vector<std::wstring>&) {}
    virtual void close_assign_players_modal() {}
    virtual void refresh_controls_page() {}
    virtual void refresh_mod_menu() {}

    // ---- options (percentages)
    virtual double get_joystick_deadzone() { return 5.0; }
    virtual bool has_rumble_strength_option() { return true; }
    virtual double get_rumble_strength() { return 25.0; }
    virtual bool has_mouse_sensitivity_option() { return false; }
    virtual double get_mouse_sensitivity() { return 0.0; }
    virtual void toggle_window_mode() {}

    // ---- the renderer's developer overlay (the inspector); its window filter keeps the events it takes
    // from the menus. True while it takes the keyboard: the game then reads no keys.
    virtual bool is_keyboard_for_overlay() { return false; }
    // True while it is open: the pointer is shown and not held by relative mouse mode.
    virtual bool is_pointer_for_overlay() { return false; }

    // ---- runtime
    virtual bool is_game_started();
    virtual void request_exit();
};

// Installs the host (not owned). Null puts the neutral host back.
void set_input_host(InputHost* host);
InputHost& input_host();

} // namespace recompinput
