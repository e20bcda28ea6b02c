// The values that identify this game's images. The real game's values belong to its image and are not
// known to this repository; the program registers the test game, and tests set their own.
#pragma once

#include <cstdint>

namespace velto {

struct GameIdentity {
    uint64_t converted_image_hash = 0; // XXH3-64 of the flat (converted) image, the registered hash
    uint64_t cartridge_image_hash = 0; // XXH3-64 of the unconverted 32 MiB cartridge the converter knows
    uint32_t usa_image_crc32 = 0;      // CRC-32 of the converted USA image the language bundles were made for
};

const GameIdentity& game_identity();
void set_game_identity(const GameIdentity& identity);

} // namespace velto
