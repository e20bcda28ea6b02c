// SDL virtual game controllers for tests: the program's own description (input/virtual_controller.h) and
// detaching one by its instance id.
#pragma once

#include <SDL2/SDL.h>

#include "input/virtual_controller.h"

namespace velto_test {

using recompinput::virtual_game_controller;

// Detaches the virtual joystick with this instance id (SDL detaches by the current device index).
inline void detach_virtual_controller(SDL_JoystickID instance_id) {
    for (int i = 0; i < SDL_NumJoysticks(); i++) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instance_id) {
            SDL_JoystickDetachVirtual(i);
            return;
        }
    }
}

} // namespace velto_test
