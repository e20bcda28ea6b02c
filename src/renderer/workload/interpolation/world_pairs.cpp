#include "renderer/workload/interpolation/world_pairs.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/camera_cut.h"
#include "renderer/workload/interpolation/draw_signatures.h"
#include "renderer/workload/interpolation/radix_sort.h"
#include "renderer/workload/interpolation/switches.h"

namespace RO64 {

namespace {

void pairWith(TransformPairState& state, uint32_t previousIndex) {
    state.paired = 1;
    state.previousIndex = previousIndex;
}

// A group index past the frame's list reads as no group, which never pairs.
const TransformGroup& groupOf(const DrawData& dd, const std::vector<uint32_t>& groupIndices, size_t i) {
    static const TransformGroup fallback{kGroupUngrouped};
    if (i < groupIndices.size() && groupIndices[i] < dd.transformGroups.size()) {
        return dd.transformGroups[groupIndices[i]];
    }
    return fallback;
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

const TransformPairState* carriedState(const FramePairs* carried,
                                       const std::vector<TransformPairState> FramePairs::*list,
                                       uint32_t index) {
    if (carried == nullptr || index >= (carried->*list).size()) {
        return nullptr;
    }
    return &(carried->*list)[index];
}

// View-projections by index: the camera's verdicts, a cut vetoing the whole frame.
void pairViewProjections(const DrawData& current, const DrawData& previous, const FramePairs* carried,
                         FramePairs& out) {
    const size_t count = current.viewProjectionMatrices.size();
    out.viewProjection.assign(count, TransformPairState{});
    if (count != previous.viewProjectionMatrices.size() || count > current.viewMatrices.size() ||
        count > previous.viewMatrices.size()) {
        return;
    }
    for (uint32_t t = 1; t < count; t++) {
        const TransformGroup& g = groupOf(current, current.projectionGroupIndices, t);
        const TransformGroup& before = groupOf(previous, previous.projectionGroupIndices, t);
        const Matrix4& pv = previous.viewMatrices[t];
        const Matrix4& cv = current.viewMatrices[t];
        TransformPairState& s = out.viewProjection[t];
        uint8_t modes[12];
        std::copy(std::begin(g.settings), std::end(g.settings), modes);
        uint8_t decompose = g.settings[kGroupDecompose];
        if (g.groupId == kGroupUngrouped || (g.groupId != kGroupByOrder && g.groupId != before.groupId)) {
            continue;
        }
        if (g.groupId == kGroupByOrder) {
            std::fill(modes + kGroupPos, modes + kGroupPersp + 1, kModeOn);
            decompose = 0;
            if (interpolationSwitches().cameraCut && is_camera_cut(pv, cv)) {
                noteCameraCut();
                out.cameraCut = true;
                continue;
            }
        }
        updatePair(s, carriedState(carried, &FramePairs::viewProjection, t), pv, cv, modes, decompose, false);
        pairWith(s, t);
    }
}

float determinant3(const Matrix4& m) {
    return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
           m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
           m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

// A mirrored basis never continues an unmirrored one, and (with ordered matching on) a basis never one
// whose volume is 8 times its own or more: such a partner is another object, and a blend would turn it
// inside out or swell it through the frames between.
bool basesMayPair(const Matrix4& previous, const Matrix4& current) {
    const float b = determinant3(previous), a = determinant3(current);
    if (a * b < 0) {
        return false;
    }
    if (!interpolationSwitches().orderedMatch) {
        return true;
    }
    const float x = std::fabs(a), y = std::fabs(b);
    return std::max(x, y) <= 0 || std::min(x, y) > 0.125f * std::max(x, y);
}

// The draws' ordered pairs take their matrices first; the address pairs keep what they leave free.
void preferSignaturePairs(const DrawData& previous, const std::vector<GroupRange>& currentRanges,
                          const std::vector<GroupRange>& previousRanges,
                          std::vector<TransformPairState>& world) {
    thread_local IndexPairSet ordered;
    thread_local std::vector<TransformPairState> byAddress;
    thread_local std::vector<uint8_t> taken;
    pair_ranges_by_signature(currentRanges, previousRanges, ordered);
    if (ordered.empty() || previous.worldTransforms.empty()) {
        return;
    }
    byAddress = world;
    std::fill(world.begin() + 1, world.end(), TransformPairState{});
    taken.assign(previous.worldTransforms.size(), 0);
    taken[0] = 1;
    for (const auto& [c, p] : ordered) {
        if (c > 0 && c < world.size() && p < taken.size() && !world[c].paired && !taken[p]) {
            pairWith(world[c], p);
            taken[p] = 1;
        }
    }
    for (uint32_t c = 1; c < world.size(); c++) {
        const TransformPairState& a = byAddress[c];
        if (a.paired && !world[c].paired && a.previousIndex < taken.size() && !taken[a.previousIndex]) {
            pairWith(world[c], a.previousIndex);
            taken[a.previousIndex] = 1;
        }
    }
}

} // namespace

void pairWorldTransforms(const DrawData& current, const DrawData& previous,
                         std::vector<TransformPairState>& pairs) {
    const size_t count = current.worldTransforms.size();
    pairs.assign(count, TransformPairState{});
    if (count == 0 || previous.worldTransforms.empty()) {
        return;
    }
    pairWith(pairs[0], 0);
    // The previous frame's loads sorted by address, then by order; the k-th current load of an address
    // takes the k-th of its run. Kept per thread: the matching allocates nothing once warm.
    thread_local std::vector<std::pair<uint32_t, uint32_t>> loads; // (address, matrix)
    thread_local std::vector<uint32_t> taken;                      // per run start: loads taken
    loads.clear();
    const size_t previousCount =
        std::min(previous.worldTransforms.size(), previous.transformAddresses.size());
    for (uint32_t i = 1; i < previousCount; i++) {
        loads.emplace_back(previous.transformAddresses[i], i);
    }
    // Added in matrix order: a stable sort by address orders them by both.
    thread_local std::vector<std::pair<uint32_t, uint32_t>> scratch;
    radix_sort(
        loads, scratch, [](const std::pair<uint32_t, uint32_t>& l) { return l.first; }, 32);
    taken.assign(loads.size(), 0);
    const size_t currentCount = std::min(count, current.transformAddresses.size());
    for (uint32_t i = 1; i < currentCount; i++) {
        const uint32_t address = current.transformAddresses[i];
        const auto run =
            std::lower_bound(loads.begin(), loads.end(), std::pair<uint32_t, uint32_t>(address, 0));
        if (run == loads.end() || run->first != address) {
            continue;
        }
        uint32_t& k = taken[size_t(run - loads.begin())];
        const auto load = run + k;
        if (load != loads.end() && load->first == address) {
            pairWith(pairs[i], load->second);
            k++;
        }
    }
}

void pairFrames(const DrawData& current, const DrawData& previous, const FramePairs* carried, FramePairs& out,
                FrameDraws draws) {
    out.cameraCut = false;
    pairViewProjections(current, previous, carried, out);
    pairWorldTransforms(current, previous, out.world);
    // The draws' signatures, sorted, and their matrix ranges, for the matrices and the tiles. Kept per
    // thread: the matching allocates nothing once warm.
    thread_local DrawSignatureMap currentMap, previousMap;
    thread_local std::vector<GroupRange> currentRanges, previousRanges;
    thread_local uint64_t signedId = 0; // the frame `currentMap` holds the signatures of, 0: none known
    const bool byDraws = draws.current != nullptr && draws.previous != nullptr;
    if (byDraws) {
        if (draws.previousId != 0 && draws.previousId == signedId) {
            std::swap(currentMap, previousMap);
            std::swap(currentRanges, previousRanges);
        } else {
            previousMap.clear();
            add_draw_signatures(0, previous, draws.previous->data(), uint32_t(draws.previous->size()),
                                previousMap);
            collect_group_ranges(previousMap, draws.previous->data(), uint32_t(draws.previous->size()),
                                 previousRanges);
        }
        currentMap.clear();
        signedId = 0; // until the map is complete: a throw leaves it unknown
        add_draw_signatures(0, current, draws.current->data(), uint32_t(draws.current->size()), currentMap);
        collect_group_ranges(currentMap, draws.current->data(), uint32_t(draws.current->size()),
                             currentRanges);
        signedId = draws.currentId;
    }
    if (byDraws && !out.world.empty()) {
        preferSignaturePairs(previous, currentRanges, previousRanges, out.world);
    }
    for (uint32_t a = 1; a < out.world.size(); a++) {
        TransformPairState& s = out.world[a];
        const uint32_t b = s.previousIndex;
        const TransformGroup& g = groupOf(current, current.transformGroupIndices, a);
        if (!s.paired || out.cameraCut || g.groupId == kGroupUngrouped ||
            b >= previous.worldTransforms.size() ||
            !basesMayPair(previous.worldTransforms[b], current.worldTransforms[a])) {
            s = TransformPairState{};
            continue;
        }
        updatePair(s, carriedState(carried, &FramePairs::world, b), previous.worldTransforms[b],
                   current.worldTransforms[a], g.settings, g.settings[kGroupDecompose], true);
    }
    if (out.cameraCut) {
        std::fill(out.viewProjection.begin(), out.viewProjection.end(), TransformPairState{});
        std::fill(out.world.begin(), out.world.end(), TransformPairState{});
    }
    out.tiles.clear();
    out.tileDeltas = false;
    if (byDraws && draws.currentTiles != nullptr && draws.previousTiles != nullptr && !out.cameraCut) {
        out.tileDeltas = pairFrameTiles(FrameTiles{&currentMap, draws.current, draws.currentTiles},
                                        FrameTiles{&previousMap, draws.previous, draws.previousTiles},
                                        carried != nullptr ? &carried->tiles : nullptr, out.tiles);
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

bool pairVertexDeltas(DrawData& current, const DrawData& previous, const FramePairs& pairs) {
    if (pairs.cameraCut) {
        return false;
    }
    bool written = false;
    for (size_t a = 1; a < pairs.world.size(); a++) {
        const TransformPairState& s = pairs.world[a];
        if (!s.paired || groupOf(current, current.transformGroupIndices, a).settings[kGroupVert] == 0) {
            continue;
        }
        size_t vs = 0, ve = 0, ps = 0, pe = 0;
        if (!vertexRange(current, a, vs, ve) || !vertexRange(previous, s.previousIndex, ps, pe) ||
            ve - vs != pe - ps || ve == vs) {
            continue;
        }
        const size_t bytes = (ve - vs) * sizeof(Float3);
        if (XXH3_64bits(&current.positions[vs], bytes) == XXH3_64bits(&previous.positions[ps], bytes)) {
            continue;
        }
        for (size_t j = 0; j < ve - vs; j++) {
            const Float3& c = current.positions[vs + j];
            const Float3& p = previous.positions[ps + j];
            current.positionDeltas[vs + j] = {c.x - p.x, c.y - p.y, c.z - p.z};
        }
        written = true;
    }
    return written;
}

uint32_t countPaired(const std::vector<TransformPairState>& pairs) {
    uint32_t n = 0;
    for (const TransformPairState& p : pairs) {
        n += p.paired ? 1 : 0;
    }
    return n;
}

bool framePairsMove(const FramePairs& pairs) {
    if (pairs.cameraCut) {
        return false;
    }
    const uint32_t defaults = (!pairs.world.empty() && pairs.world[0].paired) ? 1 : 0;
    return countPaired(pairs.world) > defaults || countPaired(pairs.viewProjection) > 0;
}

bool interpolateTransforms(const DrawData& current, const DrawData& previous, const FramePairs& pairs,
                           float weight, FrameTransforms& out, const std::vector<Matrix4>* given) {
    const size_t worlds = current.worldTransforms.size();
    const size_t projections = current.viewProjectionMatrices.size();
    out.worlds.assign(current.worldTransforms.begin(), current.worldTransforms.end());
    out.viewProjections.assign(current.viewProjectionMatrices.begin(), current.viewProjectionMatrices.end());
    out.moves.assign(worlds + projections, 0);
    if (weight >= 1.0f || pairs.cameraCut) {
        return false; // the current frame, or a cut: the interpreter's own positions
    }
    bool any = false;
    for (size_t a = 0; a < std::min(worlds, pairs.world.size()); a++) {
        const TransformPairState& s = pairs.world[a];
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
    const size_t cameras = std::min({projections, pairs.viewProjection.size(), current.viewMatrices.size(),
                                     current.projectionMatrices.size(), previous.viewMatrices.size(),
                                     previous.projectionMatrices.size()});
    for (size_t p = 0; p < cameras; p++) {
        const TransformPairState& s = pairs.viewProjection[p];
        if (!s.paired) {
            continue;
        }
        Matrix4 view;
        interpolate_transform_pair(s, view, weight, previous.viewMatrices[p], current.viewMatrices[p], 1);
        const Matrix4& cp = current.projectionMatrices[p];
        const Matrix4 projection =
            s.lerpTranslation || s.lerpRotation ? lerpMatrix(previous.projectionMatrices[p], cp, weight) : cp;
        out.viewProjections[p] = multiply(view, projection);
        out.moves[worlds + p] = 1;
        any = true;
    }
    return any;
}

void interpolateClipPositions(const DrawData& current, const DrawData& previous, const FramePairs& pairs,
                              float weight, std::vector<Float4>& clip, const std::vector<Matrix4>* given) {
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
