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
// lists, or a partner index outside the previous frame's, counts as unpaired. What the pairing derives
// from a frame (its projection groups and draw signatures) is its frame state, built once while the frame
// is current and read again as the previous side of the next pairing. The caller owns every buffer (they
// keep their storage from frame to frame).
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/display_list/draw_call.h"
#include "renderer/display_list/draw_data.h"
#include "renderer/display_list/workload.h"
#include "renderer/workload/interpolation/draw_signatures.h"
#include "renderer/workload/interpolation/lookat_pairs.h"
#include "renderer/workload/interpolation/projection_groups.h"
#include "renderer/workload/interpolation/tile_pairs.h"
#include "renderer/workload/interpolation/transform_pair.h"
#include "renderer/workload/preset_scene.h"

namespace RO64 {

struct WorkloadPairTables {
    PresetScene scene;       // the scene's ray-traced lighting, at its defaults from each pairing on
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

// One frame's lists the pairing reads: a workload's own, which must stay unchanged while a frame state
// built from them is read. Without draw calls only ids and the default entry 0 pair; without framebuffer
// pairs, cameras pair by index when both frames have as many, and all draws form one group; without
// tiles, no tile pairs. `textures` are the draws' own tiles, parallel to `tiles`, for the hashes TILE 2
// compares. `workloadId` numbers the frame's content (0: unknown).
struct FrameWorkload {
    const DrawData* drawData = nullptr;
    const std::vector<DrawCall>* drawCalls = nullptr;
    const std::vector<RDPTile>* tiles = nullptr;
    const std::vector<FramebufferPair>* framebufferPairs = nullptr;
    const std::vector<DrawCallTile>* textures = nullptr;
    uint64_t workloadId = 0;
};

// The signatures of one projection group's draws (all of a frame's draws for a frame without its
// projections): the signature map, each of its entries as a matrix range and the lookAts of its lit,
// texture-generating draws (both in signature order, so one signature's lists lie together), and per
// position of the group its projection's first draw.
struct DrawSignatureLists {
    DrawSignatureMap map;
    std::vector<GroupRange> ranges;
    std::vector<LookAtRef> lookAts;
    std::vector<uint32_t> firstCalls;
};

// What the pairing knows of one game frame, built once when its workload is current
// (`build_frame_state`) and read unchanged as the previous side of the next frame's pairing: the
// projection groups, each group's signature lists, and the frame's pairs with the frame before it.
// Reused from frame to frame, it allocates nothing once warm.
struct WorkloadFrameState {
    FrameWorkload workload;
    bool grouped = false;                       // built with its framebuffer pairs
    ProjectionGroups perspectiveGroups;         // projections of type 1
    ProjectionGroups orthographicGroups;        // the other triangle projections (type 2)
    std::vector<DrawSignatureLists> signatures; // per group: the perspective ones, then the others
    size_t signedGroups = 0;                    // entries of `signatures` in use
    WorkloadPairTables pairTables;              // valid once prepared
    uint8_t prepared = 0;                       // 1 once `pair_frame_states` ran on this state
};
using TransformGroupTable = WorkloadFrameState; // the world-matrix pass's name for it

// Rebuilds `state` from `workload`'s lists: its groups and their draws' signatures. Not yet prepared.
void build_frame_state(WorkloadFrameState& state, const FrameWorkload& workload);

// Pairs `current` with `previous` (both built) into `current.pairTables` and updates each pair's state;
// the states of `previous.pairTables` continue when `previous` was itself prepared. The draws pair by
// signature only when both states have their draws, by projection group only when both have their
// framebuffer pairs, and tiles only when both have theirs. Neither state is rebuilt: the previous frame's
// signatures are the ones built when it was current.
void pair_frame_states(WorkloadFrameState& current, const WorkloadFrameState& previous);

// The same for two frames given as lists: `carried` are the previous frame's own pairs (with the frame
// before it), whose states continue; null when it has none. Both frames are built into frame states kept
// per thread; frames the caller numbers (ids not 0, one per frame's content) are built once: when the
// previous frame is the one the thread's last pairing had as its current, its state is taken over.
struct FrameDraws {
    const std::vector<DrawCall>* current = nullptr;
    const std::vector<DrawCall>* previous = nullptr;
    const std::vector<RDPTile>* currentTiles = nullptr;
    const std::vector<RDPTile>* previousTiles = nullptr;
    uint64_t currentId = 0;
    uint64_t previousId = 0;
    const std::vector<FramebufferPair>* currentPairs = nullptr;
    const std::vector<FramebufferPair>* previousPairs = nullptr;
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
struct WorkloadDeltaFlags {
    bool positions = false;
    bool texcoords = false;
};
WorkloadDeltaFlags pairVertexDeltas(DrawData& current, const DrawData& previous, WorkloadPairTables& pairs);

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

// The cameras of `current` at `weight` into `viewProjections` (holding the current ones): each paired one's
// view interpolated and its projection blended (when the pair moves), `moves[p]` set to 1 for each.
// True when some camera moved.
bool interpolate_projections(const DrawData& current, const DrawData& previous,
                             const WorkloadPairTables& pairs, float weight,
                             std::vector<Matrix4>& viewProjections, uint32_t* moves);

// The clip position of every vertex of `current` at `weight`, into `clip` (resized to the vertex count):
// what the vertex pass computes from `interpolateTransforms`, on the CPU.
void interpolateClipPositions(const DrawData& current, const DrawData& previous,
                              const WorkloadPairTables& pairs, float weight, std::vector<Float4>& clip,
                              const std::vector<Matrix4>* worlds = nullptr);

} // namespace RO64
