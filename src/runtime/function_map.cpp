/*
 * Maps guest addresses to host functions and tracks where sections sit. register_sections stores
 * the section table, init_overlays sorts it and builds the ROM lookup and address array, and
 * load_section then enters a section's functions at its load address. Row numbers are positions in
 * the sorted table, so one obtained before init_overlays may name another section afterwards.
 * Patch sections live in parallel tables with their own ROM lookup. The shared state is reached
 * without taking a lock here.
 */
#include "runtime/function_map.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/section_state.h"

namespace recomp {

// Indexed by a section's index field, not by its row; null until init_overlays runs. SectionState
// owns the array.
uint32_t* base_section_addresses = nullptr;

namespace detail {
constinit ProcessFunctionTable function_table;

void missing_function(uint32_t guest_address) {
    std::fprintf(stderr, "Failed to find function at 0x%08X\n", guest_address);
    std::fflush(stderr);
    std::_Exit(1);
}

SectionState& section_state() {
    static SectionState state;
    return state;
}
} // namespace detail

namespace {

detail::SectionState& state() {
    return detail::section_state();
}

const SectionEntry* row_in(const std::vector<SectionEntry>& rows, uint16_t row) {
    return row < rows.size() ? &rows[row] : nullptr;
}

const SectionEntry* row_at(uint16_t row) {
    return row_in(state().rows, row);
}

const SectionEntry* patch_row_at(uint16_t row) {
    return row_in(state().patch_rows, row);
}

// Accepts only exact function starts: with functions at 0x0 and 0x40, offset 0x44 gives null. The
// search is linear, so the entries need no particular order.
const SectionFunctionEntry* entry_at_offset(const SectionEntry* section, uint32_t offset) {
    if (section == nullptr || offset >= section->size) {
        return nullptr;
    }
    for (uint64_t i = 0; i < section->num_functions; ++i) {
        if (section->functions[i].offset == offset) {
            return &section->functions[i];
        }
    }
    return nullptr;
}

// Leaves out untouched when it returns false.
bool copy_entry(const SectionFunctionEntry* entry, SectionFunctionEntry& out) {
    if (entry == nullptr) {
        return false;
    }
    out = *entry;
    return true;
}

} // namespace

void register_sections(const SectionEntry* rows, size_t num_rows, size_t num_section_indices,
                       const uint32_t* overlay_order, size_t num_overlay_order) {
    auto& s = state();
    // The rows are copied, so the later sort leaves the caller's table alone. The function and
    // relocation arrays they point to, and the overlay order, stay in the caller's memory and must
    // outlive this state.
    s.rows.assign(rows, rows + num_rows);
    s.num_section_indices = num_section_indices;
    s.overlay_order = std::span<const uint32_t>(overlay_order, overlay_order ? num_overlay_order : 0);
}

void init_overlays() {
    auto& s = state();
    s.functions.clear();
    // This frees any previous array, so the global pointer must be set again at once. make_unique
    // zero-fills, leaving 0 for an index that no row carries.
    s.section_addresses = std::make_unique<uint32_t[]>(s.num_section_indices);
    base_section_addresses = s.section_addresses.get();
    // Stable, so rows sharing a ROM address keep their registered order; the loop below then maps
    // that address to the last of them.
    std::stable_sort(s.rows.begin(), s.rows.end(),
                     [](const SectionEntry& a, const SectionEntry& b) { return a.rom < b.rom; });
    s.rom_to_row.clear();
    for (size_t i = 0; i < s.rows.size(); ++i) {
        const SectionEntry& row = s.rows[i];
        if (row.index < s.num_section_indices) {
            base_section_addresses[row.index] = row.ram;
        }
        s.rom_to_row[row.rom] = static_cast<uint16_t>(i);
    }
    // Patch functions are entered here at fixed addresses, e.g. ram 0x80400000 with offset 0x20 at
    // 0x80400020, while the main rows wait for load_section. Patch rows registered after this call
    // are not entered.
    for (const SectionEntry& row : s.patch_rows) {
        for (uint64_t i = 0; i < row.num_functions; ++i) {
            s.functions.set(row.ram + row.functions[i].offset, row.functions[i].func);
        }
    }
}

void register_patch_sections(const SectionEntry* rows, size_t num_rows,
                             std::span<const uint8_t> patch_image) {
    auto& s = state();
    s.patch_rows.assign(rows, rows + num_rows);
    std::stable_sort(s.patch_rows.begin(), s.patch_rows.end(),
                     [](const SectionEntry& a, const SectionEntry& b) { return a.rom < b.rom; });
    s.patch_rom_to_row.clear();
    for (size_t i = 0; i < s.patch_rows.size(); ++i) {
        s.patch_rom_to_row[s.patch_rows[i].rom] = static_cast<uint16_t>(i);
    }
    s.patch_data = patch_image;
}

std::span<const SectionEntry> patch_section_rows() {
    return state().patch_rows;
}

void load_section(uint16_t row, uint32_t load_address) {
    auto& s = state();
    const SectionEntry* section = row_at(row);
    if (section == nullptr) {
        return;
    }
    for (uint64_t i = 0; i < section->num_functions; ++i) {
        const SectionFunctionEntry& f = section->functions[i];
        s.functions.set(load_address + f.offset, f.func);
    }
    const LoadedSection entry{load_address, row};
    // The same row at two addresses makes two entries; repeating a load adds none.
    if (std::find(s.loaded.begin(), s.loaded.end(), entry) == s.loaded.end()) {
        s.loaded.push_back(entry);
    }
    // Holds just the latest address of a section loaded twice. The null check covers loads made
    // before init_overlays.
    if (base_section_addresses != nullptr && section->index < s.num_section_indices) {
        base_section_addresses[section->index] = load_address;
    }
}

void override_function(uint32_t guest_address, GuestFunction* func) {
    state().functions.set(guest_address, func);
}

uint64_t function_map_generation() {
    return state().functions.generation();
}

GuestFunction* find_function(uint32_t guest_address) {
    return state().functions.find(guest_address);
}

GuestFunction* get_section_function(uint32_t section_rom, uint32_t guest_address) {
    auto& s = state();
    auto it = s.rom_to_row.find(section_rom);
    if (it == s.rom_to_row.end()) {
        return nullptr;
    }
    const SectionEntry& section = s.rows[it->second];
    // Relative to the section's ram field, not to where it was last loaded: ram 0x80100000 and
    // address 0x80100040 give offset 0x40.
    const uint32_t offset = guest_address - section.ram;
    for (uint64_t i = 0; i < section.num_functions; ++i) {
        if (section.functions[i].offset == offset) {
            return section.functions[i].func;
        }
    }
    return nullptr;
}

GuestFunction* get_function_in_section(uint16_t row, uint32_t offset) {
    const SectionFunctionEntry* entry = entry_at_offset(row_at(row), offset);
    return entry != nullptr ? entry->func : nullptr;
}

bool get_function_entry(uint16_t row, uint32_t offset, SectionFunctionEntry& out) {
    return copy_entry(entry_at_offset(row_at(row), offset), out);
}

uint32_t get_section_ram(uint16_t row) {
    return state().rows[row].ram;
}

namespace {
// A null relocs pointer yields an empty span whatever num_relocs says.
std::span<const SectionRelocEntry> relocs_of(const SectionEntry* section) {
    if (section == nullptr || section->relocs == nullptr) {
        return {};
    }
    return {section->relocs, static_cast<size_t>(section->num_relocs)};
}
} // namespace

std::span<const SectionRelocEntry> get_section_relocs(uint16_t row) {
    return relocs_of(row_at(row));
}

const std::unordered_map<uint32_t, uint16_t>& get_section_rom_map() {
    return state().rom_to_row;
}

// The 64-bit result keeps -1 distinct from every 32-bit address; 0x80400000 stays positive.
int64_t get_patch_section_ram(uint16_t patch_row) {
    const SectionEntry* row = patch_row_at(patch_row);
    return row != nullptr ? int64_t{row->ram} : -1;
}
int64_t get_patch_section_rom(uint16_t patch_row) {
    const SectionEntry* row = patch_row_at(patch_row);
    return row != nullptr ? int64_t{row->rom} : -1;
}
// Here entry is a position in the function array, whereas get_patch_function_entry takes a byte
// offset.
GuestFunction* get_patch_section_function(uint16_t patch_row, size_t entry) {
    const SectionEntry* row = patch_row_at(patch_row);
    return row != nullptr && entry < row->num_functions ? row->functions[entry].func : nullptr;
}
bool get_patch_function_entry(uint16_t patch_row, uint32_t offset, SectionFunctionEntry& out) {
    return copy_entry(entry_at_offset(patch_row_at(patch_row), offset), out);
}
std::span<const SectionRelocEntry> get_patch_section_relocs(uint16_t patch_row) {
    return relocs_of(patch_row_at(patch_row));
}
const std::unordered_map<uint32_t, uint16_t>& get_patch_section_rom_map() {
    return state().patch_rom_to_row;
}
std::span<const uint8_t> get_patch_data() {
    return state().patch_data;
}
// Finds functions of the main table whose host pointer also appears in a patch row, and maps each
// to that patch row and its position there. Indexing the patch functions first lets one pass over
// the main rows suffice.
std::unordered_map<GuestFunction*, std::pair<uint16_t, size_t>> build_function_index_map() {
    const auto& s = state();
    std::unordered_map<GuestFunction*, std::pair<uint16_t, size_t>> patch_entries;
    for (size_t p = 0; p < s.patch_rows.size(); ++p) {
        for (uint64_t i = 0; i < s.patch_rows[p].num_functions; ++i) {
            // try_emplace keeps the first place found for a pointer listed more than once.
            patch_entries.try_emplace(s.patch_rows[p].functions[i].func, static_cast<uint16_t>(p), i);
        }
    }
    std::unordered_map<GuestFunction*, std::pair<uint16_t, size_t>> overridden;
    if (patch_entries.empty()) {
        return overridden;
    }
    for (const SectionEntry& row : s.rows) {
        for (uint64_t i = 0; i < row.num_functions; ++i) {
            if (auto it = patch_entries.find(row.functions[i].func); it != patch_entries.end()) {
                overridden.insert(*it);
            }
        }
    }
    return overridden;
}

std::span<const SectionEntry> section_rows() {
    return state().rows;
}
size_t num_section_indices() {
    return state().num_section_indices;
}
std::span<const uint32_t> overlay_order() {
    return state().overlay_order;
}
// Views the vector itself: a load_section that adds an entry may reallocate it, so do not hold the
// span across loads.
std::span<const LoadedSection> loaded_sections() {
    return state().loaded;
}

} // namespace recomp
