// What a consumed shortcut does to the game: `fly` puts the player into the take-off state of a flight
// pad, `blaster` enters or leaves the first-person blaster form (and rebuilds the model once the game
// has taken the player out of it). Also the playable-map filter of the co-op and form features.
//
// Game thread only: apply_player_cheats runs at the end of the per-frame player hook.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/guest_context.h"

namespace velto_dev_cheats {

std::optional<uint32_t> fly_target_state(uint8_t transformation, uint32_t state);
std::optional<uint32_t> blaster_target_state(uint8_t transformation, uint32_t state);

void apply_player_cheats(uint8_t* rdram, const GuestCpuContext& ctx, uint32_t player_object, bool gameplay,
                         bool blocked);
void reload_player_model(uint8_t* rdram, const GuestCpuContext& ctx, uint32_t player_object);
void reset_player(int player);
void reset_all_players();
bool is_playable_map(int map_id);
// Whether the blaster cheat waits to rebuild the player's model (tests).
bool blaster_engaged(int player);

inline constexpr uint32_t kCharacterRecord = 0xA0; // player object + 0xA0: its character record
inline constexpr uint32_t kTransformation = 0x29;  // character record + 0x29: the transformation byte

} // namespace velto_dev_cheats
