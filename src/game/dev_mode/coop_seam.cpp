/*
 * Answers each co-op question through an atomic function pointer, or by a fixed rule while that
 * pointer is null. Every call loads its pointer once, so the null test and the call see the same
 * value.
 */
#include "game/dev_mode/coop_seam.h"

#include <atomic>

#include "game/dev_mode/cheat_settings.h"
#include "runtime/guest_context.h"

namespace velto_dev_coop {

namespace {

std::atomic<int (*)(int)> port_query{nullptr};
std::atomic<int (*)(const uint8_t*, uint32_t)> index_query{nullptr};
std::atomic<void (*)(int, float[4])> viewport_query{nullptr};

} // namespace

void set_coop_queries(const CoopQueries& queries) {
    port_query.store(queries.player_of_port);
    index_query.store(queries.player_index_of);
    viewport_query.store(queries.player_viewport);
}

int player_of_port(int port) {
    if (auto query = port_query.load()) {
        return query(port);
    }
    if (port == 0) {
        return 0;
    }
    // With two players off, port 1 gives -1 and controller_step then ignores that port. Ports
    // above 1 give -1 either way.
    return port == 1 && velto_dev_cheats::two_players_enabled() ? 1 : -1;
}

int player_index_of(const uint8_t* rdram, uint32_t object) {
    if (auto query = index_query.load()) {
        return query(rdram, object);
    }
    // Player 1's word is compared first, so an object held in both words counts as player 0.
    if (object == recomp::load_u32(rdram, recomp::sign_extend32(kPlayer1Word))) {
        return 0;
    }
    const bool second = object == recomp::load_u32(rdram, recomp::sign_extend32(kPlayer2Word));
    return second && velto_dev_cheats::two_players_enabled() ? 1 : -1;
}

void player_viewport(int player, float viewport[4]) {
    if (auto query = viewport_query.load()) {
        query(player, viewport);
        return;
    }
    viewport[0] = 0.0f;
    viewport[1] = 0.0f;
    viewport[2] = 1.0f;
    viewport[3] = 1.0f;
}

} // namespace velto_dev_coop
