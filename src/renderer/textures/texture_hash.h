// Identity of a texture loaded into the console's 4 KiB texture memory (TMEM): XXH3-64 over the TMEM
// bytes its tile reads, the palette entries it uses and a few tile parameters.
//
// Versions 0 to 5 exist because packs record the version their hashes were made with; every load is
// identified with kCurrentTextureHashVersion and rehashed with a pack's older version on lookup.
//   0, 1  texels as one run from the first row to the end of the last, gaps included; whole palette
//   2     rows shorter than the stride hashed one by one, gaps skipped
//   3     with a palette in use the texel area wraps at 2048 bytes instead of 4096
//   4     the trailing partial word of odd rows in the order odd rows store their 32-bit halves
//   5     only the palette entries the hashed texels use
// Every run stays inside the 4096 bytes of TMEM. Nothing is allocated; the state is on the stack.
#pragma once

#include <cstdint>

#include "renderer/display_list/tile_descriptor.h"

namespace RO64 {

inline constexpr uint32_t kCurrentTextureHashVersion = 5;

// `tmem` holds kTmemSize bytes. A height of 0 hashes no texels.
uint64_t hashTextureMemory(const uint8_t* tmem, const TileDescriptor& tile, uint32_t width, uint32_t height,
                           uint32_t tlut, uint32_t version);

} // namespace RO64
