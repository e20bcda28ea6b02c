/*
 * Turns the stored mod list into a sort key per opened mod, derives the position table from the
 * sorted result, and separately sorts hooked functions by address.
 */
#include "mods/mod_order.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace recomp::mods {

void rebuild_mod_order(const std::vector<std::string>& opened_ids, const std::vector<std::string>& stored,
                       std::vector<size_t>& order, std::vector<int64_t>& positions,
                       std::vector<bool>& listed) {
    const size_t n = opened_ids.size();
    std::unordered_map<std::string, size_t> by_id;
    // Walking backwards makes the lowest index write last; a later mod sharing that id is never
    // found below and stays unlisted.
    for (size_t i = n; i-- > 0;) {
        by_id[opened_ids[i]] = i; // the first mod with an id owns it
    }
    std::vector<size_t> key(n);
    std::iota(key.begin(), key.end(), size_t{0});
    listed.assign(n, false);
    for (size_t p = 0; p < stored.size(); p++) {
        auto it = by_id.find(stored[p]);
        if (it != by_id.end()) {
            // Offsetting by n puts listed mods after unlisted ones, whose keys stay below n.
            // Opened A, B, C with stored C, A gives keys 4, 1, 3, so order 1, 2, 0.
            key[it->second] = n + p;
            listed[it->second] = true;
        }
    }
    order.resize(n);
    std::iota(order.begin(), order.end(), size_t{0});
    // Keys are distinct, so the unstable sort is still deterministic.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key[a] < key[b]; });
    fill_mod_positions(order, n, positions);
}

void fill_mod_positions(const std::vector<size_t>& order, size_t opened_count,
                        std::vector<int64_t>& positions) {
    positions.assign(opened_count, -1);
    for (size_t p = 0; p < order.size(); p++) {
        // Entries of order must be below opened_count; nothing checks them here.
        positions[order[p]] = static_cast<int64_t>(p);
    }
}

void sort_hooked_functions(std::vector<HookedFunction>& list) {
    std::sort(list.begin(), list.end(), [](const HookedFunction& a, const HookedFunction& b) {
        if (a.section_rom != b.section_rom) {
            return a.section_rom < b.section_rom;
        }
        return a.function_vram < b.function_vram;
    });
}

} // namespace recomp::mods
