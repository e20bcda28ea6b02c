// The values that identify this game and its images. The real game's hashes belong to its image and are
// not known to this repository; the generated code library that is linked in sets the identity of its
// game (the program links the test game's), and tests set their own.
#pragma once

#include <cstdint>
#include <string>

namespace velto {

struct GameIdentity {
    uint64_t converted_image_hash = 0; // XXH3-64 of the flat (converted) image, the registered hash
    uint64_t cartridge_image_hash = 0; // XXH3-64 of the unconverted 32 MiB cartridge the converter knows
    uint32_t usa_image_crc32 = 0;      // CRC-32 of the converted USA image the language bundles were made for
    // The registration's names: the image header's name, the name players see, the game's key (also the
    // stored image's and the save's file name), the mods' game id, and the save kind.
    std::string internal_name = "POMKI VELTO";
    std::string display_name = "Pomki-Velto";
    std::string game_id = "pv.n64.us.1.0";
    std::string mod_game_id = "pv";
    uint32_t save_type = 2; // EEPROM 16 kbit
};

const GameIdentity& game_identity();
void set_game_identity(const GameIdentity& identity);

} // namespace velto
