#include "renderer/workload/interpolation/world_pairs.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

#include "renderer/display_list/matrix_math.h"

namespace RO64 {

namespace {

void pairWith(TransformPairState& state, uint32_t previousIndex) {
    state.paired = 1;
    state.previousIndex = previousIndex;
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
    // The previous frame's loads by address, in order; the k-th current load of an address takes the k-th.
    std::unordered_map<uint32_t, std::vector<uint32_t>> loads;
    const size_t previousCount =
        std::min(previous.worldTransforms.size(), previous.transformAddresses.size());
    for (uint32_t i = 1; i < previousCount; i++) {
        loads[previous.transformAddresses[i]].push_back(i);
    }
    std::unordered_map<uint32_t, uint32_t> taken;
    const size_t currentCount = std::min(count, current.transformAddresses.size());
    for (uint32_t i = 1; i < currentCount; i++) {
        const uint32_t address = current.transformAddresses[i];
        auto it = loads.find(address);
        if (it == loads.end()) {
            continue;
        }
        uint32_t& k = taken[address];
        if (k < it->second.size()) {
            pairWith(pairs[i], it->second[k]);
            k++;
        }
    }
}

uint32_t countPaired(const std::vector<TransformPairState>& pairs) {
    uint32_t n = 0;
    for (const TransformPairState& p : pairs) {
        n += p.paired ? 1 : 0;
    }
    return n;
}

void interpolateClipPositions(const DrawData& current, const DrawData& previous,
                              const std::vector<TransformPairState>& pairs, float weight,
                              std::vector<Float4>& clip) {
    const size_t vertices = current.vertexCount();
    clip.assign(current.clipPositions.begin(), current.clipPositions.end());
    clip.resize(vertices);
    if (weight >= 1.0f) {
        return; // the current frame: the interpreter's own positions
    }
    const bool projectionsPair =
        current.viewProjectionMatrices.size() == previous.viewProjectionMatrices.size();
    // One combined matrix per (world, projection) run of vertices: consecutive vertices mostly share both.
    uint32_t lastWorld = UINT32_MAX, lastProjection = UINT32_MAX;
    bool lastPaired = false;
    Matrix4 combined;
    const size_t indexed = std::min({vertices, current.transformIndices.size(),
                                     current.projectionIndices.size(), current.positions.size()});
    for (size_t n = 0; n < indexed; n++) {
        const uint32_t world = current.transformIndices[n];
        const uint32_t projection = current.projectionIndices[n];
        if (world != lastWorld || projection != lastProjection) {
            lastWorld = world;
            lastProjection = projection;
            lastPaired = world < pairs.size() && world < current.worldTransforms.size() &&
                         pairs[world].paired &&
                         pairs[world].previousIndex < previous.worldTransforms.size() &&
                         projection < current.viewProjectionMatrices.size();
            if (lastPaired) {
                const Matrix4 w = lerpMatrix(previous.worldTransforms[pairs[world].previousIndex],
                                             current.worldTransforms[world], weight);
                const Matrix4& vpNow = current.viewProjectionMatrices[projection];
                const Matrix4 vp =
                    projectionsPair ? lerpMatrix(previous.viewProjectionMatrices[projection], vpNow, weight)
                                    : vpNow;
                combined = multiply(w, vp);
            }
        }
        if (lastPaired) {
            const Float3& p = current.positions[n];
            clip[n] = transformPoint(Float4{p.x, p.y, p.z, 1.0f}, combined);
        }
    }
}

} // namespace RO64
