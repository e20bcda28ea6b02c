/*
 * Serves the input mapping's requests from four sources: the UI library, the renderer's inspector
 * flags, the general options page and callbacks the menus register. The callbacks and the window
 * toggle sit in two globals behind one mutex; a request copies the one it needs and runs it after
 * the lock is released. Option reads all pass through one lookup that turns an exception into an
 * empty value, from which the percentage getters take their fallback and the existence checks
 * answer false.
 */
#include "game/controller/program_input_host.h"

#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "game/options/option_keys.h"
#include "game/options/option_services.h"
#include "game/window/window_callbacks.h"
#include "renderer/app/inspector_keyboard.h"
#include "ui/core/event_pump.h"
#include "ui/core/ui_state.h"
#include "ui/widgets/prompt.h"

namespace velto_controller {

namespace {

constexpr const char kRumbleStrength[] = "rumble_strength";
constexpr const char kMouseSensitivity[] = "mouse_sensitivity";

// Guards both globals below. It is held only to copy or replace them, not while a callback runs.
std::mutex g_actions_mutex;
MenuActions g_actions;
std::function<void()> g_window_toggle;

// Copies the action out so it never runs under the lock (it may open a menu that asks for input state).
template <typename Member> auto action(Member member) {
    std::lock_guard lock(g_actions_mutex);
    // The plain auto return type yields a copy, finished before the guard unlocks; a reference
    // could be replaced by set_menu_actions while it runs.
    return g_actions.*member;
}

recomp::config::ConfigValueVariant general_value(const char* key) {
    try {
        return velto_options::option_services().get_general_config().get_option_value(key);
    } catch (const std::exception&) {
        return std::monostate{}; // the page or the option is not there
    }
}

} // namespace

void toggle_game_window() {
    SDL_Window* window = velto_window::game_window();
    if (window == nullptr) {
        return;
    }
    // The desktop flag includes SDL's plain full-screen bit, so a window in either full-screen
    // mode counts as full screen and goes back to windowed.
    const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

double general_percent_option(const char* key, double fallback) {
    return std::visit(
        [&](const auto& value) -> double {
            using T = std::decay_t<decltype(value)>;
            // Decided at compile time, since the cast would not compile for monostate. A stored
            // uint32_t 40 gives 40.0; nothing is clamped here.
            if constexpr (std::is_same_v<T, double> || std::is_same_v<T, uint32_t>) {
                return static_cast<double>(value);
            } else {
                return fallback;
            }
        },
        general_value(key));
}

bool general_option_exists(const char* key) {
    return !std::holds_alternative<std::monostate>(general_value(key));
}

bool ProgramInputHost::is_context_capturing_input() {
    return recompui::is_context_capturing_input();
}

bool ProgramInputHost::is_mouse_input_active() {
    return recompui::is_mouse_input_active();
}

bool ProgramInputHost::is_keyboard_for_overlay() {
    return RO64::inspectorTakesKeyboard().load();
}

bool ProgramInputHost::is_pointer_for_overlay() {
    return RO64::inspectorShowsPointer().load();
}

void ProgramInputHost::queue_event(const SDL_Event& event) {
    recompui::queue_event(event);
}

void ProgramInputHost::open_quit_game_prompt() {
    recompui::open_quit_game_prompt();
}

void ProgramInputHost::refocus_top_context() {
    // An unregistered action is an empty std::function, which tests false.
    if (auto run = action(&MenuActions::refocus_top_context)) {
        run();
    }
}

void ProgramInputHost::drop_files(const std::vector<std::wstring>& paths) {
    if (auto run = action(&MenuActions::drop_files)) {
        run(paths);
    }
}

void ProgramInputHost::close_assign_players_modal() {
    if (auto run = action(&MenuActions::close_assign_players_modal)) {
        run();
    }
}

void ProgramInputHost::refresh_controls_page() {
    if (auto run = action(&MenuActions::refresh_controls_page)) {
        run();
    }
}

void ProgramInputHost::refresh_mod_menu() {
    if (auto run = action(&MenuActions::refresh_mod_menu)) {
        run();
    }
}

double ProgramInputHost::get_joystick_deadzone() {
    // In percent: read_controller's dead zone divides by 100, so the fallback of 5.0 becomes 0.05.
    return general_percent_option(velto_options::kJoystickDeadzone, 5.0);
}

bool ProgramInputHost::has_rumble_strength_option() {
    return general_option_exists(kRumbleStrength);
}

double ProgramInputHost::get_rumble_strength() {
    return general_percent_option(kRumbleStrength, 25.0);
}

bool ProgramInputHost::has_mouse_sensitivity_option() {
    return general_option_exists(kMouseSensitivity);
}

double ProgramInputHost::get_mouse_sensitivity() {
    return general_percent_option(kMouseSensitivity, 0.0);
}

void ProgramInputHost::toggle_window_mode() {
    std::function<void()> toggle;
    {
        // The inner scope ends the lock before the call, so a toggle may itself call
        // set_window_mode_toggle without deadlocking.
        std::lock_guard lock(g_actions_mutex);
        toggle = g_window_toggle;
    }
    if (toggle) {
        toggle();
    } else {
        toggle_game_window();
    }
}

void install_program_input_host() {
    // Static because the mapping is handed a pointer that must outlive this call.
    static ProgramInputHost host;
    recompinput::set_input_host(&host);
}

void set_menu_actions(MenuActions actions) {
    std::lock_guard lock(g_actions_mutex);
    // Replaces the whole set: a member left empty in the new one switches that action off.
    g_actions = std::move(actions);
}

void set_window_mode_toggle(std::function<void()> toggle) {
    std::lock_guard lock(g_actions_mutex);
    // An empty function brings back the default, toggle_game_window.
    g_window_toggle = std::move(toggle);
}

} // namespace velto_controller
