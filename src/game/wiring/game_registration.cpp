/*
 * Turns the generated tables and the game identity into one record for the runtime, and hands over
 * the section tables. The record's callbacks are stored for later use, so the boot callback
 * captures what it needs by value. Registering the tables also publishes the overlay-area end
 * through an atomic, which overlay_area_end reads without a lock.
 */
#include "game/wiring/game_registration.h"

#include <atomic>

#include "game/integration/function_overrides.h"
#include "game/integration/game_identity.h"
#include "game/integration/image_conversion.h"
#include "game/language/language_hook.h"
#include "game/wiring/hook_registration.h"

namespace velto {

namespace {

constexpr uint32_t kOverlayAreaStart = 0x80800000;
constexpr uint32_t kOverlayAreaEnd = 0xA0000000;

// Equal to the area's start until register_section_tables stores a computed end, so an earlier
// reader sees an empty area.
std::atomic<uint32_t> g_overlay_area_end{kOverlayAreaStart};

} // namespace

uint64_t get_entrypoint_address() {
    // The int32_t step makes the widening copy the sign bit: 0x80000400 becomes
    // 0xFFFFFFFF80000400.
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(kEntryAddress)));
}

recomp::GameRegistration make_game_registration(const GeneratedGameTables& tables) {
    recomp::GameRegistration record;
    const GameIdentity& identity = game_identity();
    record.rom_hash = identity.converted_image_hash;
    record.internal_name = identity.internal_name;
    record.display_name = identity.display_name;
    record.game_id = identity.game_id;
    record.mod_game_id = identity.mod_game_id;
    record.save_type = identity.save_type;
    // A borrowed pointer: the bytes behind tables.thumbnail have to outlive the record.
    record.thumbnail = tables.thumbnail.data();
    record.thumbnail_size = tables.thumbnail.size();
    record.reserved_flag = true;
    record.convert_image = [](std::vector<uint8_t>& image) {
        return convert_rom_image(image) == ImageConversion::Converted;
    };
    record.converted_image_capacity = kConvertedImageCapacity;
    record.skip_conversion = false;
    record.entry_address = static_cast<uint32_t>(get_entrypoint_address());
    record.entry = tables.entry;
    record.on_start = language::apply_language_pack;
    // Copying the boot pointer keeps the lambda independent of `tables`, which may be gone by
    // then.
    record.on_boot = [boot = tables.boot](uint8_t* rdram, GuestCpuContext* ctx) {
        // The game layer's hooks are named before the installer reads the plan.
        velto_game_layer::register_game_layer_hooks();
        if (boot != nullptr) {
            boot(rdram, ctx);
        }
        register_function_overrides();
    };
    return record;
}

uint32_t compute_overlay_area_end(std::span<const recomp::SectionEntry> sections) {
    uint32_t end = kOverlayAreaStart;
    for (const recomp::SectionEntry& section : sections) {
        if (section.ram < kOverlayAreaStart || section.ram >= kOverlayAreaEnd) {
            continue;
        }
        // Added in 64 bits so that the sum cannot wrap. Once stored, 0xFFFFFFFF survives later
        // sections, because no end that fits in 32 bits exceeds it.
        const uint64_t section_end = uint64_t{section.ram} + section.size;
        if (section_end > 0xFFFFFFFFull) {
            end = 0xFFFFFFFF;
        } else if (section_end > end) {
            end = static_cast<uint32_t>(section_end);
        }
    }
    return end;
}

void register_section_tables(const GeneratedGameTables& tables) {
    g_overlay_area_end.store(compute_overlay_area_end(tables.sections));
    recomp::register_sections(tables.sections.data(), tables.sections.size(), tables.section_index_count,
                              tables.overlay_numbers.data(), tables.overlay_numbers.size());
    set_overlay_entry_table(tables.overlay_entries);
    register_wrapped_translations(tables.wrapped);
}

uint32_t overlay_area_end() {
    return g_overlay_area_end.load();
}

} // namespace velto
