// Per-player actor targeting: selected actors, written for one player, follow whichever of the two
// players is nearer. Around such an actor's update a player is chosen (with a memory per actor so the
// choice does not flicker), the game's player-index query answers with it, and the game's cached
// player data is put back afterwards. A small overlay's two-word state is kept per player too.
//
// The memories are per guest thread; every map setup bumps the map generation, and a thread finding
// its memories from an older generation drops them before use, so no choice carries over to a new map
// on any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/guest_context.h"

namespace velto_coop {

struct ActorChoice {
    uint32_t first_word = 0;
    uint32_t kind = 0;
    int32_t slot = -1;
};

struct OverlayStateRecord {
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    bool valid = false;
};

// Entries 0 and 1 of the player table valid, distinct, two players active, game mode 3, scene on.
bool targeting_preconditions(uint8_t* rdram);
std::optional<uint32_t> actor_kind_of(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t actor);
bool player_position(uint8_t* rdram, const GuestCpuContext* ctx, int slot, uint32_t excluded_state,
                     float out[3]);
int choose_player_for_actor(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t actor, uint32_t kind,
                            uint32_t excluded_state);
void clear_actor_choices();
// The calling thread's memory of an actor (tests).
std::optional<ActorChoice> actor_choice(uint32_t actor);

void target_player_index_hook(uint8_t* rdram, GuestCpuContext* ctx); // 0x800F54E4
void nearest_target_hook(uint8_t* rdram, GuestCpuContext* ctx);      // inner routine of 0x8010038C

// The overlay loader's registrar: installs the per-player hooks of the seven known overlays.
void register_overlay_hooks(uint32_t rom, uint32_t load_address, uint32_t size);
// The overlay dispatcher's runner: every overlay entry goes through here.
void run_overlay_update_per_player(uint8_t* rdram, GuestCpuContext* ctx, GuestFunction* entry);

} // namespace velto_coop
