// The frame debugger's state: the pause switch, the selection inside the recorded frame, what the
// renderer is asked to show instead of the game's picture, the call-index popup's candidates and the free
// camera (display_list/debugger_camera.h) that replaces the game's view and projection while it is on.
//
// The state hub's owner keeps one for its whole life. Runs on the graphics thread only: the renderer's
// threads see copies made into the workloads handed over, so nothing here is locked.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/display_list/debugger_camera.h"

namespace RO64 {

struct Workload;

// One draw call of a workload: framebuffer pair, projection inside it, call inside the projection.
struct CallIndices {
    uint32_t fbPairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t callIndex = 0;
    bool operator==(const CallIndices&) const = default;
};
// Names no call.
inline constexpr CallIndices kNoCall{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

struct DebuggerState {
    int32_t selectedLoadOperation = -1;
    int32_t selectedTextureTile = -1;
    CallIndices selectedCall;
    CallIndices hoveredCall = kNoCall;
    bool openSelection = false;
    std::vector<CallIndices> callCandidates;
    bool paused = false;
    bool viewDepthBuffer = false;
    int32_t viewFramebufferIndex = -1;
    uint32_t viewedImageAddress = 0;
    int32_t viewDrawCallIndex = -1;
    float interpolationWeight = 1.0f;
    DebuggerCamera camera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;
    MouseLanes cameraMouse; // where the camera last saw the mouse
    // The frames drawn are tinted (view colours, hover tints) while the inspector is shown; the draw
    // calls (indices into the workload's) that the last inspector frame's hover tinted.
    bool tintFrames = false;
    std::vector<uint32_t> hoverTints;

    // Sets the camera up from projection `projectionIndex` of pair `fbPairIndex`: its view and projection
    // estimates, near, far and field of view from the projection. A projection that is not Perspective,
    // and one whose view matrix cannot be inverted (the camera would be NaN), leave the matrices as they
    // were; the camera is enabled in every case. False when the matrices were left.
    bool initializeCameraFromProjection(const Workload& workload, uint32_t fbPairIndex,
                                        uint32_t projectionIndex);
};

// The clip positions of `workload` seen through its free camera: vertices of the camera's perspective
// projection (the `projectionIndex`-th of the frame's perspective projections, and every other with its
// view and projection matrices) are placed by the camera's view and projection instead of the game's;
// every other vertex keeps `source`'s position. False (and
// `clip` untouched) when the camera is off or the frame has no such projection.
bool cameraClipPositions(const Workload& workload, const std::vector<Float4>& source,
                         std::vector<Float4>& clip);

} // namespace RO64
