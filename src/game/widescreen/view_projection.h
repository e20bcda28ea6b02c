// The host version of the game's view-projection builder (0x800E44FC) with its re-apply (0x800E4640)
// and reset (0x800E4628) companions. They stand in the section table at those addresses and write the
// display-list commands the game expects; on the one map whose projection the game builds for a wide
// view (mode 3, map 395) the projection is widened with the window when the aspect setting is Expand.
//
// Everything the builder writes (argument record, display-list cursor, matrix pool) goes through the
// checked guest memory: when any of it lies outside console memory the builder writes nothing.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

namespace velto {

void build_view_projection(uint8_t* rdram, GuestCpuContext* ctx);   // 0x800E44FC
void emit_projection_reload(uint8_t* rdram, GuestCpuContext* ctx);  // 0x800E4640
void reset_projection_reload(uint8_t* rdram, GuestCpuContext* ctx); // 0x800E4628

// The console's 64-byte fixed-point matrix (15.16, integer halves first); false, with nothing
// written, when the 64 bytes are not console memory.
bool write_guest_fixed_matrix(uint8_t* rdram, uint32_t address, const float m[16]);
// Widens the first column of the row-major projection on the wide map; leaves it alone otherwise.
void apply_wide_map_projection_fix(uint8_t* rdram, float m[16]);

} // namespace velto
