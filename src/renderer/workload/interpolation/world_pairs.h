// World-matrix pairs between two game frames and the clip positions of a frame between them.
//
// Each world matrix of the current frame looks for its partner among the previous frame's: the matrix
// loaded from the same console address, the k-th load of that address pairing with the previous frame's
// k-th. View-projection matrices pair by their index when both frames have the same number of them. A
// frame between the two then places every vertex with the world and view-projection matrices interpolated
// linearly at the frame's weight (0 the previous frame, 1 the current one); a vertex whose world matrix
// has no partner keeps the clip position the interpreter computed for the current frame.
//
// Indices read from the frames are checked: a transform or projection index outside its frame's lists,
// or a partner index outside the previous frame's, counts as unpaired. Plain functions over `DrawData`;
// the caller owns every buffer (the outputs keep their storage from frame to frame).
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/draw/draw_data.h"
#include "renderer/workload/interpolation/transform_pair.h"

namespace RO64 {

// The pair of every world matrix of `current` (one state per entry of its `worldTransforms`). Entry 0,
// the default matrix, pairs with the previous frame's entry 0.
void pairWorldTransforms(const DrawData& current, const DrawData& previous,
                         std::vector<TransformPairState>& pairs);

// How many of the states are paired.
uint32_t countPaired(const std::vector<TransformPairState>& pairs);

// The clip position of every vertex of `current` at `weight`, into `clip` (resized to the vertex count).
void interpolateClipPositions(const DrawData& current, const DrawData& previous,
                              const std::vector<TransformPairState>& pairs, float weight,
                              std::vector<Float4>& clip);

} // namespace RO64
