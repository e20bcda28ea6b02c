// The two orders of the mod system.
//
// The mod order is one list of opened-mod indices for every game, with a position table beside it.
// After a scan it is rebuilt from the stored list: the mods the list does not name come first, in
// opening order, then the named mods in the list's order (a mod named twice keeps its last entry).
//
// The hooked game functions are regenerated section by section in one forward pass, so their list is
// sorted by section rom address, then function address (unsigned); the entry and return hooks of one
// function end up adjacent, in either order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace recomp::mods {

// `opened_ids[i]` is the id of opened mod i. Fills `order` and `positions` (positions[m] = place of m).
// `listed[i]` tells whether the stored list names mod i.
void rebuild_mod_order(const std::vector<std::string>& opened_ids, const std::vector<std::string>& stored,
                       std::vector<size_t>& order, std::vector<int64_t>& positions,
                       std::vector<bool>& listed);

// positions[order[p]] = p; -1 for a mod with no place.
void fill_mod_positions(const std::vector<size_t>& order, size_t opened_count,
                        std::vector<int64_t>& positions);

struct HookedFunction {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;
    size_t hook_slot = 0;
};

void sort_hooked_functions(std::vector<HookedFunction>& list);

} // namespace recomp::mods
