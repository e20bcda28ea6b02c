// Room coop/ owns two-player play: pairing, targeting, forms, map hooks, private vertices, object fixes.
// It may include analog_camera/, dev_mode/, hooks/ and integration/.
//
// Two-player pairing: when two players are asked for at a map setup, which two game objects are player
// 1 and player 2 for the rest of the map, and which controller port drives which of them. Every other
// two-player part asks here whether the pairing is live and which slot an object is. Also the
// thread-local current player, through which per-player hooks tell the game code below them whom they
// work for.
//
// The state is written only from guest threads (one runs at a time) except the port assignments,
// 64-bit atomics that the input callback reads through controller_for_player. begin_map, reset,
// forget_player_object and controller_for_player run under state_mutex().
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "runtime/guest_context.h"

namespace velto_coop {

struct CoopState {
    uint16_t map = 0;
    bool requested = false;
    bool active = false;
    bool creation_window = false;
    uint32_t created_count = 0;
    uint32_t slot_address[2] = {0, 0};
    uint32_t slot_identity[2] = {0, 0};
    uint32_t freeing_second = 0;
    uint64_t generation = 0;
    std::atomic<uint64_t> port_assignment[4] = {0, 0, 0, 0};
};

CoopState& state();
std::mutex& state_mutex();

// Pairing life.
void reset();
void begin_map(uint16_t map, bool requested);
void open_creation_window();
void record_created_player(uint8_t* rdram, uint32_t index);
int creating_player_index();
bool confirm_pairing(uint8_t* rdram);

// Queries.
bool slot_is_current(uint8_t* rdram, int slot);
bool slots_captured(uint8_t* rdram);
bool pairing_live(uint8_t* rdram);
bool two_players_active(uint8_t* rdram);
int player_index_of(uint8_t* rdram, uint32_t object);
bool is_second_player(uint8_t* rdram, uint32_t object);
bool is_second_player_identity(uint8_t* rdram, uint32_t id);

// Player objects being replaced.
uint32_t push_freeing_player(uint8_t* rdram, uint32_t object);
void pop_freeing_player(uint32_t previous);
void forget_player_object(uint8_t* rdram, uint32_t object);

// Controller ports.
void assign_controller(uint8_t* rdram, uint32_t object, uint32_t port);
int controller_for_player(uint32_t port, bool shortcut_held, uint16_t buttons, float stick_x, float stick_y);
// The player the port drove at its last read through controller_for_player (-1: none yet).
int bound_player(uint32_t port);

// Current player.
int push_current_player(uint8_t* rdram, uint32_t object);
void pop_current_player(int previous);

// Sets and restores the thread's current player around one hooked call, by any way out.
class CurrentPlayerScope {
public:
    CurrentPlayerScope(uint8_t* rdram, uint32_t object) : previous_(push_current_player(rdram, object)) {}
    ~CurrentPlayerScope() { pop_current_player(previous_); }
    CurrentPlayerScope(const CurrentPlayerScope&) = delete;
    CurrentPlayerScope& operator=(const CurrentPlayerScope&) = delete;

private:
    int previous_;
};

// The map setup's flags (the private vertices read them) and the per-player forms flag.
struct MapFlags {
    std::atomic<bool> two_requested{false};
    std::atomic<bool> creating{false};
};
MapFlags& map_flags();

// The map generation: bumped by every map setup; per-thread memories made under an older one are void.
uint64_t map_generation();
void bump_map_generation();

void create_player_hook(uint8_t* rdram, GuestCpuContext* ctx); // 0x800F61E4
void identity_hook(uint8_t* rdram, GuestCpuContext* ctx);      // 0x800F65D0

} // namespace velto_coop
