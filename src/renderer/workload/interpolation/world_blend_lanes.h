// Four world pairs blended at once: the frames between game frames spend most of their CPU turning each
// matched world's two decompositions into the matrices at the two weights a display frame needs and
// inverting the newer one. Done four worlds to a register (one per lane), it gives bit for bit what
// `interpolate_world_pair` and `invert_matrix` give for each world alone (matrix_kernels.h).
//
// Every pair given must blend its decompositions (`blends_decompositions`); spherical rotation blends,
// as the world-lerp pass asks for. Plain function; nothing here allocates.
#pragma once

#include "renderer/display_list/vector_types.h"
#include "renderer/workload/interpolation/transform_pair.h"

namespace RO64 {

// Where one world's results go.
struct WorldBlendOutput {
    Matrix4* atPreviousWeight = nullptr; // at `wp`
    Matrix4* atWeight = nullptr;         // at `wc`
    Matrix4* inverse = nullptr;          // of the matrix at `wc`
};

void blend_four_worlds(const WorldPair* const pairs[4], float wp, float wc,
                       const WorldBlendOutput outputs[4]);

} // namespace RO64
