#include "renderer/display_list/debugger_camera.h"

#include <cmath>

#include "renderer/display_list/matrix_math.h"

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

} // namespace RO64
