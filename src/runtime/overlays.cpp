/*
 * Translates copies between cartridge and console memory into section loads and unloads. Loading
 * picks a run of rows from the section table and passes each to load_section; unloading walks the
 * list of loaded sections and undoes those that the range covers. Both work on the shared section
 * state, and the searches need its rows sorted by rom with ends that ascend too.
 */
#include "runtime/overlays.h"

#include <algorithm>
#include <cstdio>

#include "runtime/section_state.h"

namespace recomp {

void load_overlays(uint32_t rom, uint32_t ram, uint32_t size) {
    const auto& rows = detail::section_state().rows;
    const uint32_t end_rom = rom + size;
    auto first = std::lower_bound(rows.begin(), rows.end(), rom,
                                  [](const SectionEntry& row, uint32_t value) { return row.rom < value; });
    // Finds the first row ending past the range. With rows 0x1000-0x1100 and 0x1100-0x1300,
    // loading 0x200 bytes from 0x1000 takes only the first.
    auto end =
        std::upper_bound(rows.begin(), rows.end(), end_rom,
                         [](uint32_t value, const SectionEntry& row) { return row.rom + row.size > value; });
    // For a range inside one section `end` lies before `first`, so the test must be < and not !=.
    for (auto it = first; it < end; ++it) {
        load_section(static_cast<uint16_t>(it - rows.begin()), ram + (it->rom - rom));
    }
}

static void report_partial_unload(const SectionEntry& row, uint32_t loaded, uint32_t ram, uint32_t size) {
    std::fprintf(stderr,
                 "Partially unloaded section, kept\n  rom: 0x%08X size: 0x%08X loaded_addr: 0x%08X\n"
                 "  unloaded_ram: 0x%08X unloaded_size : 0x%08X\n",
                 row.rom, row.size, loaded, ram, size);
    if (std::FILE* log = std::fopen("overlay-unload.log", "a")) {
        std::fprintf(log,
                     "partial unload: rom 0x%08X size 0x%08X loaded 0x%08X unloaded 0x%08X size 0x%08X\n",
                     row.rom, row.size, loaded, ram, size);
        std::fclose(log);
    }
}

void unload_overlays(uint32_t ram, uint32_t size) {
    auto& state = detail::section_state();
    auto& loaded = state.loaded;
    for (size_t i = 0; i < loaded.size();) {
        const uint32_t address = loaded[i].loaded_ram;
        const SectionEntry& row = state.rows[loaded[i].row];
        const uint32_t s = row.size;
        // Ranges are half-open, so one that merely touches a section leaves it alone.
        if (ram >= address + s || ram + size <= address) {
            ++i;
            continue;
        }
        if (ram > address || ram + size < address + s) {
            report_partial_unload(row, address, ram, size);
            ++i;
            continue;
        }
        for (uint64_t f = 0; f < row.num_functions; ++f) {
            state.functions.erase(address + row.functions[f].offset);
        }
        if (base_section_addresses != nullptr && row.index < state.num_section_indices) {
            base_section_addresses[row.index] = row.ram;
        }
        // The next entry moves into slot i, so i must not advance.
        loaded.erase(loaded.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

} // namespace recomp
