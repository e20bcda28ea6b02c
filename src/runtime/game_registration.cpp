/*
 * Keeps the registered games in a table ordered by id, and the current save type beside it. One
 * mutex covers insertion, lookup and listing; the save type is a lone atomic that needs no lock.
 */
#include "runtime/game_registration.h"

#include <atomic>
#include <map>
#include <mutex>

#include "runtime/errors.h"
#include "runtime/mods_front/mod_front.h"

namespace recomp {

namespace {
std::mutex g_game_table_mutex;
// Ordered so that checks of every stored image run in a stable order. Nodes never move, so
// pointers handed out by find_game stay valid.
std::map<std::string, GameRegistration> g_games;
std::atomic<uint32_t> g_save_type{0};
} // namespace

bool register_game(const GameRegistration& registration) {
    if (registration.display_name.empty()) {
        guestos::report_error("Game display name was not set.");
        guestos::fatal_exit(1, "register_game", __FILE__, __LINE__);
    }
    {
        std::lock_guard lock(g_game_table_mutex);
        // `emplace` leaves an existing entry untouched, so a repeated id is ignored here, yet its
        // mod game id is still passed on below.
        g_games.emplace(registration.game_id, registration);
    }
    if (!registration.mod_game_id.empty()) {
        mods::register_mod_game(registration.mod_game_id);
    }
    return true;
}

const GameRegistration* find_game(const std::string& game_id) {
    std::lock_guard lock(g_game_table_mutex);
    auto it = g_games.find(game_id);
    // The pointer is used after the lock is gone, which holds because entries are neither erased
    // nor changed once inserted.
    return it == g_games.end() ? nullptr : &it->second;
}

std::vector<std::string> registered_game_ids() {
    std::lock_guard lock(g_game_table_mutex);
    std::vector<std::string> ids;
    for (const auto& [id, registration] : g_games) {
        ids.push_back(id);
    }
    return ids;
}

void set_save_type(uint32_t save_type) {
    g_save_type.store(save_type);
}
uint32_t get_save_type() {
    return g_save_type.load();
}

} // namespace recomp
