// Private: the section and function-map state shared by the function map and the overlay loader.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/function_map.h"
#include "runtime/function_table.h"

namespace recomp::detail {

struct SectionState {
    std::vector<SectionEntry> rows; // a copy, sorted by rom at init_overlays
    size_t num_section_indices = 0;
    std::span<const uint32_t> overlay_order;
    FunctionTable& functions = function_table.table;
    std::unique_ptr<uint32_t[]> section_addresses;
    std::unordered_map<uint32_t, uint16_t> rom_to_row;
    std::vector<LoadedSection> loaded;
    // The program's own code at game addresses, translated from an image of its own.
    std::vector<SectionEntry> patch_rows;
    std::unordered_map<uint32_t, uint16_t> patch_rom_to_row;
    std::span<const uint8_t> patch_data;
};

SectionState& section_state();

} // namespace recomp::detail
