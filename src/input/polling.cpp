// Device polling and the questions asked about the devices: whether a binding is pressed, how far, the
// right stick, the console controller state of a player, and rumble.
//
// The keyboard snapshot and the list of open controllers are refreshed by `poll_input` on the game
// thread. A question about the controllers takes the controller mutex once and reads through a
// `DeviceReader`, which asks SDL for each button and axis at most once: a game controller lookup
// walks the device's whole mapping under SDL's joystick lock, so the console state, whose bindings
// name the same buttons many times over, would otherwise pay for each of them again.
#include "input/input_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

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

bool any_controller_mode(int player) {
    return player == -1 || is_single_player();
}

constexpr int kAxisCount = SDL_CONTROLLER_AXIS_MAX; // 6

// The devices one question reads: the keyboard snapshot, and the controllers (every open one for
// player -1 and in single-player mode, else the player's own), each button and axis asked of SDL once
// and kept for the rest of the question. A button counts when any of the controllers presses it; an
// axis half reads the largest of theirs. A player outside -1..3 reads no controller. Construct and
// use under the controller mutex.
class DeviceReader {
public:
    DeviceReader(const DeviceState& state, int player)
        : keys_(state.keyboard.load(std::memory_order_acquire)), key_count_(state.keyboard_length.load()),
          alt_((state.modifiers.load() & KMOD_ALT) != 0) {
        if (keys_ == nullptr) {
            key_count_ = 0;
        }
        if (player != -1 && !detail::valid_player(player)) {
            return;
        }
        if (any_controller_mode(player)) {
            controllers_ = state.open_controllers.data();
            count_ = state.open_controllers.size();
        } else if ((own_ = player_controller(player)) != nullptr) {
            controllers_ = &own_;
            count_ = 1;
        }
    }

    // Alt+Return toggles the window mode and presses nothing.
    bool key(int scancode) const {
        return scancode >= 0 && scancode < key_count_ && keys_[scancode] != 0 &&
               !(scancode == kReturnScancode && alt_);
    }

    bool button(uint32_t button) {
        if (button > kMaxButton) {
            return false;
        }
        const uint32_t bit = 1u << button;
        if ((buttons_read_ & bit) == 0) {
            buttons_read_ |= bit;
            const auto sdl_button = static_cast<SDL_GameControllerButton>(button);
            for (size_t i = 0; i < count_; i++) {
                if (SDL_GameControllerGetButton(controllers_[i], sdl_button) != 0) {
                    buttons_pressed_ |= bit;
                    break;
                }
            }
        }
        return (buttons_pressed_ & bit) != 0;
    }

    // The half of axis |axis_id| - 1 that the sign of `axis_id` names, 0 to 1; 0 for ids outside 1..6.
    float axis(int32_t axis_id) {
        const int64_t n = axis_id < 0 ? -static_cast<int64_t>(axis_id) : axis_id;
        if (n == 0 || n > kAxisCount) {
            return 0.0f;
        }
        const auto index = static_cast<size_t>(n - 1);
        if ((axes_read_ & (1u << index)) == 0) {
            axes_read_ |= 1u << index;
            const auto sdl_axis = static_cast<SDL_GameControllerAxis>(index);
            for (size_t i = 0; i < count_; i++) {
                const float value =
                    static_cast<float>(SDL_GameControllerGetAxis(controllers_[i], sdl_axis)) / 32768.0f;
                positive_[index] = std::max(positive_[index], std::clamp(value, 0.0f, 1.0f));
                negative_[index] = std::max(negative_[index], std::clamp(-value, 0.0f, 1.0f));
            }
        }
        return axis_id > 0 ? positive_[index] : negative_[index];
    }

    // How far a binding is pressed: 0 or 1 for keys and buttons, the axis half for an axis.
    float value(const InputField& field) {
        switch (static_cast<InputType>(field.input_type)) {
        case InputType::Keyboard:
            return key(field.input_id) ? 1.0f : 0.0f;
        case InputType::ControllerDigital:
            return button(static_cast<uint32_t>(field.input_id)) ? 1.0f : 0.0f;
        case InputType::ControllerAnalog:
            return axis(field.input_id);
        default:
            return 0.0f;
        }
    }

    // Keys and buttons when down, an axis half from halfway on.
    bool pressed(const InputField& field) { return value(field) >= 0.5f; }

private:
    const uint8_t* keys_;
    int key_count_;
    bool alt_;
    SDL_GameController* const* controllers_ = nullptr;
    size_t count_ = 0;
    SDL_GameController* own_ = nullptr;
    uint32_t buttons_read_ = 0;
    uint32_t buttons_pressed_ = 0;
    uint32_t axes_read_ = 0;
    float positive_[kAxisCount] = {};
    float negative_[kAxisCount] = {};
};
static_assert(kMaxButton < 32, "a button's bit must fit the reader's masks");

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

bool any_field_pressed(DeviceReader& reader, const InputField* bindings, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (reader.pressed(bindings[i])) {
            return true;
        }
    }
    return false;
}

float fields_analog(DeviceReader& reader, const InputField* bindings, size_t count) {
    float total = 0.0f;
    for (size_t i = 0; i < count; i++) {
        total += reader.value(bindings[i]);
    }
    return std::clamp(total, 0.0f, 1.0f);
}

// Read with no binding tables shared: the tables are the caller's copies.
float stick_axis(DeviceReader& reader, const BindingTable& table, GameInput positive, GameInput negative) {
    return fields_analog(reader, bindings_of(table, positive), kBindingSlots) -
           fields_analog(reader, bindings_of(table, negative), kBindingSlots);
}

void collect_buttons(DeviceReader& reader, uint16_t& buttons, const BindingTable& table) {
    for (const auto& [input, bit] : kConsoleBits) {
        if (any_field_pressed(reader, bindings_of(table, input), kBindingSlots)) {
            buttons |= bit;
        }
    }
}

// Runs `question` with a reader for `player` under the controller mutex.
template <typename Question> auto with_reader(int player, Question&& question) {
    DeviceState& state = device_state();
    std::lock_guard lock(state.mutex);
    DeviceReader reader(state, player);
    return question(reader);
}

} // namespace

// ---- runtime callbacks

void poll_input() {
    DeviceState& state = device_state();
    int length = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&length);
    static const uint8_t no_keys[SDL_NUM_SCANCODES] = {};
    if (input_host().is_keyboard_for_overlay()) {
        keys = no_keys; // typed into the overlay, not played
        length = std::min(length, int(SDL_NUM_SCANCODES));
    }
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
    return with_reader(player, [&](DeviceReader& reader) { return reader.button(button); });
}

float get_controller_axis(int player, int32_t axis_id) {
    return with_reader(player, [&](DeviceReader& reader) { return reader.axis(axis_id); });
}

bool is_input_pressed(int player, const InputField& field) {
    return with_reader(player, [&](DeviceReader& reader) { return reader.pressed(field); });
}

bool is_any_input_pressed(int player, const InputField* bindings, size_t count) {
    return with_reader(player,
                       [&](DeviceReader& reader) { return any_field_pressed(reader, bindings, count); });
}

float get_input_analog(int player, const InputField* bindings, size_t count) {
    return with_reader(player, [&](DeviceReader& reader) { return fields_analog(reader, bindings, count); });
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
    with_reader(player, [&](DeviceReader& reader) {
        x = reader.axis(3) - reader.axis(-3);
        y = reader.axis(4) - reader.axis(-4);
    });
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
    with_reader(player, [&](DeviceReader& reader) { collect_buttons(reader, buttons, table); });
}

void build_n64_input(int player, bool single_player, uint16_t* buttons, float* x, float* y,
                     bool camera_owns_right_stick, ReadWatch* watch) {
    uint16_t out_buttons = 0;
    float out_x = 0.0f;
    float out_y = 0.0f;
    if (!is_input_captured_by_ui() && (single_player || detail::valid_player(player))) {
        BindingTable controller{};
        BindingTable keyboard{};
        get_player_bindings(player, single_player, controller, keyboard);
        float cx = 0.0f, cy = 0.0f, kx = 0.0f, ky = 0.0f;
        with_reader(single_player ? -1 : player, [&](DeviceReader& reader) {
            collect_buttons(reader, out_buttons, controller);
            collect_buttons(reader, out_buttons, keyboard);
            if (camera_owns_right_stick && (out_buttons & kZ) == 0) {
                // Without Z the right stick is the camera's: C buttons bound to its halves stay up.
                out_buttons &= ~kCButtons;
                for (const auto& [input, bit] : kConsoleBits) {
                    if ((bit & kCButtons) == 0) {
                        continue;
                    }
                    for (const BindingTable* table : {&controller, &keyboard}) {
                        for (const InputField& field : std::span(bindings_of(*table, input), kBindingSlots)) {
                            if (!is_right_stick_half(field) && reader.pressed(field)) {
                                out_buttons |= bit;
                            }
                        }
                    }
                }
            }
            cx = stick_axis(reader, controller, GameInput::X_AXIS_POS, GameInput::X_AXIS_NEG);
            cy = stick_axis(reader, controller, GameInput::Y_AXIS_POS, GameInput::Y_AXIS_NEG);
            kx = stick_axis(reader, keyboard, GameInput::X_AXIS_POS, GameInput::X_AXIS_NEG);
            ky = stick_axis(reader, keyboard, GameInput::Y_AXIS_POS, GameInput::Y_AXIS_NEG);
            if (watch != nullptr) {
                // Buttons the read looked at already come from the reader's answers.
                watch->pressed = 0;
                for (uint32_t rest = watch->buttons & ((2u << kMaxButton) - 1); rest != 0; rest &= rest - 1) {
                    const auto button = static_cast<uint32_t>(std::countr_zero(rest));
                    if (reader.button(button)) {
                        watch->pressed |= 1u << button;
                    }
                }
                watch->debug_pressed =
                    any_field_pressed(reader, bindings_of(controller, GameInput::DEBUG), kBindingSlots) ||
                    any_field_pressed(reader, bindings_of(keyboard, GameInput::DEBUG), kBindingSlots);
                watch->answered = true;
            }
        });
        // The dead zone asks the host, which may reach the menus: no input lock is held here.
        apply_joystick_deadzone(cx, cy, cx, cy);
        out_x = std::clamp(cx + kx, -1.0f, 1.0f);
        out_y = std::clamp(cy + ky, -1.0f, 1.0f);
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

bool get_n64_input(int player, uint16_t* buttons, float* x, float* y, bool camera_owns_right_stick,
                   ReadWatch* watch) {
    build_n64_input(player, is_single_player(), buttons, x, y, camera_owns_right_stick, watch);
    return true;
}

bool get_n64_input_single(uint16_t* buttons, float* x, float* y, bool camera_owns_right_stick,
                          ReadWatch* watch) {
    build_n64_input(0, true, buttons, x, y, camera_owns_right_stick, watch);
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
    InputField controller[kBindingSlots]{};
    InputField keyboard[kBindingSlots]{};
    get_player_input_bindings(player, single, input, controller, keyboard);
    return with_reader(single ? -1 : player, [&](DeviceReader& reader) {
        return any_field_pressed(reader, controller, kBindingSlots) ||
               any_field_pressed(reader, keyboard, kBindingSlots);
    });
}

} // namespace recompinput
