#include "renderer/workload/debugger_state.h"

#include <algorithm>
#include <cmath>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/workload.h"

namespace RO64 {
namespace {

using Matrix3 = float[3][3];

void multiply3(const Matrix3& a, const Matrix3& b, Matrix3& out) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
        }
    }
}

// The turn in place: pitch about the camera's own X axis on the left, yaw about the world Y axis on the
// right of the view-to-world matrix; its last row (the position) and fourth column stay.
void rotateInPlace(DebuggerCamera& camera, float pitch, float yaw) {
    const Matrix3 rotX = {
        {1, 0, 0}, {0, std::cos(pitch), -std::sin(pitch)}, {0, std::sin(pitch), std::cos(pitch)}};
    const Matrix3 rotY = {{std::cos(yaw), 0, std::sin(yaw)}, {0, 1, 0}, {-std::sin(yaw), 0, std::cos(yaw)}};
    Matrix3 m;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            m[r][c] = camera.inverseViewMatrix.m[r][c];
        }
    }
    Matrix3 left;
    Matrix3 turned;
    multiply3(rotX, m, left);
    multiply3(left, rotY, turned);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            camera.inverseViewMatrix.m[r][c] = turned[r][c];
        }
    }
    camera.viewMatrix = inverse(camera.inverseViewMatrix);
}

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

void DebuggerCamera::update(MouseLanes& lastMousePosition, DebuggerCamera& camera,
                            const MouseLanes& mousePosition, const MouseLanes& displaySize,
                            const CameraInput& input) {
    if (camera.enabled && !input.mouseCaptured && input.middleDown && displaySize.v[0] > 0 &&
        displaySize.v[1] > 0) {
        const float dx = float(mousePosition.v[0] - lastMousePosition.v[0]) / float(displaySize.v[0]);
        const float dy = float(mousePosition.v[1] - lastMousePosition.v[1]) / float(displaySize.v[1]);
        const float s = (camera.farPlane - camera.nearPlane) / 5.0f;
        if (input.leftCtrl || !input.leftAlt) {
            // Ctrl moves along the view axis; a plain drag pans, the scene following the mouse upwards.
            const Float4 t = input.leftCtrl ? Float4{0.0f, 0.0f, (dx + dy) * s, 1.0f}
                                            : Float4{dx * s, -dy * s, 0.0f, 1.0f};
            camera.viewMatrix = multiply(camera.viewMatrix, translationMatrix(t));
            camera.inverseViewMatrix = inverse(camera.viewMatrix);
        } else {
            rotateInPlace(camera, 5.0f * dy, 5.0f * dx);
        }
    }
    lastMousePosition = mousePosition;
}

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
    Matrix4 inverted;
    if (!invertible(dd.viewMatrices[t], inverted)) {
        return false;
    }
    camera.viewMatrix = dd.viewMatrices[t];
    camera.inverseViewMatrix = inverted;
    const Matrix4& m = dd.projectionMatrices[t];
    camera.projectionMatrix = m;
    camera.nearPlane = std::max(1e-5f, (m[3][3] + m[3][2]) / (m[2][2] + m[2][3]));
    camera.farPlane = std::max(1e-4f, (m[3][2] - m[3][3]) / (m[2][2] - m[2][3]));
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
    clip.assign(source.begin(), source.end());
    const size_t count =
        std::min({clip.size(), dd.positions.size(), dd.projectionIndices.size(), dd.transformIndices.size()});
    for (size_t n = 0; n < count; n++) {
        const uint32_t world = dd.transformIndices[n];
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
