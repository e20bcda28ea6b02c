// What the two-player support asks of Developer mode. Developer mode fills this table when it starts;
// until then (and in a program without it) Dev Mode counts as locked: one player, no cheats, no menu.
// Tests set a table of their own.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/guest_context.h"

namespace velto_coop {

struct TeleportReport {
    bool in_gameplay = false;
    bool transition = false;
    uint32_t player = 0; // 0 when the position is unreadable
    int16_t map = 0;
    int16_t entrance = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f, yaw = 0.0f;
};

struct TeleportTarget {
    int16_t map = 0;
    int16_t entrance = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f, yaw = 0.0f;
};

// One transformation of the character menu.
struct Transformation {
    int32_t form = 0;
    bool dragon = false;
};

struct DevModeCalls {
    bool (*is_unlocked)() = nullptr;
    bool (*two_players_enabled)() = nullptr;
    bool (*character_menu_enabled)() = nullptr;
    bool (*is_playable_map)(uint16_t map) = nullptr;
    void (*reset_player)(int slot) = nullptr;
    void (*reset_all_players)() = nullptr;
    void (*apply_player_cheats)(uint8_t* rdram, GuestCpuContext* ctx, uint32_t player, bool in_gameplay,
                                bool blocked) = nullptr;
    // The character menu: reset(value), reset_player(slot), update_player, take_selection.
    void (*menu_reset)(int value) = nullptr;
    void (*menu_reset_player)(int slot) = nullptr;
    void (*menu_update_player)(int slot, bool menu_allowed, const float rect[4], uint8_t form,
                               bool dragon) = nullptr;
    std::optional<Transformation> (*menu_take_selection)(int slot) = nullptr;
    int (*exchange_teleport_state)(const TeleportReport& report, double now_seconds,
                                   TeleportTarget& target) = nullptr;
    bool (*teleport_pending)() = nullptr;
};

// The table in use (null: none). The table must outlive its use.
void set_dev_mode_calls(const DevModeCalls* calls);

// Forwarders: each answers the locked value when Developer mode gave no function.
namespace dev {
bool is_unlocked();
bool two_players_enabled();
bool character_menu_enabled();
bool is_playable_map(uint16_t map);
void reset_player(int slot);
void reset_all_players();
void apply_player_cheats(uint8_t* rdram, GuestCpuContext* ctx, uint32_t player, bool in_gameplay,
                         bool blocked);
void menu_reset(int value);
void menu_reset_player(int slot);
void menu_update_player(int slot, bool menu_allowed, const float rect[4], uint8_t form, bool dragon);
std::optional<Transformation> menu_take_selection(int slot);
int exchange_teleport_state(const TeleportReport& report, double now_seconds, TeleportTarget& target);
bool teleport_pending();
} // namespace dev

} // namespace velto_coop
