#include "renderer/workload/interpolation/world_pairs.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/camera_cut.h"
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

// The update of one pair, in the order the modes build on each other.
void updatePair(TransformPairState& state, const TransformPairState* carried, const Matrix4& previous,
                const Matrix4& current, const uint8_t* modes, uint8_t decompose, bool perspective) {
    if (carried != nullptr) {
        carry_transform_pair_state(state, *carried);
    }
    classify_translation_change(state, previous, current, modes[kGroupPos]);
    measure_rotation_change(state, previous, current, modes[kGroupRot], modes[kGroupSca], modes[kGroupSkew]);
    if (perspective) {
        apply_perspective_mode(state, previous, current, modes[kGroupPersp]);
    }
    store_decomposition(state, current, decompose);
}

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

// The signatures of one frame's draws: per projection group (the groups of both kinds, or, for a frame
// without its projections, one group of all its draws).
struct SignedFrame {
    uint64_t id = 0; // 0: unknown
    bool grouped = false;
    ProjectionGroups groups[2];
    std::vector<DrawSignatureMap> maps; // per group: the perspective groups, then the others
    std::vector<std::vector<GroupRange>> ranges;
    std::vector<std::vector<LookAtRef>> lookAts;
    std::vector<std::vector<uint32_t>> firstCalls; // per group and position: its projection's first draw
    size_t count = 0;                              // groups signed
};

const ProjectionType kGroupKinds[2] = {ProjectionType::Perspective, ProjectionType::Triangles};

void signFrame(const DrawData& dd, const std::vector<DrawCall>& calls,
               const std::vector<FramebufferPair>* pairs, SignedFrame& out) {
    thread_local std::vector<CallSpan> spans;
    auto grow = [&](size_t n) {
        if (out.maps.size() < n) {
            out.maps.resize(n);
            out.ranges.resize(n);
            out.lookAts.resize(n);
            out.firstCalls.resize(n);
        }
    };
    out.id = 0;
    out.grouped = pairs != nullptr;
    out.count = 0;
    if (pairs != nullptr) {
        const FrameProjections frame{&dd, pairs};
        for (int kind = 0; kind < 2; kind++) {
            ProjectionGroups& groups = out.groups[kind];
            groups.build(frame, kGroupKinds[kind]);
            grow(out.count + groups.size());
            for (size_t g = 0; g < groups.size(); g++, out.count++) {
                DrawSignatureMap& map = out.maps[out.count];
                map.clear();
                spans.clear();
                std::vector<uint32_t>& firstCalls = out.firstCalls[out.count];
                firstCalls.clear();
                for (size_t f = 0; f < groups.count(g); f++) {
                    const Projection& p = frame.projection(groups.begin(g)[f]);
                    const bool inside =
                        p.firstCall <= calls.size() && p.callCount <= calls.size() - p.firstCall;
                    const CallSpan span{inside ? calls.data() + p.firstCall : nullptr,
                                        inside ? p.callCount : 0};
                    spans.push_back(span);
                    firstCalls.push_back(inside ? p.firstCall : 0);
                    add_draw_signatures(uint32_t(f), dd, span.calls, span.count, map, false);
                }
                map.sort();
                collect_group_ranges(map, spans.data(), uint32_t(spans.size()), out.ranges[out.count]);
                collect_lookat_refs(dd, map, spans.data(), uint32_t(spans.size()), out.lookAts[out.count]);
            }
        }
    } else {
        grow(1);
        out.maps[0].clear();
        add_draw_signatures(0, dd, calls.data(), uint32_t(calls.size()), out.maps[0]);
        collect_group_ranges(out.maps[0], calls.data(), uint32_t(calls.size()), out.ranges[0]);
        const CallSpan all{calls.data(), uint32_t(calls.size())};
        collect_lookat_refs(dd, out.maps[0], &all, 1, out.lookAts[0]);
        out.count = 1;
    }
}

// Group `g` of a signed frame as its tiles pair.
FrameTiles groupTiles(const SignedFrame& f, size_t g, const std::vector<DrawCall>* calls,
                      const std::vector<RDPTile>* tiles, const std::vector<DrawCallTile>* textures) {
    const std::vector<uint32_t>* firstCalls = f.grouped ? &f.firstCalls[g] : nullptr;
    return FrameTiles{&f.maps[g],
                      calls,
                      tiles,
                      firstCalls != nullptr ? firstCalls->data() : nullptr,
                      firstCalls != nullptr ? uint32_t(firstCalls->size()) : 0,
                      textures};
}

// The camera of a frame without its projections: its first own one, else the default (a frame not reset
// may have none).
const Matrix4& firstViewProjection(const DrawData& dd) {
    static const Matrix4 identity = Matrix4::identity();
    const std::vector<Matrix4>& list = dd.viewProjectionMatrices;
    return list.size() > 1 ? list[1] : (list.empty() ? identity : list[0]);
}

} // namespace

void pair_frame_states(const DrawData& current, const DrawData& previous, const WorkloadPairTables* carried,
                       WorkloadPairTables& out, FrameDraws draws) {
    out.cameraCut = false;
    out.viewProjStates.assign(current.viewProjectionMatrices.size(), TransformPairState{});
    out.worldStates.assign(current.worldTransforms.size(), TransformPairState{});
    thread_local std::vector<uint8_t> usedPreviousWorld; // per previous world matrix: paired
    usedPreviousWorld.assign(previous.worldTransforms.size(), 0);
    if (!out.worldStates.empty() && !usedPreviousWorld.empty()) {
        pairWith(out.worldStates[0], 0);
        usedPreviousWorld[0] = 1;
    }
    pair_worlds_by_id(current, previous, out.worldStates, usedPreviousWorld);

    // The draws' signatures, per projection group. Kept per thread: the matching allocates nothing once
    // warm. Frames the caller numbers are signed once: the previous frame's signatures are those of the
    // last pairing's current frame when it is that frame.
    thread_local SignedFrame signedNow, signedBefore;
    const bool byDraws = draws.current != nullptr && draws.previous != nullptr;
    const bool grouped = byDraws && draws.currentPairs != nullptr && draws.previousPairs != nullptr;
    const bool byTiles = byDraws && draws.currentTiles != nullptr && draws.previousTiles != nullptr;
    if (byDraws) {
        if (draws.previousId != 0 && draws.previousId == signedNow.id && signedNow.grouped == grouped) {
            std::swap(signedNow, signedBefore);
        } else {
            signFrame(previous, *draws.previous, grouped ? draws.previousPairs : nullptr, signedBefore);
        }
        signFrame(current, *draws.current, grouped ? draws.currentPairs : nullptr, signedNow);
        signedNow.id = draws.currentId;
    }

    out.lookAtStates.assign(current.lookAtRecords.size(), LookAtDelta{});
    out.lookAtDeltas = false;
    thread_local std::vector<uint8_t> usedPreviousLookAts;
    usedPreviousLookAts.assign(previous.lookAtRecords.size(), 0);
    const std::vector<LookAtDelta>* carriedLookAts = carried != nullptr ? &carried->lookAtStates : nullptr;
    out.tileStates.assign(byTiles ? draws.currentTiles->size() : 0, TileScrollState{});
    out.tileDeltas = false;
    thread_local std::vector<uint8_t> usedPreviousTiles;
    usedPreviousTiles.assign(byTiles ? draws.previousTiles->size() : 0, 0);
    const std::vector<TileScrollState>* carriedTiles = carried != nullptr ? &carried->tileStates : nullptr;
    // The worlds, lookAts and tiles of one pair of groups (of the signed frames' group lists).
    auto matchGroups = [&](size_t i, size_t j, const Matrix4& currentViewProjection,
                           const Matrix4& previousViewProjection) {
        const GroupWorlds c{&current, &signedNow.ranges[i], &currentViewProjection, draws.currentId};
        const GroupWorlds p{&previous, &signedBefore.ranges[j], &previousViewProjection};
        match_group_worlds(c, p, carried != nullptr ? &carried->worldStates : nullptr, out.worldStates,
                           usedPreviousWorld);
        out.lookAtDeltas |= pair_lookats(current, signedNow.lookAts[i], previous, signedBefore.lookAts[j],
                                         carriedLookAts, out.lookAtStates, usedPreviousLookAts);
        if (byTiles) {
            out.tileDeltas |= pair_group_tiles(
                groupTiles(signedNow, i, draws.current, draws.currentTiles, draws.currentTextures),
                groupTiles(signedBefore, j, draws.previous, draws.previousTiles, draws.previousTextures),
                carriedTiles, out.tileStates, usedPreviousTiles);
        }
    };
    const bool cameras = camerasListed(current) && camerasListed(previous);
    if (grouped && cameras) {
        // Groups of each kind pair, then the cameras and worlds inside each pair of groups. A camera cut
        // leaves only its own pair of groups unpaired: the other cameras of the frame still move.
        thread_local std::vector<std::pair<uint32_t, uint32_t>> groupPairs;
        const FrameProjections now{&current, draws.currentPairs};
        const FrameProjections before{&previous, draws.previousPairs};
        size_t currentBase = 0, previousBase = 0;
        for (int kind = 0; kind < 2; kind++) {
            const ProjectionGroups& a = signedNow.groups[kind];
            const ProjectionGroups& b = signedBefore.groups[kind];
            pair_projection_groups(now, a, before, b, groupPairs);
            for (const auto& [i, j] : groupPairs) {
                if (pairGroupCameras(now, a.begin(i), a.count(i), before, b.begin(j), b.count(j), carried,
                                     out)) {
                    matchGroups(currentBase + i, previousBase + j,
                                current.viewProjectionMatrices[now.transform(a.first(i))],
                                previous.viewProjectionMatrices[before.transform(b.first(j))]);
                }
            }
            currentBase += a.size();
            previousBase += b.size();
        }
    } else {
        // One group of all the draws.
        pairViewProjections(current, previous, carried, out);
        if (byDraws && !out.cameraCut) {
            matchGroups(0, 0, firstViewProjection(current), firstViewProjection(previous));
        }
    }

    // A matrix no id and no draw paired stays unpaired: the frames between show it where the current
    // frame has it.
    for (uint32_t a = 1; a < out.worldStates.size(); a++) {
        TransformPairState& s = out.worldStates[a];
        const uint32_t b = s.previousIndex;
        const TransformGroup& g = groupOf(current, current.transformGroupIndices, a);
        if (!s.paired || g.groupId == kGroupUngrouped || b >= previous.worldTransforms.size()) {
            s = TransformPairState{};
            continue;
        }
        updatePair(s, carriedState(carried, &WorkloadPairTables::worldStates, b), previous.worldTransforms[b],
                   current.worldTransforms[a], g.settings, g.settings[kGroupDecompose], true);
    }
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

VertexDeltaFlags pairVertexDeltas(DrawData& current, const DrawData& previous, WorkloadPairTables& pairs) {
    VertexDeltaFlags flags;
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
    out.worlds.assign(current.worldTransforms.begin(), current.worldTransforms.end());
    out.viewProjections.assign(current.viewProjectionMatrices.begin(), current.viewProjectionMatrices.end());
    out.moves.assign(worlds + projections, 0);
    if (weight >= 1.0f) {
        return false; // the current frame: the interpreter's own positions
    }
    bool any = false;
    for (size_t a = 0; a < std::min(worlds, pairs.worldStates.size()); a++) {
        const TransformPairState& s = pairs.worldStates[a];
        if (!s.paired || s.previousIndex >= previous.worldTransforms.size()) {
            continue;
        }
        if (given != nullptr && a < given->size()) {
            out.worlds[a] = (*given)[a];
        } else {
            interpolate_transform_pair(s, out.worlds[a], weight, previous.worldTransforms[s.previousIndex],
                                       current.worldTransforms[a], 1);
        }
        out.moves[a] = 1;
        any = true;
    }
    const size_t cameras = std::min({projections, pairs.viewProjStates.size(), current.viewMatrices.size(),
                                     current.projectionMatrices.size()});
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
        out.viewProjections[p] = multiply(view, projection);
        out.moves[worlds + p] = 1;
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
