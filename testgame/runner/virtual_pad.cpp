#include "testgame/runner/virtual_pad.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "input/input.h"
#include "testgame/runner/pad_script.h"
#include "tests/support/virtual_controller.h"

namespace testgame {

namespace {

using recompinput::GameInput;
using recompinput::InputField;
using recompinput::InputType;

// The console bits and the game inputs they stand for.
constexpr std::pair<uint16_t, GameInput> kConsoleBits[] = {
    {0x8000, GameInput::A},         {0x4000, GameInput::B},          {0x2000, GameInput::Z},
    {0x1000, GameInput::START},     {0x0800, GameInput::DPAD_UP},    {0x0400, GameInput::DPAD_DOWN},
    {0x0200, GameInput::DPAD_LEFT}, {0x0100, GameInput::DPAD_RIGHT}, {0x0020, GameInput::L},
    {0x0010, GameInput::R},         {0x0008, GameInput::C_UP},       {0x0004, GameInput::C_DOWN},
    {0x0002, GameInput::C_LEFT},    {0x0001, GameInput::C_RIGHT},
};

// What the controller does for one console bit: a button, or a trigger pulled all the way.
struct Press {
    uint16_t bit = 0;
    int button = -1;
    int trigger = -1;
};

// The controller's part of the default bindings in force (the program's own when it registered them):
// each console bit pressed as the first button bound to its input, or as the trigger bound to it, so
// the input mapping reads back the bit the script asks for whichever defaults the program chose.
std::array<Press, std::size(kConsoleBits)> press_table() {
    std::array<Press, std::size(kConsoleBits)> table{};
    for (size_t i = 0; i < std::size(kConsoleBits); i++) {
        table[i].bit = kConsoleBits[i].first;
        const auto& bindings =
            recompinput::get_default_mapping(recompinput::InputDevice::Controller, kConsoleBits[i].second);
        for (const InputField& field : bindings) {
            if (field.input_type == static_cast<uint32_t>(InputType::ControllerDigital)) {
                table[i].button = field.input_id;
                table[i].trigger = -1;
                break;
            }
            // A positive half of axis 5 or 6 (+1-based): the left or right trigger.
            if (field.input_type == static_cast<uint32_t>(InputType::ControllerAnalog) &&
                table[i].trigger < 0 &&
                (field.input_id == SDL_CONTROLLER_AXIS_TRIGGERLEFT + 1 ||
                 field.input_id == SDL_CONTROLLER_AXIS_TRIGGERRIGHT + 1)) {
                table[i].trigger = field.input_id - 1;
            }
        }
    }
    return table;
}

// Read once the first controller is plugged in, after the program registered its defaults.
std::array<Press, std::size(kConsoleBits)> presses{};

SDL_Joystick* pads[2] = {nullptr, nullptr};

int16_t axis_value(int milli) {
    return static_cast<int16_t>(std::clamp(std::lround(milli * 32768.0 / 1000.0), -32768L, 32767L));
}

void play(SDL_Joystick* pad, const PadRow& row) {
    bool held[SDL_CONTROLLER_BUTTON_MAX] = {};
    bool pulled[SDL_CONTROLLER_AXIS_MAX] = {};
    for (const Press& press : presses) {
        if ((row.buttons & press.bit) == 0) {
            continue;
        }
        if (press.button >= 0 && press.button < SDL_CONTROLLER_BUTTON_MAX) {
            held[press.button] = true;
        } else if (press.trigger >= 0) {
            pulled[press.trigger] = true;
        }
    }
    held[SDL_CONTROLLER_BUTTON_RIGHTSTICK] |= row.stick_click;
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; button++) {
        SDL_JoystickSetVirtualButton(pad, button, held[button] ? 1 : 0);
    }
    for (const int trigger : {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT}) {
        SDL_JoystickSetVirtualAxis(pad, trigger, pulled[trigger] ? 32767 : -32768);
    }
    // SDL's vertical axes grow downwards.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, axis_value(row.x_milli));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, axis_value(-row.y_milli));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, axis_value(row.right_x_milli));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, axis_value(-row.right_y_milli));
    SDL_JoystickUpdate();
}

bool attach(int which, const char* name, std::string& error) {
    if (which == 0) {
        presses = press_table();
    }
    const SDL_VirtualJoystickDesc desc = velto_test::virtual_game_controller(0x7E57, 0x0001, name);
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    pads[which] = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (pads[which] == nullptr) {
        error = SDL_GetError();
        return false;
    }
    play(pads[which], which == 0 ? kPadScript[0] : PadRow{0, 0, 0, 0, 0});
    return true;
}

} // namespace

bool attach_virtual_pad(std::string& error) {
    return attach(0, "Test game pad", error);
}

bool attach_second_virtual_pad(std::string& error) {
    return attach(1, "Test game pad 2", error);
}

void play_pad_row(uint32_t n) {
    play(pads[0], pad_row(n));
    if (pads[1] != nullptr) {
        play(pads[1], port1_row(n));
    }
}

void play_pad_buttons(uint16_t buttons) {
    play(pads[0], PadRow{buttons, 0, 0, 0, 0});
}

} // namespace testgame
