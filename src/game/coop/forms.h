// Per-player forms: the game keeps the hero's form in one global 68-byte block. With two players each
// keeps its own: the block as it was after that player's last transformation is remembered per player
// and swapped in around the game calls that read it for player 2, the dragon flag is answered per
// player, and a transformation picked in the developer character menu is carried out.
//
// Active only while the forms flag is set (map setup and the per-frame update switch it on for
// playable maps) and Dev Mode is unlocked. Records and flag are written only on guest threads.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

namespace velto_forms {

inline constexpr uint32_t kFormBlock = 0x80127040;
inline constexpr uint32_t kFormBlockWords = 17;
inline constexpr uint32_t kCurrentForm = 0x8012704C;

struct PlayerFormRecord {
    bool block_valid = false;
    uint8_t form = 1;
    bool dragon = false;
    bool dragon_valid = false;
    uint32_t block[kFormBlockWords] = {};
};

PlayerFormRecord& record(int slot);
bool forms_active();
void set_forms_active(bool active);
// VELTO_TEST_PLAYER_FORMS: allowed unless its value begins with "0".
bool forms_allowed();

void set_enabled_for_map(bool allowed, bool reset_dragon);
void reset_records();
void update_player(uint8_t* rdram, GuestCpuContext* ctx, uint32_t player_object);
// The movement state the game gives a player object in a form (a1; routines that take only the object
// ignore it).
uint32_t default_state_of(uint8_t* rdram, GuestCpuContext* ctx, uint32_t player_object, uint32_t form = 0);
void log_event(uint8_t* rdram, int slot, const char* event, uint8_t form);

void allocation_hook(uint8_t* rdram, GuestCpuContext* ctx);  // 0x800F43A8
void form_query_hook(uint8_t* rdram, GuestCpuContext* ctx);  // 0x80084FB0
void transition_hook(uint8_t* rdram, GuestCpuContext* ctx);  // 0x80098E64
void dragon_get_hook(uint8_t* rdram, GuestCpuContext* ctx);  // 0x8009EA2C
void dragon_set_hook(uint8_t* rdram, GuestCpuContext* ctx);  // 0x8009EAAC
void form_result_hook(uint8_t* rdram, GuestCpuContext* ctx); // 0x8009E9D8

} // namespace velto_forms
