#include "testgame/runner/virtual_pad.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "testgame/runner/pad_script.h"
#include "tests/support/virtual_controller.h"

namespace testgame {

namespace {

// The console bits and the controller buttons that the default controller bindings give them.
constexpr std::pair<uint16_t, SDL_GameControllerButton> kButtons[] = {
    {0x8000, SDL_CONTROLLER_BUTTON_A},          {0x4000, SDL_CONTROLLER_BUTTON_X},
    {0x1000, SDL_CONTROLLER_BUTTON_START},      {0x0800, SDL_CONTROLLER_BUTTON_DPAD_UP},
    {0x0400, SDL_CONTROLLER_BUTTON_DPAD_DOWN},  {0x0200, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {0x0100, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}, {0x0020, SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {0x0008, SDL_CONTROLLER_BUTTON_RIGHTSTICK}, {0x0004, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {0x0002, SDL_CONTROLLER_BUTTON_Y},          {0x0001, SDL_CONTROLLER_BUTTON_B},
};
constexpr uint16_t kZ = 0x2000; // left trigger
constexpr uint16_t kR = 0x0010; // right trigger

SDL_Joystick* pads[2] = {nullptr, nullptr};

int16_t axis_value(int milli) {
    return static_cast<int16_t>(std::clamp(std::lround(milli * 32768.0 / 1000.0), -32768L, 32767L));
}

void play(SDL_Joystick* pad, const PadRow& row) {
    for (const auto& [bit, button] : kButtons) {
        SDL_JoystickSetVirtualButton(pad, button, (row.buttons & bit) != 0 ? 1 : 0);
    }
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT,
                               (row.buttons & kZ) != 0 ? 32767 : -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
                               (row.buttons & kR) != 0 ? 32767 : -32768);
    // SDL's vertical axes grow downwards.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, axis_value(row.x_milli));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, axis_value(-row.y_milli));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, axis_value(row.right_x_milli));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, axis_value(-row.right_y_milli));
    SDL_JoystickUpdate();
}

bool attach(int which, const char* name, std::string& error) {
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
        play(pads[1], PadRow{port1_buttons(n), 0, 0, 0, 0});
    }
}

void play_pad_buttons(uint16_t buttons) {
    play(pads[0], PadRow{buttons, 0, 0, 0, 0});
}

} // namespace testgame
