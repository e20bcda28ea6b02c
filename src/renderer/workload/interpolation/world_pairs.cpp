#include "renderer/workload/interpolation/world_pairs.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/camera_cut.h"
#include "renderer/workload/interpolation/decomposition_lanes.h"
#include "renderer/workload/interpolation/draw_signatures.h"
#include "renderer/workload/interpolation/group_matching.h"
#include "renderer/workload/interpolation/projection_groups.h"
#include "renderer/workload/interpolation/switches.h"

namespace RO64 {

namespace {

void pairWith(TransformPairState& state, uint32_t previousIndex) {
    state.paired = 1;
    state.previousIndex = previousIndex;
}

const TransformGroup& groupOf(const DrawData& dd, const std::vector<uint32_t>& groupIndices, size_t i) {
    return transformGroupOf(dd, groupIndices, i);
}

// The update of one pair, in the order the modes build on each other, up to the decomposition.
void updatePairMotion(TransformPairState& state, const TransformPairState* carried, const Matrix4& previous,
                      const Matrix4& current, const uint8_t* modes, bool perspective) {
    if (carried != nullptr) {
        carry_transform_pair_state(state, *carried);
    }
    classify_translation_change(state, previous, current, modes[kGroupPos]);
    measure_rotation_change(state, previous, current, modes[kGroupRot], modes[kGroupSca], modes[kGroupSkew]);
    if (perspective) {
        apply_perspective_mode(state, previous, current, modes[kGroupPersp]);
    }
}

void updatePair(TransformPairState& state, const TransformPairState* carried, const Matrix4& previous,
                const Matrix4& current, const uint8_t* modes, uint8_t decompose, bool perspective) {
    updatePairMotion(state, carried, previous, current, modes, perspective);
    store_decomposition(state, current, decompose);
}

// The decompositions of the world pairs' current matrices, stored eight at a time where the processor has
// AVX, else four: each state's update reads nothing of another's, so the order in which they are stored
// changes nothing.
class DecompositionBatch {
public:
    void add(TransformPairState& state, const Matrix4& current, uint8_t decompose) {
        if (decompose == 0) {
            store_decomposed(state, DecomposedTransform(), 0);
            return;
        }
        states_[count_] = &state;
        matrices_[count_] = &current;
        switches_[count_] = decompose;
        if (++count_ == width_) {
            if (width_ == 8) {
                decompose_eight(matrices_, decomposed_);
            } else {
                decompose_four(matrices_, decomposed_);
            }
            storeDecomposed(0, width_);
            count_ = 0;
        }
    }
    // Stores what is left: four more through the lanes where there are, the rest one by one.
    void finish() {
        int first = 0;
        if (count_ >= 4) {
            decompose_four(matrices_, decomposed_);
            storeDecomposed(0, 4);
            first = 4;
        }
        for (int i = first; i < count_; i++) {
            store_decomposition(*states_[i], *matrices_[i], switches_[i]);
        }
        count_ = 0;
    }

private:
    void storeDecomposed(int first, int count) {
        for (int i = first; i < first + count; i++) {
            store_decomposed(*states_[i], decomposed_[i], switches_[i]);
        }
    }

    const int width_ = wide_lanes_available() ? 8 : 4;
    TransformPairState* states_[8] = {};
    const Matrix4* matrices_[8] = {};
    uint8_t switches_[8] = {};
    DecomposedTransform decomposed_[8];
    int count_ = 0;
};

const TransformPairState* carriedState(const WorkloadPairTables* carried,
                                       const std::vector<TransformPairState> WorkloadPairTables::*list,
                                       uint32_t index) {
    if (carried == nullptr || index >= (carried->*list).size()) {
        return nullptr;
    }
    return &(carried->*list)[index];
}

// Camera t of the current frame against camera p of the previous one: the verdict of their groups (a cut
// counted and flagged), and the state updated when they pair. False when they do not.
bool pairCamera(const DrawData& current, const DrawData& previous, const WorkloadPairTables* carried,
                uint32_t t, uint32_t p, WorkloadPairTables& out) {
    const TransformGroup& g = groupOf(current, current.projectionGroupIndices, t);
    const TransformGroup& before = groupOf(previous, previous.projectionGroupIndices, p);
    const Matrix4& pv = previous.viewMatrices[p];
    const Matrix4& cv = current.viewMatrices[t];
    uint8_t modes[12];
    std::copy(std::begin(g.settings), std::end(g.settings), modes);
    uint8_t decompose = g.settings[kGroupDecompose];
    if (g.groupId == kGroupUngrouped || (g.groupId != kGroupByOrder && g.groupId != before.groupId)) {
        return false;
    }
    if (g.groupId == kGroupByOrder) {
        std::fill(modes + kGroupPos, modes + kGroupPersp + 1, kModeOn);
        decompose = 0;
        if (interpolationSwitches().cameraCut && is_camera_cut(pv, cv)) {
            noteCameraCut();
            out.cameraCut = true;
            return false;
        }
    }
    TransformPairState& s = out.viewProjStates[t];
    updatePair(s, carriedState(carried, &WorkloadPairTables::viewProjStates, p), pv, cv, modes, decompose,
               false);
    pairWith(s, p);
    return true;
}

bool camerasListed(const DrawData& dd) {
    const size_t count = dd.viewProjectionMatrices.size();
    return count <= dd.viewMatrices.size() && count <= dd.projectionMatrices.size();
}

// Frames without their projections: cameras by index, when both frames have as many.
void pairViewProjections(const DrawData& current, const DrawData& previous, const WorkloadPairTables* carried,
                         WorkloadPairTables& out) {
    const size_t count = current.viewProjectionMatrices.size();
    if (count != previous.viewProjectionMatrices.size() || !camerasListed(current) ||
        !camerasListed(previous)) {
        return;
    }
    for (uint32_t t = 1; t < count; t++) {
        pairCamera(current, previous, carried, t, t, out);
    }
}

// The cameras of a pair of projection groups, by position: once a position pairs, every later one takes
// its state. False on a camera cut.
bool pairGroupCameras(const FrameProjections& current, const ProjectionRef* now, size_t n,
                      const FrameProjections& previous, const ProjectionRef* before, size_t m,
                      const WorkloadPairTables* carried, WorkloadPairTables& out) {
    std::vector<TransformPairState>& states = out.viewProjStates;
    const bool cut = out.cameraCut;
    out.cameraCut = false;
    bool carrying = false;
    uint32_t carry = 0;
    for (size_t f = 0; f < n; f++) {
        const uint32_t t = current.transform(now[f]);
        if (carrying) {
            states[t] = states[carry];
            continue;
        }
        if (f >= m) {
            continue;
        }
        if (states[t].paired) {
            carrying = true; // an earlier group pair of this frame paired it
            carry = t;
            continue;
        }
        const uint32_t p = previous.transform(before[f]);
        if (pairCamera(*current.drawData, *previous.drawData, carried, t, p, out)) {
            carrying = true;
            carry = t;
        } else {
            states[t] = TransformPairState{};
        }
    }
    const bool ours = out.cameraCut;
    out.cameraCut = cut || ours;
    return !ours;
}

const ProjectionType kGroupKinds[2] = {ProjectionType::Perspective, ProjectionType::Triangles};

ProjectionGroups& groupsOf(WorkloadFrameState& state, int kind) {
    return kind == 0 ? state.perspectiveGroups : state.orthographicGroups;
}
const ProjectionGroups& groupsOf(const WorkloadFrameState& state, int kind) {
    return kind == 0 ? state.perspectiveGroups : state.orthographicGroups;
}

// Group `g` of a frame state as its tiles pair.
FrameTiles groupTiles(const WorkloadFrameState& f, size_t g) {
    const std::vector<uint32_t>* firstCalls = f.grouped ? &f.signatures[g].firstCalls : nullptr;
    return FrameTiles{&f.signatures[g].map,
                      f.workload.drawCalls,
                      f.workload.tiles,
                      firstCalls != nullptr ? firstCalls->data() : nullptr,
                      firstCalls != nullptr ? uint32_t(firstCalls->size()) : 0,
                      f.workload.textures};
}

// The camera of a frame without its projections: its first own one, else the default (a frame not reset
// may have none).
const Matrix4& firstViewProjection(const DrawData& dd) {
    static const Matrix4 identity = Matrix4::identity();
    const std::vector<Matrix4>& list = dd.viewProjectionMatrices;
    return list.size() > 1 ? list[1] : (list.empty() ? identity : list[0]);
}

// What one pairing of two frame states works on: the states, the pairs carried from the frame before
// (null: none), the tables it fills, the world matrices' matches and the marks of what the previous frame
// has given away.
struct PairingContext {
    const WorkloadFrameState& current;
    const WorkloadFrameState& previous;
    const WorkloadPairTables* carried;
    WorkloadPairTables& out;
    std::vector<WorldMatch>& worldMatches;
    std::vector<uint8_t>& usedPreviousWorld;
    std::vector<uint8_t>& usedPreviousLookAts;
    std::vector<uint8_t>& usedPreviousTiles;
    bool byTiles;
};

// The worlds, lookAts and tiles of signature lists `i` and `j` of the two states, once their cameras
// paired.
void match_group_contents(const PairingContext& c, size_t i, size_t j, const Matrix4& currentViewProjection,
                          const Matrix4& previousViewProjection) {
    const DrawData& current = *c.current.workload.drawData;
    const DrawData& previous = *c.previous.workload.drawData;
    const DrawSignatureLists& now = c.current.signatures[i];
    const DrawSignatureLists& before = c.previous.signatures[j];
    WorkloadPairTables& out = c.out;
    const GroupWorlds cw{&current, &now.ranges, &currentViewProjection, c.current.workload.workloadId};
    const GroupWorlds pw{&previous, &before.ranges, &previousViewProjection};
    match_group_worlds(cw, pw, c.carried != nullptr ? &c.carried->worldStates : nullptr, c.worldMatches,
                       c.usedPreviousWorld);
    out.lookAtDeltas |= pair_lookats(current, now.lookAts, previous, before.lookAts,
                                     c.carried != nullptr ? &c.carried->lookAtStates : nullptr,
                                     out.lookAtStates, c.usedPreviousLookAts);
    if (c.byTiles) {
        out.tileDeltas |= pair_group_tiles(groupTiles(c.current, i), groupTiles(c.previous, j),
                                           c.carried != nullptr ? &c.carried->tileStates : nullptr,
                                           out.tileStates, c.usedPreviousTiles);
    }
}

// Current group `i` of `kind` against previous group `j`: their cameras by position, then, unless that
// is a camera cut, their worlds, lookAts and tiles.
void match_transform_groups(const PairingContext& c, int kind, uint32_t i, uint32_t j, size_t currentBase,
                            size_t previousBase) {
    const FrameProjections now{c.current.workload.drawData, c.current.workload.framebufferPairs};
    const FrameProjections before{c.previous.workload.drawData, c.previous.workload.framebufferPairs};
    const ProjectionGroups& a = groupsOf(c.current, kind);
    const ProjectionGroups& b = groupsOf(c.previous, kind);
    if (!pairGroupCameras(now, a.begin(i), a.count(i), before, b.begin(j), b.count(j), c.carried, c.out)) {
        return;
    }
    match_group_contents(c, currentBase + i, previousBase + j,
                         now.drawData->viewProjectionMatrices[now.transform(a.first(i))],
                         before.drawData->viewProjectionMatrices[before.transform(b.first(j))]);
}

// Pairs the two states into `out` (the wrapper over lists passes its own carried tables).
void pairStates(const WorkloadFrameState& currentState, const WorkloadFrameState& previousState,
                const WorkloadPairTables* carried, WorkloadPairTables& out) {
    const DrawData& current = *currentState.workload.drawData;
    const DrawData& previous = *previousState.workload.drawData;
    out.scene = PresetScene();
    out.cameraCut = false;
    out.viewProjStates.assign(current.viewProjectionMatrices.size(), TransformPairState{});
    // The matching reads and writes only whether a world is paired and with which partner, in a list of
    // its own; each state is written once the pairs are known (below).
    out.worldStates.resize(current.worldTransforms.size());
    // Per world matrix its match; per previous world matrix, lookAt and tile: paired. Kept per thread: the
    // matching allocates nothing once warm.
    thread_local std::vector<WorldMatch> worldMatches;
    thread_local std::vector<uint8_t> usedPreviousWorld, usedPreviousLookAts, usedPreviousTiles;
    worldMatches.assign(current.worldTransforms.size(), WorldMatch{});
    usedPreviousWorld.assign(previous.worldTransforms.size(), 0);
    if (!out.worldStates.empty()) {
        out.worldStates[0] = TransformPairState{}; // the default entry: paired with its own, nothing moves
    }
    if (!out.worldStates.empty() && !usedPreviousWorld.empty()) {
        pairWith(out.worldStates[0], 0);
        worldMatches[0] = {0, 1};
        usedPreviousWorld[0] = 1;
    }
    pair_worlds_by_id(current, previous, worldMatches, usedPreviousWorld);

    const bool byDraws =
        currentState.workload.drawCalls != nullptr && previousState.workload.drawCalls != nullptr;
    const bool grouped = byDraws && currentState.grouped && previousState.grouped;
    const bool byTiles =
        byDraws && currentState.workload.tiles != nullptr && previousState.workload.tiles != nullptr;
    out.lookAtStates.assign(current.lookAtRecords.size(), LookAtDelta{});
    out.lookAtDeltas = false;
    usedPreviousLookAts.assign(previous.lookAtRecords.size(), 0);
    out.tileStates.assign(byTiles ? currentState.workload.tiles->size() : 0, TileScrollState{});
    out.tileDeltas = false;
    usedPreviousTiles.assign(byTiles ? previousState.workload.tiles->size() : 0, 0);
    const PairingContext context{
        currentState,      previousState,       carried,           out,    worldMatches,
        usedPreviousWorld, usedPreviousLookAts, usedPreviousTiles, byTiles};
    const bool cameras = camerasListed(current) && camerasListed(previous);
    if (grouped && cameras) {
        // Groups of each kind pair, then the cameras and worlds inside each pair of groups. A camera cut
        // leaves only its own pair of groups unpaired: the other cameras of the frame still move.
        thread_local std::vector<std::pair<uint32_t, uint32_t>> groupPairs;
        const FrameProjections now{&current, currentState.workload.framebufferPairs};
        const FrameProjections before{&previous, previousState.workload.framebufferPairs};
        size_t currentBase = 0, previousBase = 0;
        for (int kind = 0; kind < 2; kind++) {
            const ProjectionGroups& a = groupsOf(currentState, kind);
            const ProjectionGroups& b = groupsOf(previousState, kind);
            pair_projection_groups(now, a, before, b, groupPairs);
            for (const auto& [i, j] : groupPairs) {
                match_transform_groups(context, kind, i, j, currentBase, previousBase);
            }
            currentBase += a.size();
            previousBase += b.size();
        }
    } else {
        // One group of all the draws (of the first group, for grouped frames whose cameras are not all
        // listed).
        pairViewProjections(current, previous, carried, out);
        if (byDraws && !out.cameraCut && currentState.signedGroups > 0 && previousState.signedGroups > 0) {
            match_group_contents(context, 0, 0, firstViewProjection(current), firstViewProjection(previous));
        }
    }

    // A matrix no id and no draw paired stays unpaired: the frames between show it where the current
    // frame has it.
    DecompositionBatch decompositions;
    for (uint32_t a = 1; a < out.worldStates.size(); a++) {
        TransformPairState& s = out.worldStates[a];
        const WorldMatch match = worldMatches[a];
        const uint32_t b = match.previousIndex;
        const TransformGroup& g = groupOf(current, current.transformGroupIndices, a);
        if (!match.paired || g.groupId == kGroupUngrouped || b >= previous.worldTransforms.size()) {
            s = TransformPairState{};
            continue;
        }
        pairWith(s, b);
        const TransformPairState* before = carriedState(carried, &WorkloadPairTables::worldStates, b);
        if (before == nullptr) {
            init_transform_pair_state(s); // a pair without a past starts from the defaults
        }
        updatePairMotion(s, before, previous.worldTransforms[b], current.worldTransforms[a], g.settings,
                         true);
        decompositions.add(s, current.worldTransforms[a], g.settings[kGroupDecompose]);
    }
    decompositions.finish();
}

} // namespace

void build_frame_state(WorkloadFrameState& state, const FrameWorkload& workload) {
    thread_local std::vector<CallSpan> spans;
    state.workload = workload;
    state.prepared = 0;
    state.pairTables.workloadId = 0; // its pairs are gone with its content (the storage stays)
    state.grouped = workload.framebufferPairs != nullptr;
    state.signedGroups = 0;
    state.perspectiveGroups.clear();
    state.orthographicGroups.clear();
    if (workload.drawData == nullptr || workload.drawCalls == nullptr) {
        return; // nothing to sign: only ids pair
    }
    const DrawData& dd = *workload.drawData;
    const std::vector<DrawCall>& calls = *workload.drawCalls;
    auto grow = [&](size_t n) {
        if (state.signatures.size() < n) {
            state.signatures.resize(n);
        }
    };
    if (!state.grouped) {
        grow(1);
        DrawSignatureLists& lists = state.signatures[0];
        lists.map.clear();
        add_draw_signatures(0, dd, calls.data(), uint32_t(calls.size()), lists.map);
        collect_group_ranges(lists.map, calls.data(), uint32_t(calls.size()), lists.ranges);
        const CallSpan all{calls.data(), uint32_t(calls.size())};
        collect_lookat_refs(dd, lists.map, &all, 1, lists.lookAts);
        state.signedGroups = 1;
        return;
    }
    const FrameProjections frame{&dd, workload.framebufferPairs};
    for (int kind = 0; kind < 2; kind++) {
        ProjectionGroups& groups = groupsOf(state, kind);
        groups.build(frame, kGroupKinds[kind]);
        grow(state.signedGroups + groups.size());
        for (size_t g = 0; g < groups.size(); g++, state.signedGroups++) {
            DrawSignatureLists& lists = state.signatures[state.signedGroups];
            lists.map.clear();
            lists.firstCalls.clear();
            spans.clear();
            for (size_t f = 0; f < groups.count(g); f++) {
                const Projection& p = frame.projection(groups.begin(g)[f]);
                const bool inside = p.firstCall <= calls.size() && p.callCount <= calls.size() - p.firstCall;
                const CallSpan span{inside ? calls.data() + p.firstCall : nullptr, inside ? p.callCount : 0};
                spans.push_back(span);
                lists.firstCalls.push_back(inside ? p.firstCall : 0);
                add_draw_signatures(uint32_t(f), dd, span.calls, span.count, lists.map, false);
            }
            lists.map.sort();
            collect_group_ranges(lists.map, spans.data(), uint32_t(spans.size()), lists.ranges);
            collect_lookat_refs(dd, lists.map, spans.data(), uint32_t(spans.size()), lists.lookAts);
        }
    }
}

void pair_frame_states(WorkloadFrameState& current, const WorkloadFrameState& previous) {
    pairStates(current, previous, previous.prepared ? &previous.pairTables : nullptr, current.pairTables);
    current.pairTables.workloadId = current.workload.workloadId;
    current.prepared = 1;
}

void pair_frame_states(const DrawData& current, const DrawData& previous, const WorkloadPairTables* carried,
                       WorkloadPairTables& out, FrameDraws draws) {
    const bool byDraws = draws.current != nullptr && draws.previous != nullptr;
    const bool grouped = byDraws && draws.currentPairs != nullptr && draws.previousPairs != nullptr;
    const bool byTiles = byDraws && draws.currentTiles != nullptr && draws.previousTiles != nullptr;
    // One frame's lists as its state reads them: draws, tiles and projections only where both frames give
    // theirs.
    auto side = [&](const DrawData& dd, const std::vector<DrawCall>* calls, const std::vector<RDPTile>* tiles,
                    const std::vector<FramebufferPair>* pairs, const std::vector<DrawCallTile>* textures,
                    uint64_t id) {
        return FrameWorkload{
            &dd, byDraws ? calls : nullptr, byTiles ? tiles : nullptr, grouped ? pairs : nullptr, textures,
            id};
    };
    const FrameWorkload now = side(current, draws.current, draws.currentTiles, draws.currentPairs,
                                   draws.currentTextures, draws.currentId);
    const FrameWorkload before = side(previous, draws.previous, draws.previousTiles, draws.previousPairs,
                                      draws.previousTextures, draws.previousId);
    if (!byDraws) {
        // Only ids pair: nothing to sign, and the thread's signed frames stay for the next numbered pairing.
        thread_local WorkloadFrameState plainNow, plainBefore;
        build_frame_state(plainNow, now);
        build_frame_state(plainBefore, before);
        pairStates(plainNow, plainBefore, carried, out);
        return;
    }
    thread_local WorkloadFrameState stateNow, stateBefore;
    if (draws.previousId != 0 && draws.previousId == stateNow.workload.workloadId &&
        stateNow.grouped == grouped) {
        std::swap(stateNow, stateBefore);
        stateBefore.workload = before; // the same frame's content, perhaps in other lists
    } else {
        build_frame_state(stateBefore, before);
    }
    build_frame_state(stateNow, now);
    pairStates(stateNow, stateBefore, carried, out);
}

namespace {

// The vertices of world matrix `a`: from its first vertex to the next matrix's (the last matrix's to the
// vertex count). False when the list does not say or the range runs backwards or past the vertices.
bool vertexRange(const DrawData& dd, size_t a, size_t& begin, size_t& end) {
    const std::vector<uint32_t>& first = dd.transformFirstVertices;
    const size_t vertices = std::min(dd.positions.size(), dd.positionDeltas.size());
    if (a >= first.size()) {
        return false;
    }
    begin = first[a];
    end = a + 1 < first.size() ? first[a + 1] : vertices;
    return begin <= end && end <= vertices;
}

} // namespace

WorkloadDeltaFlags pairVertexDeltas(DrawData& current, const DrawData& previous, WorkloadPairTables& pairs) {
    WorkloadDeltaFlags flags;
    pairs.texcoordDeltas = false;
    const size_t texcoords = std::min(current.texcoords.size(), current.texcoordDeltas.size());
    const size_t previousTexcoords = previous.texcoords.size();
    for (size_t a = 1; a < pairs.worldStates.size(); a++) {
        const TransformPairState& s = pairs.worldStates[a];
        if (!s.paired) {
            continue;
        }
        const TransformGroup& g = groupOf(current, current.transformGroupIndices, a);
        const uint8_t vert = g.settings[kGroupVert], tc = g.settings[kGroupTc];
        if (vert == 0 && tc == 0) {
            continue;
        }
        size_t vs = 0, ve = 0, ps = 0, pe = 0;
        if (!vertexRange(current, a, vs, ve) || !vertexRange(previous, s.previousIndex, ps, pe)) {
            continue;
        }
        const size_t n = ve - vs;
        const bool equal = n == pe - ps;
        // Positions: compared whenever they may move, and for automatic texture coordinates, which follow
        // only vertices that stayed.
        bool samePositions = true;
        if (vert != 0 || (equal && tc == 2)) {
            if (!equal) {
                continue;
            }
            const size_t bytes = n * sizeof(Float3);
            samePositions = n == 0 || XXH3_64bits(&current.positions[vs], bytes) ==
                                          XXH3_64bits(&previous.positions[ps], bytes);
            if (vert != 0 && !samePositions) {
                flags.positions = true;
                for (size_t j = 0; j < n; j++) {
                    const Float3& c = current.positions[vs + j];
                    const Float3& p = previous.positions[ps + j];
                    current.positionDeltas[vs + j] = {c.x - p.x, c.y - p.y, c.z - p.z};
                }
            }
        }
        if (!equal || tc == 0) {
            continue;
        }
        flags.texcoords = true;
        if (n == 0 || (tc == 2 && !samePositions) || ve > texcoords || pe > previousTexcoords) {
            continue;
        }
        const size_t bytes = n * sizeof(Float2);
        if (XXH3_64bits(&current.texcoords[vs], bytes) == XXH3_64bits(&previous.texcoords[ps], bytes)) {
            continue;
        }
        // A coordinate that wraps with the period moves the short way round.
        auto unwrap = [](float d, float period) {
            return period > 0 && std::fabs(d) > 0.5f * period ? d - float(std::lround(d / period)) * period
                                                              : d;
        };
        for (size_t j = 0; j < n; j++) {
            const Float2& c = current.texcoords[vs + j];
            const Float2& p = previous.texcoords[ps + j];
            current.texcoordDeltas[vs + j] = {unwrap(c.x - p.x, current.texcoordPeriod.x),
                                              unwrap(c.y - p.y, current.texcoordPeriod.y)};
            pairs.texcoordDeltas = true;
        }
    }
    return flags;
}

void interpolateTexcoords(const DrawData& current, float weight, std::vector<Float2>& out) {
    out.assign(current.texcoords.begin(), current.texcoords.end());
    const float back = 1.0f - weight;
    for (size_t n = 0; n < out.size() && n < current.texcoordDeltas.size(); n++) {
        out[n].x -= current.texcoordDeltas[n].x * back;
        out[n].y -= current.texcoordDeltas[n].y * back;
    }
}

uint32_t countPaired(const std::vector<TransformPairState>& pairs) {
    uint32_t n = 0;
    for (const TransformPairState& p : pairs) {
        n += p.paired ? 1 : 0;
    }
    return n;
}

bool pairTablesMove(const WorkloadPairTables& pairs) {
    const uint32_t defaults = (!pairs.worldStates.empty() && pairs.worldStates[0].paired) ? 1 : 0;
    return countPaired(pairs.worldStates) > defaults || countPaired(pairs.viewProjStates) > 0;
}

bool interpolateTransforms(const DrawData& current, const DrawData& previous, const WorkloadPairTables& pairs,
                           float weight, FrameTransforms& out, const std::vector<Matrix4>* given) {
    const size_t worlds = current.worldTransforms.size();
    const size_t projections = current.viewProjectionMatrices.size();
    out.viewProjections.assign(current.viewProjectionMatrices.begin(), current.viewProjectionMatrices.end());
    out.moves.assign(worlds + projections, 0);
    if (weight >= 1.0f) {
        out.worlds.assign(current.worldTransforms.begin(), current.worldTransforms.end());
        return false; // the current frame: the interpreter's own positions
    }
    // Each world written once: its pair's matrix at the weight, else its current one.
    out.worlds.resize(worlds);
    bool any = false;
    const size_t states = pairs.worldStates.size();
    for (size_t a = 0; a < worlds; a++) {
        const TransformPairState* s = a < states ? &pairs.worldStates[a] : nullptr;
        if (s == nullptr || !s->paired || s->previousIndex >= previous.worldTransforms.size()) {
            out.worlds[a] = current.worldTransforms[a];
            continue;
        }
        if (given != nullptr && a < given->size()) {
            out.worlds[a] = (*given)[a];
        } else {
            interpolate_transform_pair(*s, out.worlds[a], weight, previous.worldTransforms[s->previousIndex],
                                       current.worldTransforms[a], 1);
        }
        out.moves[a] = 1;
        any = true;
    }
    return interpolate_projections(current, previous, pairs, weight, out.viewProjections,
                                   out.moves.data() + worlds) ||
           any;
}

bool interpolate_projections(const DrawData& current, const DrawData& previous,
                             const WorkloadPairTables& pairs, float weight,
                             std::vector<Matrix4>& viewProjections, uint32_t* moves) {
    const size_t cameras =
        std::min({current.viewProjectionMatrices.size(), viewProjections.size(), pairs.viewProjStates.size(),
                  current.viewMatrices.size(), current.projectionMatrices.size()});
    bool any = false;
    for (size_t p = 0; p < cameras; p++) {
        const TransformPairState& s = pairs.viewProjStates[p];
        const uint32_t b = s.previousIndex;
        if (!s.paired || b >= previous.viewMatrices.size() || b >= previous.projectionMatrices.size()) {
            continue;
        }
        Matrix4 view;
        interpolate_transform_pair(s, view, weight, previous.viewMatrices[b], current.viewMatrices[p], 1);
        const Matrix4& cp = current.projectionMatrices[p];
        const Matrix4 projection =
            s.lerpTranslation || s.lerpRotation ? lerpMatrix(previous.projectionMatrices[b], cp, weight) : cp;
        viewProjections[p] = multiply(view, projection);
        moves[p] = 1;
        any = true;
    }
    return any;
}

void interpolateClipPositions(const DrawData& current, const DrawData& previous,
                              const WorkloadPairTables& pairs, float weight, std::vector<Float4>& clip,
                              const std::vector<Matrix4>* given) {
    const size_t vertices = current.vertexCount();
    clip.assign(current.clipPositions.begin(), current.clipPositions.end());
    clip.resize(vertices);
    thread_local FrameTransforms transforms;
    if (!interpolateTransforms(current, previous, pairs, weight, transforms, given)) {
        return;
    }
    const size_t worlds = transforms.worlds.size(), projections = transforms.viewProjections.size();
    const float k = 1.0f - weight;
    // One combined matrix per (world, projection) run of vertices: consecutive vertices mostly share both.
    uint32_t lastWorld = UINT32_MAX, lastProjection = UINT32_MAX;
    bool lastMoves = false;
    Matrix4 combined;
    const size_t indexed = std::min({vertices, current.transformIndices.size(),
                                     current.projectionIndices.size(), current.positions.size()});
    for (size_t n = 0; n < indexed; n++) {
        const uint32_t world = current.transformIndices[n];
        const uint32_t projection = current.projectionIndices[n];
        if (world != lastWorld || projection != lastProjection) {
            lastWorld = world;
            lastProjection = projection;
            lastMoves = world < worlds && projection < projections &&
                        (transforms.moves[world] != 0 || transforms.moves[worlds + projection] != 0);
            if (lastMoves) {
                combined = multiply(transforms.worlds[world], transforms.viewProjections[projection]);
            }
        }
        if (lastMoves) {
            const Float3& p = current.positions[n];
            const Float3 d = n < current.positionDeltas.size() ? current.positionDeltas[n] : Float3{};
            clip[n] = transformPoint(Float4{p.x - d.x * k, p.y - d.y * k, p.z - d.z * k, 1.0f}, combined);
        }
    }
}

} // namespace RO64
