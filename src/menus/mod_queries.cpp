/*
 * Holds one process-wide table of callable queries that forward to recomp::mods, and lets a caller
 * put replacements in it. Installing replacements starts from a fresh set of forwarders and lays
 * the filled-in members over it, so the ones left out still work. Menus read the table through a
 * const reference to the single stored copy.
 */
#include "menus/mod_queries.h"

#include "mods/mod_api.h"
#include "runtime/mods_front/mod_front.h"

namespace recompui {

namespace {

// Filled with the program's forwarders on first use, so the table works even if set_mod_queries is
// never called.
ModQueries& installed() {
    static ModQueries queries = program_mod_queries();
    return queries;
}

// An empty std::function tests false and leaves the target alone; storing it would make a later
// call throw std::bad_function_call.
template <typename F> void keep_or_replace(F& target, F& replacement) {
    if (replacement) {
        target = std::move(replacement);
    }
}

} // namespace

ModQueries program_mod_queries() {
    namespace mods = recomp::mods;
    ModQueries q;
    q.count_custom_gamemode_mods = [](const std::string& game_id, bool all) {
        return mods::count_custom_gamemode_mods(game_id, all);
    };
    q.get_all_mod_details = [](const std::string& game_id) { return mods::get_all_mod_details(game_id); };
    q.is_mod_enabled = [](const std::string& id) { return mods::is_mod_enabled(id); };
    q.is_mod_auto_enabled = [](const std::string& id) { return mods::is_mod_auto_enabled(id); };
    q.enable_mod = [](const std::string& id, bool on) { mods::enable_mod(id, on); };
    q.set_mod_index = [](const std::string& game_id, const std::string& id, uint64_t index) {
        mods::set_mod_index(game_id, id, index);
    };
    q.get_latest_game_mode = [] { return mods::get_latest_game_mode(); };
    q.get_mod_thumbnail = [](const std::string& id) { return mods::get_mod_thumbnail(id); };
    q.scan_mods = [] { mods::scan_mods(); };
    q.close_mods = [] { mods::close_mods(); };
    q.get_mod_filename = [](const std::string& id) { return mods::get_mod_filename(id); };
    q.get_details_for_mod = [](const std::string& id) { return mods::get_details_for_mod(id); };
    q.get_mod_id_from_filename = [](const std::filesystem::path& name) {
        return mods::get_mod_id_from_filename(name);
    };
    return q;
}

void set_mod_queries(ModQueries queries) {
    // Merging starts from the program's forwarders, not from the installed table, so replacements
    // don't add up. After one call that replaces enable_mod, a second that fills only scan_mods
    // brings the program's enable_mod back, and an empty ModQueries restores them all.
    ModQueries merged = program_mod_queries();
    // Each member of ModQueries needs its own line here; a replacement for a member without one
    // would be silently dropped.
    keep_or_replace(merged.count_custom_gamemode_mods, queries.count_custom_gamemode_mods);
    keep_or_replace(merged.get_all_mod_details, queries.get_all_mod_details);
    keep_or_replace(merged.is_mod_enabled, queries.is_mod_enabled);
    keep_or_replace(merged.is_mod_auto_enabled, queries.is_mod_auto_enabled);
    keep_or_replace(merged.enable_mod, queries.enable_mod);
    keep_or_replace(merged.set_mod_index, queries.set_mod_index);
    keep_or_replace(merged.get_latest_game_mode, queries.get_latest_game_mode);
    keep_or_replace(merged.get_mod_thumbnail, queries.get_mod_thumbnail);
    keep_or_replace(merged.scan_mods, queries.scan_mods);
    keep_or_replace(merged.close_mods, queries.close_mods);
    keep_or_replace(merged.get_mod_filename, queries.get_mod_filename);
    keep_or_replace(merged.get_details_for_mod, queries.get_details_for_mod);
    keep_or_replace(merged.get_mod_id_from_filename, queries.get_mod_id_from_filename);
    // Assigns into the existing object, so references already handed out by mod_queries() stay
    // valid and see the new members.
    installed() = std::move(merged);
}

const ModQueries& mod_queries() {
    return installed();
}

} // namespace recompui
