// The frame debugger's free camera: it replaces the game's view and projection while it is on, and every
// workload carries a copy of it as the frame was handed over. The mouse steers it (`update`).
#pragma once

#include <cstdint>

#include "renderer/display_list/vector_types.h"

namespace RO64 {

// Mouse positions and display sizes as the camera takes them: x and y in pixels in the first two lanes.
struct MouseLanes {
    int32_t v[4] = {};
};

// What the mouse does to the camera in one frame besides its position.
struct CameraInput {
    bool middleDown = false;
    bool leftCtrl = false;
    bool leftAlt = false;
    bool mouseCaptured = false; // Dear ImGui wants the mouse (it is over a window)
};

struct DebuggerCamera {
    bool enabled = false;
    uint32_t projectionIndex = 0;
    // Row vectors, translation in the last row; the inverse's last row is the camera position.
    Matrix4 viewMatrix = Matrix4::identity();
    Matrix4 inverseViewMatrix = Matrix4::identity();
    Matrix4 projectionMatrix;
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;

    static void resetMouseTracking(MouseLanes& lastMousePosition) { lastMousePosition = MouseLanes(); }
    // One step of mouse control: the middle button drags (Left Ctrl along the view axis, Left Alt turns
    // in place, else pans); `lastMousePosition` always follows the mouse, so a drag that starts over a
    // window does not jump once it leaves it.
    static void update(MouseLanes& lastMousePosition, DebuggerCamera& camera, const MouseLanes& mousePosition,
                       const MouseLanes& displaySize, const CameraInput& input);
};

} // namespace RO64
