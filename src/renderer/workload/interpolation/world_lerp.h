// The world matrices of a frame between two game frames, and the guards that keep meshes whole.
//
// For every world matrix of the frame being drawn, `build_world_lerp_pairs` records its previous partner
// beside it, interpolates the pair at the frame's weight `wc` (and at `wp`, the weight of the display
// frame shown before) and inverts the result; a world without a partner keeps its current matrix. Then the
// guards run in a fixed order, each repairing interpolations that would tear a model apart:
// translation coherence with the closure guard (held worlds joined by faces to moving ones move too),
// segment coherence (a held segment among gliding ones glides), joint coherence (limbs stay on their
// joints), the spike guard (a body whose faces stretch falls back to element-wise blending or to the
// current matrices), and last the rod-classify audit, which only writes.
//
// A pair counts as matched only when it says so and its partner index lies inside the previous frame's
// matrices; a pair table whose previous slot is outside the ring has no previous frame at all. Both are
// read that way everywhere here, the audits and the snapshot included.
//
// Matrices are row-vector (p' = p x M), the translation in row 3. Plain functions over the caller's
// buffers; used by the workload thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/display_list/draw_data.h"
#include "renderer/display_list/vector_types.h"
#include "renderer/workload/interpolation/transform_pair.h"
#include "renderer/workload/interpolation/world_lerp_switches.h"
#include "renderer/workload/interpolation/world_pairs.h"

namespace RO64 {

class WorldLerpAudit;
class RodClassifyAudit;
class LocalPairSnapshotState;
struct Workload;

// Which frames and matching `WorldLerpArrays::worldTransformPairs` holds: every display frame between the
// same two game frames has the same matrices and pairs, so the pass writes them for the first and keeps
// them for the rest. Known only when the workload's id (and, with pairs, the previous frame's) is.
struct WorldTransformPairsSource {
    uint64_t workloadId = 0;
    uint64_t previousWorkloadId = 0;
    const DrawData* data = nullptr;
    const DrawData* previous = nullptr;
    const void* pairs = nullptr;
    uint32_t previousSlot = 0;
    size_t count = 0;
    bool hasPairs = false;

    bool known() const { return workloadId != 0 && (!hasPairs || previousWorkloadId != 0); }
    bool operator==(const WorldTransformPairsSource&) const = default;
};

// The pass's results for one workload; storage is kept from frame to frame.
struct WorldLerpArrays {
    std::vector<Matrix4> worldTransformPairs;                 // 2N: previous (or current), current
    std::vector<Matrix4> interpolatedWorldTransforms;         // N at wc (empty without pairs)
    std::vector<Matrix4> interpolatedWorldInverses;           // N
    std::vector<Matrix4> previousInterpolatedWorldTransforms; // N at wp (empty without pairs)
    WorldTransformPairsSource pairsSource;                    // what `worldTransformPairs` was written for
};

// One workload as the pass sees it: its id, its draw data (world matrices, vertices, faces) and the
// arrays the pass writes.
struct WorldLerpWorkload {
    uint64_t workloadId = 0;
    const DrawData* data = nullptr;
    WorldLerpArrays* arrays = nullptr;
};

// The matching's result for one workload: one pair record per world matrix, and the ring slot of the
// previous workload they refer to.
struct WorldPairTable {
    const std::vector<WorldPair>* pairs = nullptr;
    uint32_t previousSlot = 0;
    bool valid = false;
};

// What the pass and its guards consult besides the frames: the switches, whether the frame is forced to
// its current endpoint, and the diagnostics' sinks (null: off).
struct WorldLerpContext {
    const WorldLerpSwitches* switches = nullptr;
    bool endpointCurrent = false;
    WorldLerpAudit* audit = nullptr;
    RodClassifyAudit* rodAudit = nullptr;
    LocalPairSnapshotState* snapshot = nullptr;
};

// The pass over one workload. `previousWorkloadId` is the previous frame's id (for the snapshot), 0 when
// not known. `previous` is the previous frame's draw data (null: none). `previousValid`: the previous
// frame's table holds a usable matching.
struct WorldLerpPass {
    WorldLerpWorkload workload;
    WorldPairTable table;
    const DrawData* previous = nullptr;
    uint64_t previousWorkloadId = 0;
    bool previousValid = false;
    float wp = 0.0f;
    float wc = 1.0f;
    const Workload* recorded = nullptr; // its draws, for the local-pair snapshot (null: none)
};
void build_world_lerp_pairs(const WorldLerpPass& pass, const WorldLerpContext& context);

// The normals' matrices for `worlds`, the frame's world matrices as placed from the pass's
// `interpolatedWorldTransforms` (or its current matrices where those are missing): the transposes of the
// inverses the pass already made, where it made them for these same matrices, else each inverted here.
void world_normal_transforms(const WorldLerpArrays& arrays, const std::vector<Matrix4>& worlds,
                             std::vector<Matrix4>& normals);

// What a display frame between two game frames draws with, from the pass's arrays: `interpolateTransforms`
// at `weight` with `interpolatedWorldTransforms` into `out`, `world_normal_transforms` for `out.worlds`
// into `normals`, and `interpolateTransforms` at `previousWeight` with
// `previousInterpolatedWorldTransforms` into `before`; returns what the first returns. When both weights
// lie before the current frame and the pass wrote all three arrays, the three are made in one walk over the
// worlds, which reads each pair record once instead of twice (at 10k worlds the records no longer fit a
// core's cache, and the second walk took a tenth of the frame); otherwise the three calls run in turn.
bool interpolate_display_transforms(const DrawData& current, const DrawData& previous,
                                    const WorkloadPairTables& pairs, const WorldLerpArrays& arrays,
                                    float weight, float previousWeight, FrameTransforms& out,
                                    std::vector<Matrix4>& normals, FrameTransforms& before);

// Helpers shared by the guards.
// The previous frame's draw data the table refers to, or null when the table has no usable previous slot.
inline const DrawData* previousFrameOf(const WorldPairTable& table, const DrawData* previous) {
    return table.previousSlot <= 3 ? previous : nullptr;
}
// Whether world k is matched with a partner inside the previous frame's matrices.
bool pairMatched(const WorldPairTable& table, const DrawData* previous, size_t k);
// The full 4x4 inverse by cofactors (matrix_math's `inverse`).
Matrix4 invert_matrix(const Matrix4& m);
float determinant4(const Matrix4& m);
Float3 originOf(const Matrix4& m);
// p (w = 1) times m, without a division by w.
Float3 affinePoint(const Float3& p, const Matrix4& m);
float distance3(const Float3& a, const Float3& b);
// Union-find with path halving; `unite_sets` links the second root under the first.
uint32_t find_set(std::vector<uint32_t>& parent, uint32_t x);
void unite_sets(std::vector<uint32_t>& parent, uint32_t a, uint32_t b);

// The guards, in the order the pass runs them (see the file comment). Each changes only entries of the
// three interpolated arrays of `w`; `previous` is the previous frame's draw data (null: none).
struct TranslationCoherenceCounters {
    uint32_t coherenceForced = 0;
    uint32_t gateReleased = 0;
    uint32_t heldIsolated = 0;
    uint32_t heldToCurrent = 0;
    uint32_t guardElementwise = 0;
};
TranslationCoherenceCounters apply_translation_coherence(WorldLerpWorkload& w, const WorldPairTable& t,
                                                         const DrawData* previous, float wp, float wc,
                                                         const WorldLerpContext& context);
uint32_t apply_segment_coherence(WorldLerpWorkload& w, const WorldPairTable& t, const DrawData* previous,
                                 float wp, float wc, const WorldLerpContext& context);
uint32_t apply_joint_coherence(WorldLerpWorkload& w, const WorldPairTable& t, const DrawData* previous,
                               float wp, float wc, const WorldLerpContext& context);
uint32_t apply_spike_guard(WorldLerpWorkload& w, const WorldPairTable& t, const DrawData* previous, float wp,
                           float wc, const WorldLerpContext& context);
// Unites worlds that move rigidly together: matched, invertible, origins within 25 units, and one's origin
// still within 0.5 of where it was in the other's frame.
void group_rigid_attachments(const WorldLerpWorkload& w, const WorldPairTable& t, const DrawData* previous,
                             std::vector<uint32_t>& parent);

// The process-wide released total of segment coherence (for its log line).
uint64_t segmentCoherenceReleasedTotal();

} // namespace RO64
