// The transforms of one game frame paired with the frame before it, and the clip positions of a frame
// between the two.
//
// Cameras and world matrices pair inside pairs of projection groups (projection_groups.h, group_matching.h):
// cameras by their position in the groups, with camera cuts as a veto that leaves that pair of groups'
// cameras, worlds, lookAts and tiles unpaired (and is counted) while the other groups of the frame move;
// world matrices of real ids whose group has ORDER 0 by id, before any group pair; the others by their draws
// (equal signatures, draw_signatures.h): in the order the draws appear, aligned when draws come and go,
// reordered when two traded places (ordered_matching.h), then by score. A matrix neither its id nor its
// draws pair stays unpaired, and so do a group's texture tiles that no draw of its partner group pairs. A
// previous matrix is taken once. Each pair's `TransformPairState` continues its partner's state of the frame
// before, so the automatic modes of the matrix groups see the last step, and decides part by part what a
// frame between the two interpolates. A frame at weight t then places every vertex with its world matrix
// and its camera (view interpolated, projection blended) at t; a vertex whose world and camera are both
// unpaired keeps the interpreter's clip position, bit for bit.
//
// Indices read from the frames are checked: a transform, projection or group index outside its frame's
// lists, or a partner index outside the previous frame's, counts as unpaired. Plain functions over
// `DrawData`; the caller owns every buffer (they keep their storage from frame to frame).
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/display_list/draw_call.h"
#include "renderer/draw/draw_data.h"
#include "renderer/workload/interpolation/lookat_pairs.h"
#include "renderer/workload/interpolation/tile_pairs.h"
#include "renderer/workload/interpolation/transform_pair.h"
#include "renderer/workload/workload.h"

namespace RO64 {

struct WorkloadPairTables {
    uint64_t workloadId = 0; // the frame they pair with its previous one
    bool cameraCut = false;  // some pair of projection groups cut (its own transforms stay unpaired)
    std::vector<TransformPairState> worldStates;    // one per world matrix of the frame
    std::vector<TransformPairState> viewProjStates; // one per view-projection
    std::vector<TileScrollState> tileStates;        // one per texture tile (with the frames' tiles given)
    bool tileDeltas = false;                        // some paired tile moved
    bool texcoordDeltas = false;                    // some paired vertex's texture coordinate moved
    std::vector<LookAtDelta> lookAtStates;          // one per lookAt (with the frames' draws given)
    bool lookAtDeltas = false;                      // some lookAt paired
};

// Pairs `current` with `previous` into `out` and updates each pair's state. `carried` are the previous
// frame's own pairs (with the frame before it), whose states continue; null when it has none.
// The frames' draw calls, for the pairing by signature (either may be missing; then only ids and the
// default entry 0 pair), and their texture tiles, which pair by the draws of each pair of groups that no
// camera cut parts. Frames the caller numbers (ids not 0, one per frame's content) sign their draws once:
// when the previous frame is the one the thread's last pairing had as its current, its signatures are taken
// over.
struct FrameDraws {
    const std::vector<DrawCall>* current = nullptr;
    const std::vector<DrawCall>* previous = nullptr;
    const std::vector<RDPTile>* currentTiles = nullptr;
    const std::vector<RDPTile>* previousTiles = nullptr;
    uint64_t currentId = 0;
    uint64_t previousId = 0;
    // The frames' framebuffer pairs, whose projections the draws index into: given, the cameras and worlds
    // pair by projection group (projection_groups.h); missing, cameras pair by index when both frames
    // have as many, and all draws form one group.
    const std::vector<FramebufferPair>* currentPairs = nullptr;
    const std::vector<FramebufferPair>* previousPairs = nullptr;
    // The draws' own tiles, parallel to the tiles above, for the texture hashes TILE 2 compares.
    const std::vector<DrawCallTile>* currentTextures = nullptr;
    const std::vector<DrawCallTile>* previousTextures = nullptr;
};

void pair_frame_states(const DrawData& current, const DrawData& previous, const WorkloadPairTables* carried,
                       WorkloadPairTables& out, FrameDraws draws = {});

// Vertex deltas of paired world matrices whose vertices (from the matrix's first vertex to the next
// matrix's) are as many in both frames, each vertex's value less the previous frame's, so that a frame
// between the two places it at its value less the delta times 1 - weight:
// - positions, when the group moves vertices (VERT not 0) and the positions differ (XXH3-64 of the two
//   ranges);
// - texture coordinates, when the group moves them (TC 1; TC 2, automatic, only while the positions stay)
//   and they differ; a coordinate that wraps with the frame's `texcoordPeriod` (0: none) moves the short
//   way round. `pairs.texcoordDeltas` says whether any was written.
// Ranges running backwards or past a frame's vertices, or of other lengths, get none. The flags say which
// kinds a group asked for (texture coordinates whether or not any changed, as the uploads go).
struct VertexDeltaFlags {
    bool positions = false;
    bool texcoords = false;
};
VertexDeltaFlags pairVertexDeltas(DrawData& current, const DrawData& previous, WorkloadPairTables& pairs);

// `current`'s texture coordinates at `weight`: each less its delta times 1 - weight.
void interpolateTexcoords(const DrawData& current, float weight, std::vector<Float2>& out);

// How many of the states are paired.
uint32_t countPaired(const std::vector<TransformPairState>& pairs);

// Whether a frame between the two moves anything: a pair besides the default entries.
bool pairTablesMove(const WorkloadPairTables& pairs);

// The transforms of a frame at `weight`, which the vertex pass places the vertices with: every world
// matrix and view-projection of `current` at that weight (the current one where it is unpaired), and one
// word per world matrix, then per view-projection, 1 where the frame moves it. A vertex whose world and
// camera both stay keeps the interpreter's clip position; the others are placed from their positions, less
// their deltas times 1 - weight. False when nothing moves (the current frame, nothing paired).
struct FrameTransforms {
    std::vector<Matrix4> worlds;
    std::vector<Matrix4> viewProjections;
    std::vector<uint32_t> moves;
};
// `worlds`, when given, holds the world matrices at `weight` (the world-lerp pass's, after its guards):
// paired worlds take them instead of their own pair interpolation.
bool interpolateTransforms(const DrawData& current, const DrawData& previous, const WorkloadPairTables& pairs,
                           float weight, FrameTransforms& out, const std::vector<Matrix4>* worlds = nullptr);

// The clip position of every vertex of `current` at `weight`, into `clip` (resized to the vertex count):
// what the vertex pass computes from `interpolateTransforms`, on the CPU.
void interpolateClipPositions(const DrawData& current, const DrawData& previous,
                              const WorkloadPairTables& pairs, float weight, std::vector<Float4>& clip,
                              const std::vector<Matrix4>* worlds = nullptr);

} // namespace RO64
