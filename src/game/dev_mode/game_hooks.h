// Room dev_mode/ owns developer mode inside the game: cheats, warps, the character menu, its hooks.
// It may include integration/ and options/.
//
// Developer mode inside the running game: the teleport step the co-op layer's hook after a player's
// update runs, and the step of the controller read. The player frame, map setup, transition and reset
// hooks are the co-op layer's; they run developer mode's character menu, cheats and resets themselves.
//
// Everything here runs on the game thread.
#pragma once

#include <cstdint>

#include "input/input.h"
#include "runtime/guest_context.h"

namespace velto_dev_game {

// After the game's function at 0x8009C88C: publishes player 1's position and carries out a teleport.
void teleport_step(uint8_t* rdram, const GuestCpuContext& ctx, uint32_t object);

// The controller read's developer step for one port: feeds the character menu and arms the cheats.
// True when the read was consumed (the game then sees no buttons and a centred stick).
bool controller_step(int port, uint16_t buttons, float x, float y, bool modifier, double now_seconds);

// What the step needs of the console read (R3, the controller's own D-pad and the Debug binding), to be
// asked in the read's own reading of the devices; nothing while developer mode is locked.
recompinput::ReadWatch controller_read_watch();

// A read as the developer step and the two-player binding see it: the game's buttons with the
// controller's own D-pad added, and whether the modifier (R3 or the Debug Button) is held.
struct ShortcutInput {
    uint16_t buttons = 0;
    bool modifier = false;
};

// Takes the modifier and the D-pad of `device` (-1: every device) from `watch` when the read answered
// them, else asks for them. While a menu holds the input the game's buttons stay as they are and no
// modifier is held, so neither the character menu nor a cheat reacts to what the player does in the menu.
ShortcutInput shortcut_input(int port, int device, bool captured, uint16_t buttons,
                             const recompinput::ReadWatch* watch = nullptr);

} // namespace velto_dev_game
