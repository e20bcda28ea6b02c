// The lookAt vectors of environment-mapped draws (lit, with texture generation) paired between two game
// frames, and how each moved.
//
// A draw's lookAt is the one its first vertex names (its texture-generation word, shifted right by 2).
// Within a pair of projection groups, every lookAt of a signature's draws in the current frame is a
// candidate for every lookAt of that signature's draws in the previous frame; candidates pair in ascending
// order, each current and each previous lookAt once. A paired lookAt keeps the change of both vectors
// (the fourth lanes 0); a pair always counts as a change, even of two equal vectors. Indices outside a
// frame's lists are dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/display_list/draw_data.h"
#include "renderer/workload/interpolation/draw_signatures.h"

namespace RO64 {

struct LookAtDelta {
    Float4 xDelta;     // current x less the previous x
    Float4 yDelta;     // current y less the previous y
    uint8_t valid = 0; // paired this frame
};

// One lookAt of a draw of a signature (while collected, the draw's first face index).
struct LookAtRef {
    uint64_t signature = 0;
    uint32_t lookAt = 0;
    bool operator==(const LookAtRef&) const = default;
};

// The lookAts of the lit, texture-generating draws of a group's map (its draws in `spans`, by the
// references' positions), sorted by signature and lookAt, each once.
void collect_lookat_refs(const DrawData& dd, const DrawSignatureMap& map, const CallSpan* spans,
                         uint32_t spanCount, std::vector<LookAtRef>& refs);

// Turns references that hold their draw's first face index into the lookAt that face's first vertex
// names, then sorts them by signature and lookAt, each once. A face or vertex outside the frame's lists
// drops the reference, and so does a lookAt past the frame's (said once per process).
void remap_lookat_refs(const DrawData& dd, std::vector<LookAtRef>& refs);

// Pairs the lookAts of one pair of groups into `states` (one per current lookAt), `taken` marking the
// previous frame's; `carried` are the previous frame's own states (null: none), copied into a new pair.
// True when some lookAt paired.
bool pair_lookats(const DrawData& current, const std::vector<LookAtRef>& now, const DrawData& previous,
                  const std::vector<LookAtRef>& before, const std::vector<LookAtDelta>* carried,
                  std::vector<LookAtDelta>& states, std::vector<uint8_t>& taken);

// The lookAts of a frame between two game frames at `weight` into `out`: each paired one (`deltas`, one per
// current lookAt) less its change times 1 - weight, the others and the fourth lanes as they are.
void interpolate_lookats(const std::vector<LookAtRecord>& current, const std::vector<LookAtDelta>& deltas,
                         float weight, std::vector<LookAtRecord>& out);

} // namespace RO64
