// The matching inside one pair of projection groups (projection_groups.h): which camera and which world
// matrices of the current frame continue which of the previous frame.
//
// Cameras pair by their position in the two groups: a real group id pairs with the same id, id 0 never
// pairs, and the default group (0xFFFFFFFF) pairs with whatever stands at that position, unless the views
// are a camera cut (which leaves the group pair's cameras and worlds unpaired). Once a position pairs,
// every later position of the group continues its state (the group's projections share their matrices).
//
// World matrices of draws with equal signatures in the two groups are candidates when their groups match
// (the same id, and the default group or ORDER 1); each candidate is scored by how far the matrix lies from
// where its partner's last step would put it, how much its axes turned and how far its origin moved on
// screen. A mirrored partner is never a candidate, nor (with ordered matching on) one whose volume differs
// by a factor of 8 or more. Candidates the ordered stages (ordered_matching.h) name go first, each part by
// ascending score, and each matrix and each previous matrix takes one partner. Matrices of real ids whose
// group has ORDER 0 pair by id before any of this (`pair_worlds_by_id`).
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include "renderer/display_list/draw_data.h"
#include "renderer/workload/interpolation/draw_signatures.h"
#include "renderer/workload/interpolation/transform_pair.h"

namespace RO64 {

struct WorldPairScore {
    float distance = FLT_MAX;
    float rotation = FLT_MAX;
    float screen = FLT_MAX;
    uint8_t valid = 0;
};

// How well `current` continues `previous` (`previousState` their partner's state of the frame before, or
// null); the view-projections place their origins on screen.
WorldPairScore score_world_pair(const Matrix4& current, const Matrix4& currentViewProjection,
                                const Matrix4& previous, const Matrix4& previousViewProjection,
                                const TransformPairState* previousState);

// Whether a world matrix of group `g` pairs by its draws: the default group, or a real id whose group has
// ORDER 1.
bool pairs_by_draws(const TransformGroup& g);

// Whether `current` may continue `previous` at all: a mirrored basis never continues an unmirrored one,
// and (with ordered matching on) a basis never one whose volume is 8 times its own or more. Such a partner
// is another object, and a blend would turn it inside out or swell it through the frames between.
bool bases_may_pair(const Matrix4& current, const Matrix4& previous);

// The group a world matrix or view-projection belongs to (a group index past the list: no group).
const TransformGroup& transformGroupOf(const DrawData& dd, const std::vector<uint32_t>& groupIndices,
                                       size_t i);

// Pairs the world matrices of real ids whose group has ORDER 0 with the previous frame's of the same id,
// equal ids in the order of their matrices. Sets `paired`, `previousIndex` and `taken[previous]`.
void pair_worlds_by_id(const DrawData& current, const DrawData& previous, std::vector<WorldMatch>& world,
                       std::vector<uint8_t>& taken);

// One side of a group pair's world matching: its frame, its draws' ranges (in map order), the
// view-projection of the group's first projection and the frame's workload id (named by the pair audit).
struct GroupWorlds {
    const DrawData* frame = nullptr;
    const std::vector<GroupRange>* ranges = nullptr;
    const Matrix4* viewProjection = nullptr;
    uint64_t workloadId = 0;
};

// Pairs the free world matrices of the current side with free ones of the previous side. `carried` are the
// previous frame's own world states (null: none), for the last steps. Ends with the pair audit's lines
// (pair_audit.h) when it is on.
void match_group_worlds(const GroupWorlds& current, const GroupWorlds& previous,
                        const std::vector<TransformPairState>* carried, std::vector<WorldMatch>& world,
                        std::vector<uint8_t>& taken);

} // namespace RO64
