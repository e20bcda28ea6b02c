// The description of an SDL virtual game controller with every standard button and axis, so that SDL
// maps it as a game controller (trigger axes start at their minimum). Its buttons and axes are numbered
// as SDL's game controller buttons and axes. Callers add callbacks as needed.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

namespace recompinput {

inline SDL_VirtualJoystickDesc virtual_game_controller(uint16_t vendor, uint16_t product, const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = name;
    return desc;
}

} // namespace recompinput
