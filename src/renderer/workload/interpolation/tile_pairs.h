// Texture tiles that scroll between two game frames: a paired tile's rectangle change becomes its scroll
// offset, which frames between the two may move part of the way.
//
// A pair is made only between tiles of the same kind (format, size, stride, masks, clamp bits and shifts;
// the TMEM address and palette may differ; a NaN shift never compares equal), once per current tile and once
// per previous tile. The offset carried from the frame before stays while the current rounded rectangle is
// the previous one plus that offset, modulo the wrap period (4 x mask; an axis with mask 0 does not wrap);
// otherwise a change smaller than half a period (2 x mask) becomes the new offset, and a larger jump keeps
// the old one. A clamped or mirrored axis is never steady.
#pragma once

#include <cstdint>

#include "renderer/display_list/draw_call.h"
#include "renderer/display_list/vector_types.h"

namespace RO64 {

struct TileScrollState {
    Float4 scrollOffset; // change of (uls, ult, lrs, lrt) from the previous tile
    Float4 scrollOrigin; // current (uls, ult, lrs, lrt) minus the carried offset
    uint8_t valid = 0;   // paired this frame
};

bool tilesMayPair(const RDPTile& current, const RDPTile& previous);

// Pairs current tile `a` (state `e`) with previous tile `b`; `carried` is the previous tile's own state of
// the frame before, or null. False (nothing changed) when `e` is already paired, `previousTaken` is set or
// the tiles differ in kind; otherwise sets `previousTaken`, and `tileDeltas` when the rectangle moved.
bool pair_tile(TileScrollState& e, const TileScrollState* carried, const RDPTile& a, const RDPTile& b,
               bool& previousTaken, bool& tileDeltas);

} // namespace RO64
