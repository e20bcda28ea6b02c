/*
 * Connects developer mode to the running game in two separate paths. After a player update,
 * teleport_step reports where player 1 is to the warp state and carries out the step it answers
 * with: load a map, place the players or log a timeout. On the input side, controller_read_watch
 * names the buttons to ask for, shortcut_input merges the answers into one button word and a
 * modifier, and controller_step offers these to the character menu before the cheats. The state
 * that lasts between calls is held by the warp, menu and settings code.
 */
#include "game/dev_mode/game_hooks.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "game/dev_mode/character_menu.h"
#include "game/dev_mode/cheat_actions.h"
#include "game/dev_mode/cheat_settings.h"
#include "game/dev_mode/coop_seam.h"
#include "game/dev_mode/game_calls.h"
#include "game/dev_mode/warps.h"
#include "game/integration/function_overrides.h"
#include "input/input.h"

namespace velto_dev_game {

namespace {

// Offsets of words in the player object that are themselves guest pointers: the first leads to x,
// y, z, the second to a record that starts with the yaw.
constexpr uint32_t kPositionRecord = 0xE4;
constexpr uint32_t kFacingRecord = 0xF8;
constexpr float kSecondPlayerDistance = 70.0f;
constexpr float kPi = 3.14159265358979f;

// Guest arguments and memory words are written as integers, so a float travels as its bit pattern:
// 1.0f is 0x3F800000.
uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

void log_line(const char* format, auto... args) {
    std::fprintf(stderr, format, args...);
    std::fflush(stderr);
}

// Puts a player object at a position with a facing; false when a game function is missing.
bool place(uint8_t* rdram, const GuestCpuContext& ctx, uint32_t object, float x, float y, float z,
           float yaw) {
    const GameFunctions& f = game_functions();
    // All three are checked before the first call, so a missing one leaves the player untouched
    // instead of moved but not turned.
    if (f.set_position == nullptr || f.set_facing == nullptr || f.set_heading == nullptr) {
        return false;
    }
    // The three floats sit in the scratch frame, above the callee's argument slots.
    const uint32_t floats = static_cast<uint32_t>(ctx.gpr[29]) - kScratchFrame + 0x20;
    // With the hook's stack pointer at 0x80200000, the frame starts at 0x801FFFC0 and the floats
    // take 0x801FFFE0 to 0x801FFFEB, below what the hook itself has on the stack.
    recomp::store_u32(rdram, recomp::sign_extend32(floats), float_bits(x));
    recomp::store_u32(rdram, recomp::sign_extend32(floats + 4), float_bits(y));
    recomp::store_u32(rdram, recomp::sign_extend32(floats + 8), float_bits(z));
    // call_game lowers the stack pointer by the same kScratchFrame, so the floats lie inside the
    // frame the callee gets, where its own locals do not reach.
    call_game(rdram, ctx, f.set_position, object, floats);
    call_game(rdram, ctx, f.set_facing, object, float_bits(yaw));
    call_game(rdram, ctx, f.set_heading, object, float_bits(yaw));
    return true;
}

} // namespace

void teleport_step(uint8_t* rdram, const GuestCpuContext& ctx, uint32_t object) {
    const uint32_t player1 = read_word(rdram, velto_dev_coop::kPlayer1Word);
    // An update of another player's object ends here, so the warp state is fed from player 1's
    // updates alone.
    if (object != player1 || !usable_pointer(player1)) {
        return;
    }
    velto_warps::PlayerObservation obs;
    obs.in_gameplay = in_gameplay(rdram);
    obs.busy = read_byte(rdram, kBusyByte) != 0;
    // The signed cast keeps negative ids: a halfword of 0xFFFF is read as -1, not 65535.
    obs.location.map = static_cast<int16_t>(read_half(rdram, kMapId));
    obs.location.entrance = static_cast<int16_t>(read_half(rdram, kEntranceId));
    // Both offsets lie within the 512 bytes that usable_pointer has vouched for.
    const uint32_t position = read_word(rdram, player1 + kPositionRecord);
    const uint32_t facing = read_word(rdram, player1 + kFacingRecord);
    // If either record cannot be followed, the observation still goes out with map and entrance,
    // but `player` and the coordinates keep their defaults.
    if (usable_pointer(position) && usable_pointer(facing)) {
        obs.player = player1;
        obs.location.x = read_float(rdram, position);
        obs.location.y = read_float(rdram, position + 4);
        obs.location.z = read_float(rdram, position + 8);
        obs.location.yaw = read_float(rdram, facing);
    }
    velto_warps::WarpPosition target;
    switch (velto_warps::exchange_teleport_state(obs, velto_warps::now_seconds(), target)) {
    case velto_warps::TeleportResult::Started:
        if (GuestFunction* load = game_functions().play_load) {
            // Widening through int32_t keeps the sign, so an id of -1 reaches the game as
            // 0xFFFFFFFF.
            call_game(rdram, ctx, load, static_cast<uint32_t>(int32_t{target.map}),
                      static_cast<uint32_t>(int32_t{target.entrance}));
            log_line("[velto-warp] go to map %d entrance %d\n", int{target.map}, int{target.entrance});
        }
        break;
    case velto_warps::TeleportResult::Arrived: {
        // Without the placing functions neither the log line nor player 2's move happens.
        if (!place(rdram, ctx, player1, target.x, target.y, target.z, target.yaw)) {
            break;
        }
        log_line("[velto-warp] placed player 1 at %.1f %.1f %.1f yaw %.1f in map %d\n", double{target.x},
                 double{target.y}, double{target.z}, double{target.yaw}, int{target.map});
        const uint32_t player2 = read_word(rdram, velto_dev_coop::kPlayer2Word);
        // If both words held the same object, the second placement would push player 1 off the
        // target, so that case is left out.
        if (velto_dev_cheats::two_players_enabled() && usable_pointer(player2) && player2 != player1) {
            // Yaw is in degrees. Yaw 0 puts player 2 at z + 70, yaw 90 at x + 70, so the second
            // player stands 70 units along the yaw direction at the same height.
            const float radians = target.yaw * kPi / 180.0f;
            place(rdram, ctx, player2, target.x + kSecondPlayerDistance * std::sin(radians), target.y,
                  target.z + kSecondPlayerDistance * std::cos(radians), target.yaw);
        }
        break;
    }
    case velto_warps::TeleportResult::TimedOut:
        log_line("[velto-warp] teleport to map %d timed out\n", int{target.map});
        break;
    case velto_warps::TeleportResult::None:
        break;
    }
}

namespace {

constexpr uint32_t kRightStickButton = 8; // SDL_CONTROLLER_BUTTON_RIGHTSTICK
constexpr uint32_t kFirstDpadButton = 11; // up, down, left, right follow in order
// 0x100 for R3 and 0x7800 for the D-pad, 0x7900 together.
constexpr uint32_t kWatchedButtons = (1u << kRightStickButton) | (0xFu << kFirstDpadButton);

// The watched buttons (R3 and the D-pad, bits by SDL button) asked of the port's devices, and whether
// its Debug binding is held: for a read that did not answer them itself.
uint32_t read_watched_buttons(int port, int device, bool& debug_pressed) {
    // One query answers the usual read, where neither R3, the D-pad nor a debug binding is held.
    constexpr uint32_t kDigital = static_cast<uint32_t>(recompinput::InputType::ControllerDigital);
    // The arrays and the list below spell out two slots per binding; a different slot count has to
    // stop the build here, or bindings would be left unasked.
    static_assert(recompinput::kBindingSlots == 2);
    recompinput::InputField debug_controller[2]{};
    recompinput::InputField debug_keyboard[2]{};
    recompinput::get_player_input_bindings(port, device < 0, recompinput::GameInput::DEBUG, debug_controller,
                                           debug_keyboard);
    const auto digital = [](uint32_t button) {
        return recompinput::InputField{kDigital, static_cast<int32_t>(button)};
    };
    const recompinput::InputField watched[] = {digital(kRightStickButton),
                                               digital(kFirstDpadButton),
                                               digital(kFirstDpadButton + 1),
                                               digital(kFirstDpadButton + 2),
                                               digital(kFirstDpadButton + 3),
                                               debug_controller[0],
                                               debug_controller[1],
                                               debug_keyboard[0],
                                               debug_keyboard[1]};
    // Set before the early return, so the caller gets a definite false when nothing is held.
    debug_pressed = false;
    if (!recompinput::is_any_input_pressed(device, watched, std::size(watched))) {
        return 0;
    }
    uint32_t pressed = 0;
    // Something is held, but the combined query does not say what, so each button is now asked by
    // itself. D-pad up, button 11, sets bit 0x800.
    for (uint32_t button : {kRightStickButton, kFirstDpadButton, kFirstDpadButton + 1, kFirstDpadButton + 2,
                            kFirstDpadButton + 3}) {
        if (recompinput::get_controller_button(device, button)) {
            pressed |= 1u << button;
        }
    }
    // Asked separately because R3 or the D-pad alone also gets this far.
    debug_pressed = recompinput::is_game_input_pressed(port, recompinput::GameInput::DEBUG);
    return pressed;
}

} // namespace

bool controller_step(int port, uint16_t buttons, float x, float y, bool modifier, double now) {
    const int player = velto_dev_coop::player_of_port(port);
    // A port that drives no player is not consumed, so its input goes on to the game.
    if (player < 0) {
        return false;
    }
    // Taken by value, so the menu switch and its direction come from the same stored settings even
    // if the menus' thread saves new ones meanwhile.
    const velto_dev_cheats::Settings settings = velto_dev_cheats::get_settings();
    const bool unlocked = velto_dev_cheats::is_unlocked();
    // The menu is called on every read of a player's port, also while locked or switched off; the
    // second argument tells it so.
    const bool consumed = velto_dev_cheats::character_menu_state().handle_input(
        player, unlocked && settings.character_menu, modifier, buttons, x, y, now,
        velto_dev_cheats::direction_button_mask(settings.character_menu_direction));
    // A read the menu consumed is passed on without the modifier, so one press cannot both drive
    // the menu and count as a cheat shortcut. The buttons are still reported.
    velto_dev_cheats::on_shortcut_buttons(player, modifier && !consumed, buttons);
    return consumed;
}

recompinput::ReadWatch controller_read_watch() {
    recompinput::ReadWatch watch;
    if (velto_dev_cheats::is_unlocked()) {
        // The full mask is needed: shortcut_input rejects the answers if any of these buttons was
        // not asked for.
        watch.buttons = kWatchedButtons;
    }
    return watch;
}

// Developer mode sees every controller read: the modifier is R3 or the Debug Button, and the
// controller's own D-pad counts even where the player's profile binds it to nothing of the game. The read
// itself answers when it was given the watch: the controllers are then asked nothing more.
ShortcutInput shortcut_input(int port, int device, bool captured, uint16_t buttons,
                             const recompinput::ReadWatch* watch) {
    // The game's D-pad bits in SDL's order of up, down, left, right, so index i matches button 11
    // + i.
    constexpr uint16_t kDpadBits[] = {0x0800, 0x0400, 0x0200, 0x0100};
    ShortcutInput input{buttons, false};
    if (captured) {
        return input;
    }
    uint32_t pressed = 0;
    // Accepting a watch that covered fewer buttons would make the unasked ones look released.
    if (watch != nullptr && watch->answered && (watch->buttons & kWatchedButtons) == kWatchedButtons) {
        pressed = watch->pressed;
        input.modifier = watch->debug_pressed;
    } else {
        pressed = read_watched_buttons(port, device, input.modifier);
    }
    for (uint32_t i = 0; i < 4; i++) {
        // D-pad left is button 13, so i is 2 and 0x0200 is added. Bits the game's own bindings set
        // are kept.
        if ((pressed & (1u << (kFirstDpadButton + i))) != 0) {
            input.buttons |= kDpadBits[i];
        }
    }
    // `modifier` may already be true from the Debug binding; R3 can add to it but not clear it.
    input.modifier = input.modifier || (pressed & (1u << kRightStickButton)) != 0;
    return input;
}

} // namespace velto_dev_game
