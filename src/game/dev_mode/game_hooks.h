// Developer mode inside the running game: the steps the game's hooks run for it, the hooks themselves
// (registered by name until the co-op layer registers its own, which then calls these steps), and the
// step of the controller read.
//
// Everything here runs on the game thread.
#pragma once

#include <cstdint>

#include "input/input.h"
#include "runtime/guest_context.h"

namespace velto_dev_game {

// After the game's per-frame player function: the character menu's form switch and state, then the
// cheats. `object` is the player object the function ran for.
void player_frame_step(uint8_t* rdram, const GuestCpuContext& ctx, uint32_t object);
// After the game's function at 0x8009C88C: publishes player 1's position and carries out a teleport.
void teleport_step(uint8_t* rdram, const GuestCpuContext& ctx, uint32_t object);
// A map was set up: every player's developer state is reset and the menus wait for a neutral pad.
void map_setup_step();
// The game took a player through a form transition.
void transition_step(const uint8_t* rdram, uint32_t object);
// The co-op state was reset.
void game_reset_step();

// Switches a player to a form of the character menu's table.
void switch_form(uint8_t* rdram, const GuestCpuContext& ctx, uint32_t object, int player, int form_row);
// The dragon flag the last form switch gave the player.
bool dragon_flag(int player);

// Registers the five hooks with velto::set_game_hook.
void register_game_hooks();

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
