// Games the runtime can host, each described by a registration record from the game layer.
//
// Registrations are made on the main thread before the runtime starts and live until the process
// ends; afterwards the table is only read.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "runtime/guest_context.h"

namespace recomp {

// Converts `image` (console byte order) in place when it is the game's unconverted cartridge image and
// answers true; answers false with `image` as it was otherwise. The runtime adopts the converted bytes
// as they are. It reads the image into a vector with `converted_image_capacity` bytes of room, so a
// conversion that grows the image within that room moves nothing.
using ConvertImageHook = std::function<bool(std::vector<uint8_t>& image)>;
using ContextHook = std::function<void(uint8_t* rdram, GuestCpuContext* ctx)>;

struct GameRegistration {
    uint64_t rom_hash = 0;     // XXH3-64 of the accepted image (console order, after conversion)
    std::string internal_name; // the name in the image header at byte 0x20
    std::string display_name;  // must not be empty
    std::string game_id;       // key; also the stored image's and the save's file name
    std::string mod_game_id;   // empty: the game takes no mods
    uint32_t save_type = 0;    // SaveKind
    const uint8_t* thumbnail = nullptr;
    uint64_t thumbnail_size = 0;
    bool reserved_flag = false;
    ConvertImageHook convert_image;
    uint64_t converted_image_capacity = 0; // room for the image a conversion grows (capped at 256 MiB)
    bool skip_conversion = false;
    uint32_t entry_address = 0;
    GuestFunction* entry = nullptr;
    ContextHook on_thread_start;    // for every new guest thread's register record
    std::function<void()> on_start; // first thing at game start
    ContextHook on_boot;            // after the boot words are written
};

// Adds the registration (an id already present keeps its first one) and registers its mod game id
// with the mod system. An empty display name is fatal. Answers true.
bool register_game(const GameRegistration& registration);

// The registration of a game id, or null.
const GameRegistration* find_game(const std::string& game_id);
std::vector<std::string> registered_game_ids();

// The save type of the game being started; stored by the game start, read by the save services.
void set_save_type(uint32_t save_type);
uint32_t get_save_type();

} // namespace recomp
