/*
 * Finds the draw calls under a point and lists them front to back. pickDrawCalls drives it:
 * hitTestDrawCalls walks the pairs, projections and calls and gives each hit a depth, then
 * orderCandidates sorts by that depth and leaves only the positions in state.callCandidates. Those
 * positions are indices, not pointers, so they can be checked again with callExists before use.
 * The label functions give the popup and the call tree the same names.
 */
#include "renderer/inspector/draw_call_picker.h"

#include <algorithm>
#include <cmath>

namespace RO64 {
namespace {

// The barycentric test of the pick; a zero-area triangle gives infinities or NaN, which fail every
// comparison. Returns whether the point is inside with an interpolated depth in [0, 1].
bool triangleHit(const Float4& a, const Float4& b, const Float4& c, float px, float py, float& depth) {
    // den is twice the triangle's signed area; u is the weight of b and v that of c. For a (0,0),
    // b (4,0), c (0,4) and the point (1,1), den is 16 and both weights are 4/16 = 0.25. Opposite
    // winding flips the sign of numerators and den alike, so triangles facing either way are hit.
    const float den = a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y);
    const float u = (c.x * a.y - c.y * a.x + (c.y - a.y) * px + (a.x - c.x) * py) / den;
    const float v = (b.y * a.x - b.x * a.y + (a.y - b.y) * px + (b.x - a.x) * py) / den;
    // Written as a negated "inside" test so that NaN is rejected; testing for "outside" with u < 0
    // would let NaN through.
    if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f)) {
        return false;
    }
    depth = a.z + (b.z - a.z) * u + (c.z - a.z) * v;
    return depth >= 0.0f && depth <= 1.0f;
}

// The vertex of triangle corner `k` of a call; false when the recorded arrays do not reach it.
bool cornerOf(const DrawData& dd, const DrawCall& call, bool screen, uint32_t k, Float4& out) {
    if (screen) {
        // Screen triangles go through an index list, so both the list position and the vertex it
        // names are checked. The sum is 64-bit so that a large start index cannot wrap round to a
        // valid one.
        const uint64_t face = uint64_t(call.triangleFaceIndexStart) + k;
        if (face >= dd.faceIndices.size() || dd.faceIndices[face] >= dd.screenPositions.size()) {
            return false;
        }
        out = dd.screenPositions[dd.faceIndices[face]];
        return true;
    }
    const uint64_t raw = uint64_t(call.rectFaceIndexStart) + k;
    if (raw >= dd.rectPositions.size()) {
        return false;
    }
    out = dd.rectPositions[raw];
    return true;
}

} // namespace

std::vector<CallCandidate> hitTestDrawCalls(const Workload& workload, float x, float y) {
    std::vector<CallCandidate> hits;
    // Rectangle edges are compared in quarter pixels, so the point is scaled by 4 and rounded: x =
    // 10.3 gives 41.2, then 41. Both edges of a rectangle count as inside.
    const int64_t qx = std::lround(x * 4.0f);
    const int64_t qy = std::lround(y * 4.0f);
    const float total = float(workload.drawCalls.size());
    uint32_t k = 0;
    const DrawData& dd = workload.drawData;
    for (uint32_t f = 0; f < workload.framebufferPairs.size(); f++) {
        const FramebufferPair& pair = workload.framebufferPairs[f];
        for (uint32_t p = 0; p < pair.projections.size(); p++) {
            const Projection& projection = pair.projections[p];
            // k counts calls across the whole frame, unlike c, and advances in the loop header so
            // that the `continue` for rectangles still counts them.
            for (uint32_t c = 0; c < projection.callCount; c++, k++) {
                const uint64_t index = uint64_t(projection.firstCall) + c;
                if (index >= workload.drawCalls.size()) {
                    break;
                }
                const DrawCall& call = workload.drawCalls[index];
                if (projection.type == ProjectionType::Rectangle) {
                    const FixedPointRect& r = call.rect;
                    if (r.right >= r.left && r.bottom >= r.top && r.left <= qx && qx <= r.right &&
                        r.top <= qy && qy <= r.bottom) {
                        // Rectangles get a depth from draw order, with later calls nearer: of 4
                        // calls, the first gets 1.0 and the last 1 - 3/4 = 0.25. This puts them on
                        // the same scale as the triangles' depths.
                        hits.push_back({{f, p, c}, 1.0f - float(k) / total});
                    }
                    continue;
                }
                const bool screen = projection.isTriangles();
                for (uint32_t t = 0; t < call.triangleCount; t++) {
                    Float4 a, b, cc;
                    if (!cornerOf(dd, call, screen, 3 * t, a) || !cornerOf(dd, call, screen, 3 * t + 1, b) ||
                        !cornerOf(dd, call, screen, 3 * t + 2, cc)) {
                        break;
                    }
                    float depth = 0.0f;
                    if (triangleHit(a, b, cc, x, y, depth)) {
                        hits.push_back({{f, p, c}, depth});
                        // One hit per call is enough, and its depth is that of the first triangle
                        // hit in recorded order, not of the nearest one.
                        break;
                    }
                }
            }
        }
    }
    return hits;
}

std::vector<CallIndices> orderCandidates(std::vector<CallCandidate> candidates) {
    // The stable sort keeps calls of equal depth in the order they were found, so the popup's list
    // does not shuffle. Since the nearest comes first, the duplicate check below keeps a call's
    // nearest entry.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const CallCandidate& a, const CallCandidate& b) { return a.depth < b.depth; });
    std::vector<CallIndices> ordered;
    ordered.reserve(candidates.size());
    for (const CallCandidate& candidate : candidates) {
        if (std::find(ordered.begin(), ordered.end(), candidate.call) == ordered.end()) {
            ordered.push_back(candidate.call);
        }
    }
    return ordered;
}

bool pickDrawCalls(DebuggerState& state, const Workload& workload, float x, float y) {
    std::vector<CallCandidate> hits = hitTestDrawCalls(workload, x, y);
    // A miss leaves the previous candidates untouched.
    if (hits.empty()) {
        return false;
    }
    state.callCandidates = orderCandidates(std::move(hits));
    return true;
}

std::string framebufferPairLabel(uint32_t pairIndex) {
    return "Framebuffers #" + std::to_string(pairIndex);
}

const char* projectionKindName(ProjectionType type) {
    // The shown names differ from the enumerators: Triangles appears as "Orthographic" and
    // RawTriangle as "Triangle". None falls through to "Unknown".
    switch (type) {
    case ProjectionType::Perspective:
        return "Perspective";
    case ProjectionType::Triangles:
        return "Orthographic";
    case ProjectionType::Rectangle:
        return "Rectangle";
    case ProjectionType::RawTriangle:
        return "Triangle";
    case ProjectionType::None:
        break;
    }
    return "Unknown";
}

std::string projectionLabel(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex) {
    // Indices outside the workload keep the type at None, so the label reads, for instance,
    // "Unknown #5" instead of reading past the arrays.
    ProjectionType type = ProjectionType::None;
    if (pairIndex < workload.framebufferPairs.size() &&
        projectionIndex < workload.framebufferPairs[pairIndex].projections.size()) {
        type = workload.framebufferPairs[pairIndex].projections[projectionIndex].type;
    }
    return std::string(projectionKindName(type)) + " #" + std::to_string(projectionIndex);
}

bool callExists(const Workload& workload, const CallIndices& call) {
    // Checked from the outside in, because each index has a meaning only within the level above
    // it. callIndex is compared with the projection's own callCount: with 3 calls, 2 exists and 3
    // does not.
    if (call.fbPairIndex >= workload.framebufferPairs.size()) {
        return false;
    }
    const FramebufferPair& pair = workload.framebufferPairs[call.fbPairIndex];
    return call.projectionIndex < pair.projections.size() &&
           call.callIndex < pair.projections[call.projectionIndex].callCount;
}

} // namespace RO64
