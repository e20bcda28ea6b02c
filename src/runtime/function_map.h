// Section table and function map.
//
// The generated code comes with a table of its code sections (rows, ascending by image offset) and
// their functions. At each game start `init_overlays` rebuilds the per-section load addresses and
// empties the function map; `load_section` then enters a section's functions at the address it was
// loaded to. Translated code calls through `get_function` for every call whose target is not bound
// at translation time, so overlays, host replacements and mods can all change what an address runs.
//
// Runs on the thread that holds the guest turn (or the game start before the game runs); no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>

#include "runtime/function_table.h"
#include "runtime/guest_context.h"

namespace recomp {

struct SectionFunctionEntry {
    GuestFunction* func;
    uint32_t offset;   // from the section's `ram`
    uint32_t rom_size; // bytes of game code the function covers
};

struct SectionRelocEntry {
    uint32_t offset;         // place in this section
    uint32_t target_offset;  // offset inside the target section
    uint16_t target_section; // a section index; may name one without a row (0xFFFE occurs)
    uint32_t type;           // MIPS ELF relocation: 2 word, 4 jump target, 5 high half, 6 low half
};

// The translation of a game function whose section-table entry names a host wrapper instead; the
// generated code lists these so the wrappers can be bound to what they wrap.
struct WrappedTranslation {
    uint32_t address;
    GuestFunction* translation;
};

struct SectionEntry {
    uint32_t rom;  // offset of the section's code in the game image
    uint32_t ram;  // guest address the section was linked at
    uint32_t size; // bytes of code
    const SectionFunctionEntry* functions;
    uint64_t num_functions;
    const SectionRelocEntry* relocs; // null when none
    uint64_t num_relocs;
    uint64_t index; // index among all sections of the link (not the row number)
};

// A section entered at a load address, in the order sections were entered.
struct LoadedSection {
    uint32_t loaded_ram;
    uint16_t row;
    bool operator==(const LoadedSection&) const = default;
};

// Current load address of every section index; translated code of relocatable sections reads it.
extern uint32_t* base_section_addresses;

// Stores the section table (rows ascending by `rom`) and the overlay order list. The arrays must
// outlive the program's use of them. Called once, before the runtime starts.
void register_sections(const SectionEntry* rows, size_t num_rows, size_t num_section_indices,
                       const uint32_t* overlay_order, size_t num_overlay_order);

// Empties the function map, allocates a fresh zero-filled `base_section_addresses`, sets each row's
// slot to its link address and rebuilds the image-address map. The loaded sections list is kept.
void init_overlays();

// Enters every function of the row at `load_address` + offset (replacing what was there), records
// (load_address, row) once in the loaded sections list and sets the row's slot to `load_address`.
void load_section(uint16_t row, uint32_t load_address);

// Adds or replaces the map entry of a guest address.
void override_function(uint32_t guest_address, GuestFunction* func);

// Changes whenever an entry of the map is added, replaced or erased, or the map is emptied.
uint64_t function_map_generation();

// The map entry, or null; unlike get_function it never ends the process.
GuestFunction* find_function(uint32_t guest_address);

// Section lookups; missing rows answer their "nothing" value.
GuestFunction* get_section_function(uint32_t section_rom, uint32_t guest_address);
GuestFunction* get_function_in_section(uint16_t row, uint32_t offset);
bool get_function_entry(uint16_t row, uint32_t offset, SectionFunctionEntry& out);
uint32_t get_section_ram(uint16_t row); // the row must exist
std::span<const SectionRelocEntry> get_section_relocs(uint16_t row);
const std::unordered_map<uint32_t, uint16_t>& get_section_rom_map();

// Patch sections: code the program supplies for game addresses, in the row format of the game's
// sections (ascending by `rom`, which is an offset in `patch_image`). A game function whose row entry
// shares its native function with a patch entry is one the program overrides. Every lookup answers
// that nothing is there until some are registered; registering none (an empty list) takes them away.
// The arrays and the image must outlive their use. Called before the game starts.
void register_patch_sections(const SectionEntry* rows, size_t num_rows, std::span<const uint8_t> patch_image);
std::span<const SectionEntry> patch_section_rows();
int64_t get_patch_section_ram(uint16_t patch_row);
int64_t get_patch_section_rom(uint16_t patch_row);
GuestFunction* get_patch_section_function(uint16_t patch_row, size_t entry);
bool get_patch_function_entry(uint16_t patch_row, uint32_t offset, SectionFunctionEntry& out);
std::span<const SectionRelocEntry> get_patch_section_relocs(uint16_t patch_row);
const std::unordered_map<uint32_t, uint16_t>& get_patch_section_rom_map();
std::span<const uint8_t> get_patch_data();
// Base function -> (patch row, entry number) of the patch entry sharing its native function.
std::unordered_map<GuestFunction*, std::pair<uint16_t, size_t>> build_function_index_map();

// Registered state, for overlays, the mod system and tests.
std::span<const SectionEntry> section_rows(); // ascending by `rom` once init_overlays ran
size_t num_section_indices();
std::span<const uint32_t> overlay_order();
std::span<const LoadedSection> loaded_sections();

} // namespace recomp

namespace recomp::detail {
// Never destroyed: a guest thread still parked at process exit may wake into a lookup.
union ProcessFunctionTable {
    constexpr ProcessFunctionTable() : table() {}
    ~ProcessFunctionTable() {}
    FunctionTable table;
};
extern ProcessFunctionTable function_table;
[[noreturn]] void missing_function(uint32_t guest_address);
} // namespace recomp::detail

// The function at a guest address. Ends the process with "Failed to find function at 0x%08X" on
// standard error (exit code 1) when there is none: translated code has no other way to fail a call.
// Inline: translated code makes this lookup at about every call whose target is not fixed.
inline GuestFunction* get_function(uint32_t guest_address) {
    GuestFunction* func = recomp::detail::function_table.table.find(guest_address);
    if (func == nullptr) [[unlikely]] {
        recomp::detail::missing_function(guest_address);
    }
    return func;
}
