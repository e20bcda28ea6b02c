// Four or eight world pairs blended at once: the frames between game frames spend most of their CPU turning
// each matched world's two decompositions into the matrices at the two weights a display frame needs and
// inverting the newer one. Done four worlds to an SSE register or eight to an AVX one (one per lane), it
// gives bit for bit what `interpolate_world_pair` and `invert_matrix` give for each world alone
// (matrix_kernels.h). Eight to a register took a quarter less of a display frame than four at 10k worlds.
//
// Every pair given must blend its decompositions (`blends_decompositions`); spherical rotation blends,
// as the world-lerp pass asks for. Plain function; nothing here allocates.
#pragma once

#include "renderer/display_list/float_lanes.h"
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

// The same for eight worlds at once, one AVX register a value: only where `wide_lanes_available`.
void blend_eight_worlds(const WorldPair* const pairs[8], float wp, float wc,
                        const WorldBlendOutput outputs[8]);

} // namespace RO64
