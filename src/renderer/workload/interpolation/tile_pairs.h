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
#include <vector>

#include "renderer/display_list/draw_call.h"
#include "renderer/display_list/vector_types.h"
#include "renderer/workload/interpolation/draw_signatures.h"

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

// One frame's draws and their tiles, with the draws' signatures (sorted). A map of a projection group names
// each draw by its projection's position in the group and its index there: `firstCalls` holds, per
// position, the index of that projection's first draw in `calls` (null: one projection, from draw 0).
// `textures` are the draws' own tiles, one per tile, for their texture hashes (null: every hash 0).
struct FrameTiles {
    const DrawSignatureMap* signatures = nullptr;
    const std::vector<DrawCall>* calls = nullptr;
    const std::vector<RDPTile>* tiles = nullptr;
    const uint32_t* firstCalls = nullptr;
    uint32_t positions = 0;
    const std::vector<DrawCallTile>* textures = nullptr;
};

// Pairs the tiles of one pair of projection groups into `states` (one per current tile, kept from earlier
// group pairs of the frame), `taken` marking the previous frame's tiles. Only draws whose matrices' groups
// track tiles (TILE not 0) offer theirs. For each signature both groups draw, the k-th tile of every such
// current draw is a candidate for the k-th tile of every such previous draw with as many tiles; under
// TILE 2 two tiles that both carry a texture hash must carry the same one. Candidates pair in ascending
// order as `pair_tile` says, each current and each previous tile once. `carried` are the previous frame's
// own tile states (null: none). Draws or tile ranges outside a frame's lists pair nothing. Returns whether
// some paired tile moved.
bool pair_group_tiles(const FrameTiles& current, const FrameTiles& previous,
                      const std::vector<TileScrollState>* carried, std::vector<TileScrollState>& states,
                      std::vector<uint8_t>& taken);

// The same over one map of all the frames' draws, `states` and the previous tiles' marks fresh.
bool pairFrameTiles(const FrameTiles& current, const FrameTiles& previous,
                    const std::vector<TileScrollState>* carried, std::vector<TileScrollState>& states);

// `current`'s tiles at `weight` between the previous frame and it: a paired tile's rectangle lies its
// scroll offset times (1 - weight) back from the current one; every other word is the current tile's.
void interpolateTiles(const std::vector<RDPTile>& current, const std::vector<TileScrollState>& states,
                      float weight, std::vector<RDPTile>& out);

} // namespace RO64
