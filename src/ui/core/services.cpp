/*
 * Holds one process-wide set of callbacks and wraps the queries so that an empty one gives a fixed
 * neutral answer instead of throwing std::bad_function_call. Installing a set replaces the old one
 * whole, so members left empty lose their earlier callback.
 */
#include "ui/core/services.h"

namespace recompui {
namespace {
MenuServices current;

// R is deduced from the fallback, so the fallback's type is also the return type: a plain 0 for
// the press count would cut it to int.
template <typename R, typename F, typename... A> R ask(const F& f, R fallback, A... args) {
    return f ? f(args...) : fallback;
}
} // namespace

void set_menu_services(MenuServices services) {
    current = std::move(services);
}
const MenuServices& menu_services() {
    return current;
}

namespace services {
bool is_game_started() {
    return ask(current.is_game_started, false);
}
bool debug_mode() {
    return ask(current.debug_mode, false);
}
bool background_input_mode() {
    return ask(current.background_input_mode, false);
}
ContextId launcher_context() {
    return ask(current.launcher_context, ContextId::null());
}
ContextId config_modal_context() {
    return ask(current.config_modal_context, ContextId::null());
}
bool is_game_input_blocked() {
    return ask(current.is_game_input_blocked, false);
}
uint64_t presses_handled() {
    return ask(current.presses_handled, uint64_t{0});
}
int player_profile(int player, int kind) {
    return ask(current.player_profile, -1, player, kind);
}
InputBinding input_binding(int profile, MenuAction action, int slot) {
    // The profile queries answer -1 for none, and that can be passed straight in: it gives a
    // binding of type 0 without reaching the callback.
    if (profile < 0)
        return {};
    return ask(current.input_binding, InputBinding{}, profile, action, slot);
}
bool is_single_player() {
    return ask(current.is_single_player, true);
}
int sp_controller_profile() {
    return ask(current.sp_controller_profile, -1);
}
int controller_profile(int32_t instance_id) {
    return ask(current.controller_profile, -1, instance_id);
}
int sp_keyboard_profile() {
    return ask(current.sp_keyboard_profile, -1);
}
int player_device_type(int player) {
    return ask(current.player_device_type, 2, player);
}
std::string binding_text(const InputBinding& binding) {
    if (current.binding_text)
        return current.binding_text(binding);
    return std::to_string(binding.id);
}
} // namespace services

} // namespace recompui
