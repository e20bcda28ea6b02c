// Device polling and the questions asked about the devices: whether a binding is pressed, how far, the
// right stick, the console controller state of a player, and rumble.
//
// The keyboard snapshot and the list of open controllers are refreshed by `poll_input` on the game
// thread; the controller queries walk that list under the controller mutex, once per query.
#include "input/input_state.h"

#include <algorithm>
#include <cmath>

#include <SDL2/SDL.h>

namespace recompinput {

using detail::device_state;
using detail::DeviceState;

namespace detail {

DeviceState& device_state() {
    static DeviceState state;
    return state;
}

void reset_devices_for_tests() {
    DeviceState& state = device_state();
    std::lock_guard lock(state.mutex);
    for (auto& [id, record] : state.controllers) {
        if (record.controller != nullptr) {
            SDL_GameControllerClose(record.controller);
        }
    }
    state.controllers.clear();
    state.open_controllers.clear();
    state.keyboard.store(nullptr);
    state.keyboard_length.store(0);
    state.modifiers.store(0);
    for (int port = 0; port < kMaxPlayers; port++) {
        state.rumble_level[port] = 0;
        state.rumble_active[port].store(0);
    }
}

} // namespace detail

namespace {

constexpr int kMaxButton = SDL_CONTROLLER_BUTTON_TOUCHPAD; // 20
constexpr int kReturnScancode = SDL_SCANCODE_RETURN;

// The controller a query reads for a player in multiplayer mode. Call under the controller mutex.
SDL_GameController* player_controller(int player) {
    SDL_GameController* controller = nullptr;
    bool keyboard = false;
    detail::committed_devices(player, &controller, &keyboard);
    return controller;
}

float half_value(SDL_GameController* controller, SDL_GameControllerAxis axis, bool positive) {
    const float value = static_cast<float>(SDL_GameControllerGetAxis(controller, axis)) / 32768.0f;
    return std::clamp(positive ? value : -value, 0.0f, 1.0f);
}

bool key_pressed(int scancode) {
    DeviceState& state = device_state();
    const uint8_t* keys = state.keyboard.load(std::memory_order_acquire);
    if (keys == nullptr || scancode < 0 || scancode >= state.keyboard_length.load()) {
        return false;
    }
    return keys[scancode] != 0 && !(scancode == kReturnScancode && (state.modifiers.load() & KMOD_ALT) != 0);
}

constexpr std::pair<GameInput, uint16_t> kConsoleBits[] = {
    {GameInput::A, 0x8000},         {GameInput::B, 0x4000},          {GameInput::Z, 0x2000},
    {GameInput::START, 0x1000},     {GameInput::DPAD_UP, 0x0800},    {GameInput::DPAD_DOWN, 0x0400},
    {GameInput::DPAD_LEFT, 0x0200}, {GameInput::DPAD_RIGHT, 0x0100}, {GameInput::L, 0x0020},
    {GameInput::R, 0x0010},         {GameInput::C_UP, 0x0008},       {GameInput::C_DOWN, 0x0004},
    {GameInput::C_LEFT, 0x0002},    {GameInput::C_RIGHT, 0x0001},
};
constexpr uint16_t kZ = 0x2000;
constexpr uint16_t kCButtons = 0x000F;

const InputField* bindings_of(const BindingTable& table, GameInput input) {
    return table[detail::input_index(input)];
}

bool is_right_stick_half(const InputField& field) {
    return field.input_type == static_cast<uint32_t>(InputType::ControllerAnalog) &&
           (field.input_id == 3 || field.input_id == -3 || field.input_id == 4 || field.input_id == -4);
}

// Read with no binding tables shared: the tables are the caller's copies.
float stick_axis(int player, const BindingTable& table, GameInput positive, GameInput negative) {
    return get_input_analog(player, bindings_of(table, positive), kBindingSlots) -
           get_input_analog(player, bindings_of(table, negative), kBindingSlots);
}

bool any_controller_mode(int player) {
    return player == -1 || is_single_player();
}

} // namespace

// ---- runtime callbacks

void poll_input() {
    DeviceState& state = device_state();
    int length = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&length);
    state.keyboard_length.store(length);
    state.keyboard.store(keys, std::memory_order_release);
    state.modifiers.store(static_cast<uint16_t>(SDL_GetModState()));
    std::lock_guard lock(state.mutex);
    state.open_controllers.clear();
    for (const auto& [id, record] : state.controllers) {
        if (record.controller != nullptr) {
            state.open_controllers.push_back(record.controller);
        }
    }
}

void set_rumble(int port, bool on) {
    if (port < 0 || port >= kMaxPlayers) {
        return; // the port comes from the game's rumble record in console memory
    }
    device_state().rumble_active[port].store(on ? 1 : 0);
}

float get_rumble_level(int port) {
    return port >= 0 && port < kMaxPlayers ? device_state().rumble_level[port] : 0.0f;
}

void update_rumble() {
    InputHost& host = input_host();
    if (!host.has_rumble_strength_option()) {
        return;
    }
    const bool single = is_single_player();
    const int ports = single ? 1 : std::min(get_player_count(), kMaxPlayers);
    const double strength = host.get_rumble_strength();
    DeviceState& state = device_state();
    for (int port = 0; port < ports; port++) {
        if (!single && !is_player_device_assigned(port, false)) {
            continue;
        }
        float level = state.rumble_level[port];
        level = state.rumble_active[port].load() != 0 ? std::min(level + 0.17f, 1.0f)
                                                      : std::max(level * 0.92f - 0.01f, 0.0f);
        state.rumble_level[port] = level;
        const double intensity = static_cast<double>(level) * level * (3.0 - 2.0 * level);
        const double amplitude_value = std::clamp(strength * 65535.0 / 100.0 * intensity, 0.0, 65535.0);
        const auto amplitude = static_cast<uint16_t>(amplitude_value);

        std::lock_guard lock(state.mutex);
        auto send = [&](SDL_GameController* controller) {
            if (controller == nullptr) {
                return;
            }
            const auto found =
                state.controllers.find(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)));
            if (found == state.controllers.end() || found->second.rumble_failed) {
                return;
            }
            if (set_controller_rumble(controller, amplitude, 1000000) != 0) {
                found->second.rumble_failed = true;
            }
        };
        if (single) {
            for (SDL_GameController* controller : state.open_controllers) {
                send(controller);
            }
        } else {
            send(player_controller(port));
        }
    }
}

// ---- controller registry

void add_controller(SDL_GameController* controller) {
    if (controller == nullptr) {
        return;
    }
    const int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    DeviceState& state = device_state();
    std::lock_guard lock(state.mutex);
    state.controllers[id].controller = controller;
}

void remove_controller(int instance_id) {
    DeviceState& state = device_state();
    std::lock_guard lock(state.mutex);
    const auto found = state.controllers.find(instance_id);
    if (found == state.controllers.end()) {
        return;
    }
    SDL_GameController* controller = found->second.controller;
    remove_connected_controller(controller);
    std::erase(state.open_controllers, controller);
    state.controllers.erase(found);
    if (controller != nullptr) {
        SDL_GameControllerClose(controller);
    }
}

SDL_GameController* get_controller_by_instance_id(int instance_id) {
    DeviceState& state = device_state();
    std::lock_guard lock(state.mutex);
    const auto found = state.controllers.find(instance_id);
    return found == state.controllers.end() ? nullptr : found->second.controller;
}

// ---- binding queries

bool is_alt_enter(int scancode, uint16_t modifiers) {
    return scancode == kReturnScancode && (modifiers & KMOD_ALT) != 0;
}

bool get_controller_button(int player, uint32_t button) {
    if (button > kMaxButton || (player != -1 && !detail::valid_player(player))) {
        return false;
    }
    const auto sdl_button = static_cast<SDL_GameControllerButton>(button);
    const bool any = any_controller_mode(player);
    DeviceState& state = device_state();
    std::lock_guard lock(state.mutex);
    if (any) {
        for (SDL_GameController* controller : state.open_controllers) {
            if (SDL_GameControllerGetButton(controller, sdl_button) != 0) {
                return true;
            }
        }
        return false;
    }
    SDL_GameController* controller = player_controller(player);
    return controller != nullptr && SDL_GameControllerGetButton(controller, sdl_button) != 0;
}

float get_controller_axis(int player, int32_t axis_id) {
    const int64_t n = axis_id < 0 ? -static_cast<int64_t>(axis_id) : axis_id;
    if (n == 0 || n > 6 || (player != -1 && !detail::valid_player(player))) {
        return 0.0f;
    }
    const auto axis = static_cast<SDL_GameControllerAxis>(n - 1);
    const bool positive = axis_id > 0;
    const bool any = any_controller_mode(player);
    DeviceState& state = device_state();
    float result = 0.0f;
    {
        std::lock_guard lock(state.mutex);
        if (any) {
            for (SDL_GameController* controller : state.open_controllers) {
                result = std::max(result, half_value(controller, axis, positive));
            }
        } else if (SDL_GameController* controller = player_controller(player)) {
            result = half_value(controller, axis, positive);
        }
    }
    return std::min(result, 1.0f);
}

bool is_input_pressed(int player, const InputField& field) {
    switch (static_cast<InputType>(field.input_type)) {
    case InputType::Keyboard:
        return key_pressed(field.input_id);
    case InputType::ControllerDigital:
        return get_controller_button(player, static_cast<uint32_t>(field.input_id));
    case InputType::ControllerAnalog:
        return get_controller_axis(player, field.input_id) >= 0.5f;
    default:
        return false;
    }
}

bool is_any_input_pressed(int player, const InputField* bindings, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (is_input_pressed(player, bindings[i])) {
            return true;
        }
    }
    return false;
}

float get_input_analog(int player, const InputField* bindings, size_t count) {
    float total = 0.0f;
    for (size_t i = 0; i < count; i++) {
        const InputField& field = bindings[i];
        switch (static_cast<InputType>(field.input_type)) {
        case InputType::Keyboard:
            total += key_pressed(field.input_id) ? 1.0f : 0.0f;
            break;
        case InputType::ControllerDigital:
            total += get_controller_button(player, static_cast<uint32_t>(field.input_id)) ? 1.0f : 0.0f;
            break;
        case InputType::ControllerAnalog:
            total += get_controller_axis(player, field.input_id);
            break;
        default:
            break;
        }
    }
    return std::clamp(total, 0.0f, 1.0f);
}

void apply_joystick_deadzone(float x, float y, float& out_x, float& out_y) {
    float d = static_cast<float>(input_host().get_joystick_deadzone()) / 100.0f;
    if (!(d >= 0.0f)) {
        d = 0.0f; // NaN or negative: no dead zone
    }
    auto apply = [d](float v) {
        if (d > std::fabs(v) || d >= 1.0f) {
            return 0.0f; // a dead zone of 100 % swallows the whole range
        }
        return v > 0.0f ? (v - d) / (1.0f - d) : (v + d) / (1.0f - d);
    };
    out_x = apply(x);
    out_y = apply(y);
}

void get_right_analog_raw(int player, float& x, float& y) {
    if (player != -1 && !detail::valid_player(player)) {
        x = y = 0.0f;
        return;
    }
    x = get_controller_axis(player, 3) - get_controller_axis(player, -3);
    y = get_controller_axis(player, 4) - get_controller_axis(player, -4);
}

void get_right_analog(int player, float& x, float& y) {
    float raw_x = 0.0f, raw_y = 0.0f;
    get_right_analog_raw(player, raw_x, raw_y);
    apply_joystick_deadzone(raw_x, raw_y, x, y);
}

bool is_input_captured_by_ui() {
    return input_host().is_context_capturing_input();
}

bool is_game_input_blocked() {
    return is_assignment_blocking_input() || is_binding_scan_active();
}

// ---- console controller state

void collect_n64_buttons(uint16_t& buttons, int player, const BindingTable& table) {
    for (const auto& [input, bit] : kConsoleBits) {
        if (is_any_input_pressed(player, bindings_of(table, input), kBindingSlots)) {
            buttons |= bit;
        }
    }
}

void build_n64_input(int player, bool single_player, uint16_t* buttons, float* x, float* y,
                     bool camera_owns_right_stick) {
    uint16_t out_buttons = 0;
    float out_x = 0.0f;
    float out_y = 0.0f;
    if (!is_input_captured_by_ui() && (single_player || detail::valid_player(player))) {
        BindingTable controller{};
        BindingTable keyboard{};
        get_player_bindings(player, single_player, controller, keyboard);
        const int reader = single_player ? -1 : player;
        collect_n64_buttons(out_buttons, reader, controller);
        collect_n64_buttons(out_buttons, reader, keyboard);
        if (camera_owns_right_stick && (out_buttons & kZ) == 0) {
            out_buttons &= ~kCButtons;
            for (const auto& [input, bit] : kConsoleBits) {
                if ((bit & kCButtons) == 0) {
                    continue;
                }
                for (const BindingTable* table : {&controller, &keyboard}) {
                    for (size_t slot = 0; slot < kBindingSlots; slot++) {
                        const InputField& field = bindings_of(*table, input)[slot];
                        if (!is_right_stick_half(field) && is_input_pressed(reader, field)) {
                            out_buttons |= bit;
                        }
                    }
                }
            }
        }
        float cx = stick_axis(reader, controller, GameInput::X_AXIS_POS, GameInput::X_AXIS_NEG);
        float cy = stick_axis(reader, controller, GameInput::Y_AXIS_POS, GameInput::Y_AXIS_NEG);
        apply_joystick_deadzone(cx, cy, cx, cy);
        out_x = std::clamp(cx + stick_axis(reader, keyboard, GameInput::X_AXIS_POS, GameInput::X_AXIS_NEG),
                           -1.0f, 1.0f);
        out_y = std::clamp(cy + stick_axis(reader, keyboard, GameInput::Y_AXIS_POS, GameInput::Y_AXIS_NEG),
                           -1.0f, 1.0f);
    }
    if (buttons != nullptr) {
        *buttons = out_buttons;
    }
    if (x != nullptr) {
        *x = out_x;
    }
    if (y != nullptr) {
        *y = out_y;
    }
}

bool get_n64_input(int player, uint16_t* buttons, float* x, float* y, bool camera_owns_right_stick) {
    build_n64_input(player, is_single_player(), buttons, x, y, camera_owns_right_stick);
    return true;
}

bool get_n64_input_single(uint16_t* buttons, float* x, float* y, bool camera_owns_right_stick) {
    build_n64_input(0, true, buttons, x, y, camera_owns_right_stick);
    return true;
}

bool is_game_input_pressed(int player, GameInput input) {
    const int value = static_cast<int>(input);
    if (value < 0 || value >= static_cast<int>(kGameInputCount) || is_input_captured_by_ui()) {
        return false;
    }
    const bool single = is_single_player();
    if (!single && !detail::valid_player(player)) {
        return false;
    }
    BindingTable controller{};
    BindingTable keyboard{};
    get_player_bindings(player, single, controller, keyboard);
    const int reader = single ? -1 : player;
    return is_any_input_pressed(reader, bindings_of(controller, input), kBindingSlots) ||
           is_any_input_pressed(reader, bindings_of(keyboard, input), kBindingSlots);
}

} // namespace recompinput
