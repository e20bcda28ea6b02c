// The game's entry in the runtime's game list: identity, save storage, thumbnail, entry point and the
// three hooks through which the game layer takes part in image selection and game start; and the
// registration of the generated section tables with the overlay-area end they imply.
#pragma once

#include <cstdint>
#include <span>

#include "game/integration/overlays.h"
#include "runtime/function_map.h"
#include "runtime/game_registration.h"

namespace velto {

// The generated parts of the game's code, as one record.
struct GeneratedGameTables {
    std::span<const recomp::SectionEntry> sections;
    size_t section_index_count = 0;
    std::span<const uint32_t> overlay_numbers;
    std::span<const OverlayEntryRow> overlay_entries;
    GuestFunction* entry = nullptr; // the translated function at the entry address
    std::span<const uint8_t> thumbnail;
    // Boot work the generated code brings besides its tables (null when the section table holds all of
    // it); runs when the boot words are written, before the hook plan is installed.
    void (*boot)(uint8_t* rdram, GuestCpuContext* ctx) = nullptr;
    // The translations of the functions whose table entries name host wrappers; the wrappers are bound to
    // them when the tables are registered.
    std::span<const recomp::WrappedTranslation> wrapped;
};

inline constexpr uint32_t kEntryAddress = 0x80000400;

// The guest entry address, sign-extended to 64 bits.
uint64_t get_entrypoint_address();

// The game's registration record for these tables: identity, image hash and save kind from the game
// identity, the image conversion and language hooks, and a boot that runs the tables' own boot work and
// then installs the hook plan.
recomp::GameRegistration make_game_registration(const GeneratedGameTables& tables);

// The highest end (address + size, 64-bit) of the sections placed in the overlay area
// [0x80800000, 0xA0000000), at least 0x80800000; 0xFFFFFFFF when an end does not fit in 32 bits.
uint32_t compute_overlay_area_end(std::span<const recomp::SectionEntry> sections);

// Computes and keeps the overlay-area end, then registers the section table, the overlay numbers and the
// overlay entry table, keeps the wrapped translations and binds the diagnostics' wrappers to them. Called
// once, before the game starts.
void register_section_tables(const GeneratedGameTables& tables);
uint32_t overlay_area_end();

} // namespace velto
