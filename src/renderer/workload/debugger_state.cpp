/*
 * Sets the free camera up from one recorded perspective projection, and places a frame's vertices
 * anew under such a camera. The setup writes the state's own camera, while the vertex pass reads
 * the one carried by the workload, so a change in the state reaches a frame only through that
 * copy.
 */
#include "renderer/workload/debugger_state.h"

#include <algorithm>
#include <cmath>

#include "renderer/display_list/matrix_math.h"
#include "renderer/display_list/workload.h"

namespace RO64 {
namespace {

// A result that passes the first test can still hold NaN or infinite entries, so each entry is
// tested too. `inverted` is written even when the answer is false.
bool invertible(const Matrix4& m, Matrix4& inverted) {
    inverted = inverse(m);
    if (inverted == Matrix4()) {
        return false; // the determinant is 0
    }
    for (const auto& row : inverted.m) {
        for (float v : row) {
            if (!std::isfinite(v)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool DebuggerState::initializeCameraFromProjection(const Workload& workload, uint32_t fbPairIndex,
                                                   uint32_t projectionIndex) {
    camera.enabled = true;
    camera.projectionIndex = 0;
    if (fbPairIndex >= workload.framebufferPairs.size()) {
        return false;
    }
    const std::vector<Projection>& projections = workload.framebufferPairs[fbPairIndex].projections;
    if (projectionIndex >= projections.size() ||
        projections[projectionIndex].type != ProjectionType::Perspective) {
        return false;
    }
    const uint32_t t = projections[projectionIndex].transformIndex;
    const DrawData& dd = workload.drawData;
    if (t >= dd.viewMatrices.size() || t >= dd.projectionMatrices.size()) {
        return false;
    }
    // Inverted into a local first, so that a failure leaves the camera's matrices as they were.
    Matrix4 inverted;
    if (!invertible(dd.viewMatrices[t], inverted)) {
        return false;
    }
    camera.viewMatrix = dd.viewMatrices[t];
    camera.inverseViewMatrix = inverted;
    const Matrix4& m = dd.projectionMatrices[t];
    camera.projectionMatrix = m;
    // With row vectors, clip z is z * m[2][2] + m[3][2] and w is z * m[2][3] + m[3][3]; near is
    // where z = -w, far where z = w, as distances along -z. For m[2][2] = -1.2222, m[2][3] = -1,
    // m[3][2] = -22.222 and m[3][3] = 0 that gives 10 and 100. The floor comes first in std::max
    // so that a NaN quotient yields the floor.
    camera.nearPlane = std::max(1e-5f, (m[3][3] + m[3][2]) / (m[2][2] + m[2][3]));
    camera.farPlane = std::max(1e-4f, (m[3][2] - m[3][3]) / (m[2][2] - m[2][3]));
    // With m[2][3] = -1, an m[1][1] of 1 gives 2 * atan(1), 90 degrees.
    camera.fovRadians = std::max(0.01f, 2.0f * std::atan(-m[2][3] / m[1][1]));
    return true;
}

bool cameraClipPositions(const Workload& workload, const std::vector<Float4>& source,
                         std::vector<Float4>& clip) {
    const DebuggerCamera& camera = workload.debuggerCamera;
    if (!camera.enabled) {
        return false;
    }
    // The frame's perspective projections in the order they were recorded, each transform once.
    std::vector<uint32_t> perspectives;
    for (const FramebufferPair& pair : workload.framebufferPairs) {
        for (const Projection& p : pair.projections) {
            if (p.type == ProjectionType::Perspective &&
                std::find(perspectives.begin(), perspectives.end(), p.transformIndex) == perspectives.end()) {
                perspectives.push_back(p.transformIndex);
            }
        }
    }
    if (camera.projectionIndex >= perspectives.size()) {
        return false;
    }
    const uint32_t chosen = perspectives[camera.projectionIndex];
    const DrawData& dd = workload.drawData;
    // The camera stands for every projection of the chosen one's view and projection matrices: a game may
    // load one camera several times in a frame.
    auto sameCamera = [&](uint32_t t) {
        return t == chosen ||
               (t < dd.viewMatrices.size() && t < dd.projectionMatrices.size() &&
                chosen < dd.viewMatrices.size() && chosen < dd.projectionMatrices.size() &&
                matrixDifference(dd.viewMatrices[t], dd.viewMatrices[chosen]) <= 1e-6f &&
                matrixDifference(dd.projectionMatrices[t], dd.projectionMatrices[chosen]) <= 1e-6f);
    };
    std::vector<uint32_t> replaced;
    for (const uint32_t t : perspectives) {
        if (sameCamera(t)) {
            replaced.push_back(t);
        }
    }
    const Matrix4 viewProjection = multiply(camera.viewMatrix, camera.projectionMatrix);
    // Filled only after the last return of false, which keeps `clip` untouched on failure;
    // vertices passed over below keep these positions.
    clip.assign(source.begin(), source.end());
    const size_t count =
        std::min({clip.size(), dd.positions.size(), dd.projectionIndices.size(), dd.transformIndices.size()});
    for (size_t n = 0; n < count; n++) {
        const uint32_t world = dd.transformIndices[n];
        // `projectionIndices` is matched against transform indices, not against places in a pair's
        // projection list.
        if (std::find(replaced.begin(), replaced.end(), dd.projectionIndices[n]) == replaced.end() ||
            world >= dd.worldTransforms.size()) {
            continue;
        }
        const Float3& p = dd.positions[n];
        clip[n] = transformPoint(transformPoint(Float4{p.x, p.y, p.z, 1.0f}, dd.worldTransforms[world]),
                                 viewProjection);
    }
    return true;
}

} // namespace RO64
