/*
 * Forwards questions and orders to a table of function pointers that another module supplies. Each
 * forwarder reads the shared table pointer once, then calls the entry or, if the table or the
 * entry is null, answers a fixed value or does nothing. Callers therefore need no check of their
 * own, before or after a table is set.
 */
#include "game/coop/dev_mode_calls.h"

#include <atomic>
#include <utility>

namespace velto_coop {

namespace {

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// entries filled in before it was set.
std::atomic<const DevModeCalls*> table{nullptr};

// The cutscene and game-over maps, where no per-player work is done.
bool locked_playable_map(uint16_t map) {
    // Both ends are included: 172 is refused, while 173 passes on to the switch and is accepted.
    if ((map >= 161 && map <= 172) || (map >= 401 && map <= 409)) {
        return false;
    }
    switch (map) {
    case 344:
    case 345:
    case 382:
    case 395:
    case 412:
    case 413:
        return false;
    default:
        return true;
    }
}

template <class F, class... Args>
auto call_or(F DevModeCalls::*member, decltype((std::declval<F>())(std::declval<Args>()...)) fallback,
             Args... args) {
    // Loaded once, so the null checks and the call use the same table even if another thread sets
    // a new one in between.
    const DevModeCalls* calls = table.load(std::memory_order_acquire);
    if (calls == nullptr || calls->*member == nullptr) {
        return fallback;
    }
    return (calls->*member)(args...);
}

template <class F, class... Args> void call_void(F DevModeCalls::*member, Args... args) {
    const DevModeCalls* calls = table.load(std::memory_order_acquire);
    if (calls != nullptr && calls->*member != nullptr) {
        (calls->*member)(args...);
    }
}

} // namespace

void set_dev_mode_calls(const DevModeCalls* calls) {
    table.store(calls, std::memory_order_release);
}

namespace dev {

bool is_unlocked() {
    return call_or(&DevModeCalls::is_unlocked, false);
}
bool two_players_enabled() {
    return call_or(&DevModeCalls::two_players_enabled, false);
}
bool character_menu_enabled() {
    return call_or(&DevModeCalls::character_menu_enabled, false);
}
bool is_playable_map(uint16_t map) {
    const DevModeCalls* calls = table.load(std::memory_order_acquire);
    return calls != nullptr && calls->is_playable_map != nullptr ? calls->is_playable_map(map)
                                                                 : locked_playable_map(map);
}
void reset_player(int slot) {
    call_void(&DevModeCalls::reset_player, slot);
}
void reset_all_players() {
    call_void(&DevModeCalls::reset_all_players);
}
void apply_player_cheats(uint8_t* rdram, GuestCpuContext* ctx, uint32_t player, bool in_gameplay,
                         bool blocked) {
    call_void(&DevModeCalls::apply_player_cheats, rdram, ctx, player, in_gameplay, blocked);
}
void menu_reset(int value) {
    call_void(&DevModeCalls::menu_reset, value);
}
void menu_reset_player(int slot) {
    call_void(&DevModeCalls::menu_reset_player, slot);
}
void menu_update_player(int slot, bool menu_allowed, const float rect[4], uint8_t form, bool dragon) {
    call_void(&DevModeCalls::menu_update_player, slot, menu_allowed, rect, form, dragon);
}
std::optional<Transformation> menu_take_selection(int slot) {
    return call_or(&DevModeCalls::menu_take_selection, std::optional<Transformation>{}, slot);
}
int exchange_teleport_state(const TeleportReport& report, double now_seconds, TeleportTarget& target) {
    // Written out because call_or takes its arguments by value: the function would fill a copy of
    // target and the caller would never see it. With no function, target stays untouched.
    const DevModeCalls* calls = table.load(std::memory_order_acquire);
    if (calls == nullptr || calls->exchange_teleport_state == nullptr) {
        return 0;
    }
    return calls->exchange_teleport_state(report, now_seconds, target);
}
bool teleport_pending() {
    return call_or(&DevModeCalls::teleport_pending, false);
}

} // namespace dev

} // namespace velto_coop
