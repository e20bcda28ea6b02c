// The hooks that tie the two-player support and the developer tools to the game's rhythm: the map
// setup decides whether two players are asked for and starts the pairing; the game reset forgets all
// of it; each player's frame binds controllers, updates per-player forms, settles player 2 beside
// player 1 after a map start and applies the developer cheats; and the hook after player 1's update
// carries out developer teleports.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

namespace velto_coop {

enum class DecisionReason : uint8_t {
    TwoPlayers = 0,
    SceneOff = 1,
    NotOnePlayer = 2,
    CutsceneMap = 3,
    MinigameMap = 4,
    Hub = 5,
    SwitchOff = 6,
    Locked = 7,
};

struct Placement {
    int16_t map = 0;
    int16_t entrance = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f, yaw = 0.0f;
};

// Process-wide placement state, kept with the pairing.
struct SettleState {
    double settle_deadline = -1.0;
    bool placed = false;
    bool p1_tracked = false;
    float p1_last_position[3] = {0.0f, 0.0f, 0.0f};
    double p1_last_move = -1.0;
};
SettleState& settle_state();

bool is_minigame_map(uint16_t map);
// The map decision code: reason in the high byte, 1 in the low byte when two players are asked for.
uint16_t decide_map(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t players_asked);
// The last decision of a map setup (tests and the trace).
uint16_t last_map_decision();

void place_player_near(uint8_t* rdram, const GuestCpuContext* ctx, const Placement& at);

// A monotonic clock in seconds; tests replace it (null: the steady clock).
double steady_seconds();
void set_steady_clock(double (*seconds)());

void map_setup_hook(uint8_t* rdram, GuestCpuContext* ctx);           // 0x800F73C4
void game_reset_hook(uint8_t* rdram, GuestCpuContext* ctx);          // 0x8009E8D4
void player_frame_hook(uint8_t* rdram, GuestCpuContext* ctx);        // 0x800991B0
void after_player_update_hook(uint8_t* rdram, GuestCpuContext* ctx); // 0x8009C88C

} // namespace velto_coop
