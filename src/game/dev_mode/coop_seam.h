// What developer mode asks of the co-op layer: which player a controller port drives, which player
// slot a player object holds, and where a player's picture sits on the screen. The co-op layer plugs
// its answers in with set_coop_queries; until it does, port p drives player p (player 1 only while
// two players are enabled), the object at 0x80135494 is player 1 only then, and every player has the
// whole screen.
#pragma once

#include <cstdint>

namespace velto_dev_coop {

inline constexpr uint32_t kPlayer1Word = 0x80135490;
inline constexpr uint32_t kPlayer2Word = 0x80135494;

struct CoopQueries {
    // The player (0 or 1) a controller port drives, or -1.
    int (*player_of_port)(int port) = nullptr;
    // The co-op slot of a player object, or -1.
    int (*player_index_of)(const uint8_t* rdram, uint32_t object) = nullptr;
    // Left, top, width and height of the player's picture as fractions of the screen.
    void (*player_viewport)(int player, float viewport[4]) = nullptr;
};

// Members left null keep the default answer. Called before the game starts.
void set_coop_queries(const CoopQueries& queries);

int player_of_port(int port);
int player_index_of(const uint8_t* rdram, uint32_t object);
void player_viewport(int player, float viewport[4]);

} // namespace velto_dev_coop
