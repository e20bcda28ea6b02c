// The frame debugger without a window: the pick's hit test and order over small recorded frames, the
// labels its popup shows, and the free camera's mouse steps and set-up from a recorded projection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "renderer/display_list/matrix_math.h"
#include "renderer/inspector/draw_call_picker.h"
#include "renderer/workload/debugger_state.h"

namespace RO64::test {
namespace {

// A recorded frame built call by call: each call goes to the last projection of the last pair.
struct FrameBuilder {
    Workload w;

    FrameBuilder() { w.begin(1); }
    FrameBuilder& pair() {
        w.framebufferPairs.emplace_back();
        return *this;
    }
    // The start is the number of calls so far and the count begins at 0; add() raises it, which
    // keeps a projection's calls contiguous. pair() must have run first, because back() on an
    // empty list is undefined.
    FrameBuilder& projection(ProjectionType type, uint32_t transform = 0) {
        w.framebufferPairs.back().projections.push_back(
            Projection{type, transform, uint32_t(w.drawCalls.size()), 0});
        return *this;
    }
    FrameBuilder& rect(FixedPointRect r) {
        DrawCall call;
        call.rect = r;
        call.triangleCount = 2;
        return add(call);
    }
    // Triangles of screen positions (x, y, depth), three corners each.
    FrameBuilder& triangles(std::initializer_list<Float4> corners) {
        DrawCall call;
        // Raw triangles store their corners straight in rectPositions; the other types store them
        // in screenPositions and reach them through faceIndices. Both starts are taken before any
        // corner goes in, so that the one in use marks this call's first corner.
        const bool raw = w.framebufferPairs.back().projections.back().type == ProjectionType::RawTriangle;
        call.triangleCount = uint32_t(corners.size() / 3);
        call.triangleFaceIndexStart = uint32_t(w.drawData.faceIndices.size());
        call.rectFaceIndexStart = uint32_t(w.drawData.rectPositions.size());
        for (const Float4& corner : corners) {
            if (raw) {
                w.drawData.rectPositions.push_back(corner);
            } else {
                w.drawData.faceIndices.push_back(uint32_t(w.drawData.screenPositions.size()));
                w.drawData.screenPositions.push_back(corner);
            }
        }
        return add(call);
    }
    // Appending the call and raising the count belong together: a call pushed without the count
    // would lie outside every projection's range.
    FrameBuilder& add(const DrawCall& call) {
        w.drawCalls.push_back(call);
        w.framebufferPairs.back().projections.back().callCount++;
        return *this;
    }
};

struct PickCase {
    const char* name;
    float x, y;
    std::vector<CallIndices> expected;
};

// Pair 0: a rectangle projection (0) with two overlapping rectangles, then a perspective projection (1)
// with a triangle at depth 0.25, a zero-area triangle, a call whose first triangle lies outside the depth
// window and whose second is at depth 0.75. Pair 1: an empty rectangle and a raw triangle at depth 0.5.
Workload sceneOfCases() {
    FrameBuilder b;
    b.pair()
        .projection(ProjectionType::Rectangle)
        .rect({0, 0, 40, 40})   // pixels 0..10
        .rect({20, 20, 80, 80}) // pixels 5..20, drawn later
        .projection(ProjectionType::Perspective)
        .triangles({{30, 30, 0.25f, 1}, {50, 30, 0.25f, 1}, {30, 50, 0.25f, 1}})
        .triangles({{60, 60, 0.5f, 1}, {70, 70, 0.5f, 1}, {80, 80, 0.5f, 1}})
        .triangles({{30, 30, 1.5f, 1},
                    {50, 30, 1.5f, 1},
                    {30, 50, 1.5f, 1},
                    {30, 30, 0.75f, 1},
                    {50, 30, 0.75f, 1},
                    {30, 50, 0.75f, 1}})
        .pair()
        .projection(ProjectionType::Rectangle)
        .rect({80, 0, 40, 40}) // right < left
        .projection(ProjectionType::RawTriangle)
        .triangles({{0, 0, 0.5f, 1}, {40, 0, 0.5f, 1}, {0, 40, 0.5f, 1}});
    return b.w;
}

TEST(DrawCallPicker, ListsTheCallsUnderAPointNearestFirst) {
    const Workload w = sceneOfCases();
    // 7 calls: the two rectangles of pair 0 get depths 1 and 1 - 1/7 by their place in the frame.
    const PickCase cases[] = {
        {"right and bottom edges are inside", 10.0f, 10.0f, {{1, 1, 0}, {0, 0, 1}, {0, 0, 0}}},
        {"a quarter pixel past the edge is outside", 10.2f, 4.0f, {{1, 1, 0}}},
        {"the later rectangle comes first", 7.0f, 7.0f, {{1, 1, 0}, {0, 0, 1}, {0, 0, 0}}},
        {"triangles interleave with rectangles by depth", 32.0f, 32.0f, {{0, 1, 0}, {0, 1, 2}}},
        {"a zero-area triangle never hits", 65.0f, 65.0f, {}},
        {"nothing there", 150.0f, 150.0f, {}},
    };
    // At (10, 10) the raw triangle has depth 0.5, the later rectangle 6/7 and the first one 1,
    // which is the order listed. Rectangles are in quarter pixels: 10.2 * 4 = 40.8 is past the
    // first one's edge at 40, and y = 4 is above the second one's top at 5.
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orderCandidates(hitTestDrawCalls(w, c.x, c.y)), c.expected);
    }
}

TEST(DrawCallPicker, ATriangleOutsideTheDepthWindowGivesWayToTheNextOfItsCall) {
    const Workload w = sceneOfCases();
    // Here the third call's first triangle has depth 1.5 and its second 0.75. The call must still
    // be hit, and with the second's depth.
    const std::vector<CallCandidate> hits = hitTestDrawCalls(w, 32.0f, 32.0f);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].call, (CallIndices{0, 1, 2}));
    EXPECT_FLOAT_EQ(hits[1].depth, 0.75f);
}

TEST(DrawCallPicker, RectangleDepthsFollowTheirPlaceInTheFrame) {
    const Workload w = sceneOfCases();
    // Before ordering, hits stand in frame order. The first rectangle has depth 1 and the next
    // call is one seventh nearer, so that what was drawn later sorts in front.
    const std::vector<CallCandidate> hits = hitTestDrawCalls(w, 7.0f, 7.0f);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_FLOAT_EQ(hits[0].depth, 1.0f);
    EXPECT_FLOAT_EQ(hits[1].depth, 1.0f - 1.0f / 7.0f);
}

TEST(DrawCallPicker, AMissKeepsTheListAndAHitReplacesIt) {
    const Workload w = sceneOfCases();
    DebuggerState state;
    // The scene has no such call, so finding it after the miss shows that the list was left alone.
    state.callCandidates = {{5, 5, 5}};
    EXPECT_FALSE(pickDrawCalls(state, w, 150.0f, 150.0f));
    EXPECT_EQ(state.callCandidates, (std::vector<CallIndices>{{5, 5, 5}}));
    EXPECT_TRUE(pickDrawCalls(state, w, 32.0f, 32.0f));
    EXPECT_EQ(state.callCandidates, (std::vector<CallIndices>{{0, 1, 0}, {0, 1, 2}}));
}

TEST(DrawCallPicker, EachCallIsListedOnce) {
    // Ordering puts 0.1 ahead of 0.25 and 0.5, and a call keeps its nearest entry. Call 1
    // therefore leads, although its first entry in the input is the farthest of all.
    EXPECT_EQ(orderCandidates({{{0, 0, 1}, 0.5f}, {{0, 0, 2}, 0.25f}, {{0, 0, 1}, 0.1f}}),
              (std::vector<CallIndices>{{0, 0, 1}, {0, 0, 2}}));
}

TEST(DrawCallPicker, CallsWhoseArraysStopShortAreSkipped) {
    FrameBuilder b;
    b.pair()
        .projection(ProjectionType::Perspective)
        .triangles({{0, 0, 0.5f, 1}, {40, 0, 0.5f, 1}, {0, 40, 0.5f, 1}});
    // Five triangles need 15 face indices and only two remain. The point lies inside the triangle
    // first recorded, so it is the range check alone that keeps this call out of the hits.
    b.w.drawCalls.back().triangleCount = 5; // more triangles than faces recorded
    b.w.drawData.faceIndices.resize(2);
    EXPECT_TRUE(hitTestDrawCalls(b.w, 5.0f, 5.0f).empty());
}

TEST(DrawCallPicker, LabelsNameTheKindsAsTheDebuggerShowsThem) {
    FrameBuilder b;
    b.pair();
    // The number in a label is the projection's place in its pair. The names differ from the
    // enum's: Triangles shows as Orthographic and RawTriangle as Triangle.
    for (ProjectionType type :
         {ProjectionType::Perspective, ProjectionType::Triangles, ProjectionType::Rectangle,
          ProjectionType::RawTriangle, ProjectionType::None}) {
        b.projection(type);
    }
    const char* expected[] = {"Perspective #0", "Orthographic #1", "Rectangle #2", "Triangle #3",
                              "Unknown #4"};
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(projectionLabel(b.w, 0, i), expected[i]);
    }
    EXPECT_EQ(projectionLabel(b.w, 3, 0), "Unknown #0");
    EXPECT_EQ(framebufferPairLabel(12), "Framebuffers #12");
}

TEST(DrawCallPicker, CallExistsOnlyInsideTheFrame) {
    const Workload w = sceneOfCases();
    // Projection 1 of pair 0 holds calls 0 to 2, pair 0 has projections 0 and 1, and the frame has
    // pairs 0 and 1. The first three failing triples each step one past one of these limits.
    EXPECT_TRUE(callExists(w, {0, 1, 2}));
    EXPECT_FALSE(callExists(w, {0, 1, 3}));
    EXPECT_FALSE(callExists(w, {0, 2, 0}));
    EXPECT_FALSE(callExists(w, {2, 0, 0}));
    EXPECT_FALSE(callExists(w, kNoCall));
}

// Free camera.

constexpr MouseLanes kDisplay{{1000, 500, 0, 0}};

// Matrices act on row vectors, so a translation sits in row 3, and that of the inverse view is the
// camera's position in the world.
float positionOf(const DebuggerCamera& c, int lane) {
    return c.inverseViewMatrix.m[3][lane];
}

// -1 and kNoCall mean nothing is chosen, whereas the selected call starts at real indices. The
// projection matrix starts as a default Matrix4, not as the identity the two view matrices have.
TEST(DebuggerCamera, StartsOffAtTheStatedDefaults) {
    const DebuggerState s;
    EXPECT_EQ(s.selectedLoadOperation, -1);
    EXPECT_EQ(s.selectedTextureTile, -1);
    EXPECT_EQ(s.selectedCall, (CallIndices{0, 0, 0}));
    EXPECT_EQ(s.hoveredCall, kNoCall);
    EXPECT_FALSE(s.paused);
    EXPECT_EQ(s.viewFramebufferIndex, -1);
    EXPECT_EQ(s.viewDrawCallIndex, -1);
    EXPECT_EQ(s.interpolationWeight, 1.0f);
    EXPECT_FALSE(s.camera.enabled);
    EXPECT_EQ(s.camera.viewMatrix, Matrix4::identity());
    EXPECT_EQ(s.camera.inverseViewMatrix, Matrix4::identity());
    EXPECT_EQ(s.camera.projectionMatrix, Matrix4());
    EXPECT_EQ(s.camera.nearPlane, 1.0f);
    EXPECT_EQ(s.camera.farPlane, 1000.0f);
    EXPECT_EQ(s.camera.fovRadians, 0.75f);
}

struct DragCase {
    const char* name;
    CameraInput input;
    MouseLanes to;
    float viewX, viewY, viewZ; // the view matrix's translation row afterwards
};

// Half the width, 500 / 1000, times 200 gives 100. Vertical movement is measured against the
// height, 250 / 500, and changes sign. With Ctrl the two fractions add up: 250 / 1000 + 125 / 500
// = 0.5, again 100 units.
TEST(DebuggerCamera, DragsMoveTheViewAsComputed) {
    // Near 1 and far 1001: one fifth of the range is 200 units per display width or height.
    const DragCase cases[] = {
        {"a plain drag of half the width pans 100 units", {true, false, false, false}, {{500, 0}}, 100, 0, 0},
        {"moving down pans the scene up", {true, false, false, false}, {{0, 250}}, 0, -100, 0},
        {"Ctrl moves along the view axis", {true, true, false, false}, {{250, 125}}, 0, 0, 100},
        {"Ctrl wins over Alt", {true, true, true, false}, {{250, 125}}, 0, 0, 100},
        {"over a window nothing moves", {true, false, false, true}, {{500, 0}}, 0, 0, 0},
        {"without the middle button nothing moves", {false, false, false, false}, {{500, 0}}, 0, 0, 0},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        DebuggerCamera camera;
        camera.enabled = true;
        camera.nearPlane = 1;
        camera.farPlane = 1001;
        MouseLanes last;
        DebuggerCamera::update(last, camera, c.to, kDisplay, c.input);
        EXPECT_FLOAT_EQ(camera.viewMatrix.m[3][0], c.viewX);
        EXPECT_FLOAT_EQ(camera.viewMatrix.m[3][1], c.viewY);
        EXPECT_FLOAT_EQ(camera.viewMatrix.m[3][2], c.viewZ);
        // The inverse has to follow the view on every move; for a pure translation it is the same
        // offset negated.
        EXPECT_FLOAT_EQ(positionOf(camera, 0), -c.viewX);
        // The last position follows the mouse in every case, so no jump follows a captured drag.
        EXPECT_EQ(last.v[0], c.to.v[0]);
        EXPECT_EQ(last.v[1], c.to.v[1]);
    }
}

TEST(DebuggerCamera, AltTurnsInPlaceByFiveRadiansPerWidth) {
    DebuggerCamera camera;
    camera.enabled = true;
    // The camera is placed through its inverse and the view derived from that, so the two agree
    // before the drag. The product at the end checks that they still do.
    camera.inverseViewMatrix = translationMatrix({3, 4, 5, 1});
    camera.viewMatrix = inverse(camera.inverseViewMatrix);
    MouseLanes last;
    // A drag over the whole width, 1000 of 1000, turns by 5 radians about the vertical axis, which
    // leaves m[1][1] at 1.
    DebuggerCamera::update(last, camera, {{1000, 0}}, kDisplay, {true, false, true, false});
    const Matrix4& m = camera.inverseViewMatrix;
    EXPECT_NEAR(m.m[0][0], std::cos(5.0f), 1e-6);
    EXPECT_NEAR(m.m[0][2], std::sin(5.0f), 1e-6);
    EXPECT_NEAR(m.m[2][0], -std::sin(5.0f), 1e-6);
    EXPECT_FLOAT_EQ(m.m[1][1], 1.0f);
    // The position is compared exactly, because turning in place must not let it drift even by
    // rounding.
    EXPECT_EQ(positionOf(camera, 0), 3.0f);
    EXPECT_EQ(positionOf(camera, 1), 4.0f);
    EXPECT_EQ(positionOf(camera, 2), 5.0f);
    const Matrix4 product = multiply(camera.viewMatrix, camera.inverseViewMatrix);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5);
        }
    }
}

// A row-vector perspective projection with the given near, far and vertical field of view.
Matrix4 perspective(float n, float f, float fov) {
    // The camera looks down -z, as m[2][3] = -1 makes w = -z. Depth after the divide runs from -1
    // to 1: z = -n gives -n / n and z = -f gives f / f.
    Matrix4 m;
    const float t = 1.0f / std::tan(fov / 2);
    m.m[0][0] = t;
    m.m[1][1] = t;
    m.m[2][2] = (f + n) / (n - f);
    m.m[2][3] = -1.0f;
    m.m[3][2] = 2 * f * n / (n - f);
    return m;
}

// Pair 0 holds an orthographic projection (transform 1) and a perspective one (transform 2).
Workload framesWithCameras(const Matrix4& view, const Matrix4& projection) {
    // The perspective projection is number 1 in its pair but uses transform 2. Only slot 2 gets
    // the given matrices, so a lookup by projection number would find an identity instead.
    FrameBuilder b;
    b.pair().projection(ProjectionType::Triangles, 1).projection(ProjectionType::Perspective, 2);
    DrawData& dd = b.w.drawData;
    dd.viewMatrices.resize(3, Matrix4::identity());
    dd.projectionMatrices.resize(3, Matrix4::identity());
    dd.viewMatrices[2] = view;
    dd.projectionMatrices[2] = projection;
    return b.w;
}

TEST(DebuggerCamera, TakesViewAndPlanesFromAPerspectiveProjection) {
    const Matrix4 view = translationMatrix({10, -2, -30, 1});
    const Workload w = framesWithCameras(view, perspective(2.0f, 500.0f, 1.0f));
    DebuggerState s;
    EXPECT_TRUE(s.initializeCameraFromProjection(w, 0, 1));
    EXPECT_TRUE(s.camera.enabled);
    EXPECT_EQ(s.camera.viewMatrix, view);
    EXPECT_FLOAT_EQ(s.camera.inverseViewMatrix.m[3][2], 30.0f);
    EXPECT_NEAR(s.camera.nearPlane, 2.0f, 1e-4);
    // For these planes m[2][2] is -502 / 498, about -1.008. The far plane depends on its small
    // distance from -1, which magnifies rounding, hence the wider tolerance.
    EXPECT_NEAR(s.camera.farPlane, 500.0f, 0.05);
    EXPECT_NEAR(s.camera.fovRadians, 1.0f, 1e-5);
}

TEST(DebuggerCamera, PlanesAreClampedToTheirFloors) {
    Matrix4 m; // near and far 0 / 0 (NaN), field of view 2 atan(0) = 0
    m.m[1][1] = 1.0f;
    const Workload w = framesWithCameras(Matrix4::identity(), m);
    DebuggerState s;
    EXPECT_TRUE(s.initializeCameraFromProjection(w, 0, 1));
    // NaN compares false with everything, so the order of a clamp's arguments matters:
    // std::max(floor, value) gives the floor for a NaN, while std::max(value, floor) would pass
    // the NaN on.
    EXPECT_EQ(s.camera.nearPlane, 1e-5f);
    EXPECT_EQ(s.camera.farPlane, 1e-4f);
    EXPECT_EQ(s.camera.fovRadians, 0.01f);
}

TEST(DebuggerCamera, ProjectionsItCannotUseLeaveTheMatricesButEnableIt) {
    Matrix4 flat = Matrix4::identity();
    flat.m[2][2] = 0.0f; // determinant 0: its inverse would be NaN
    struct Case {
        const char* name;
        Matrix4 view;
        uint32_t pair, projection;
    } cases[] = {
        {"an orthographic projection", Matrix4::identity(), 0, 0},
        {"a view matrix with determinant 0", flat, 0, 1},
        {"a pair the frame does not have", Matrix4::identity(), 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Workload w = framesWithCameras(c.view, perspective(1, 100, 1));
        DebuggerState s;
        // A view matrix that none of the cases supplies, so any overwrite would show. Only the
        // enabled flag may change when the set-up fails.
        s.camera.viewMatrix = translationMatrix({1, 2, 3, 1});
        EXPECT_FALSE(s.initializeCameraFromProjection(w, c.pair, c.projection));
        EXPECT_TRUE(s.camera.enabled);
        EXPECT_EQ(s.camera.viewMatrix, translationMatrix({1, 2, 3, 1}));
        EXPECT_EQ(s.camera.projectionMatrix, Matrix4());
        EXPECT_EQ(s.camera.nearPlane, 1.0f);
    }
}

TEST(DebuggerCamera, PlacesOnlyItsProjectionsVerticesThroughItsMatrices) {
    Workload w = framesWithCameras(Matrix4::identity(), Matrix4::identity());
    DrawData& dd = w.drawData;
    dd.worldTransforms.push_back(translationMatrix({1, 0, 0, 1}));
    // Vertex 0 under the orthographic projection (transform 1), vertices 1 and 2 under the perspective one.
    dd.positions = {{5, 5, 5}, {1, 2, 3}, {0, 0, 0}};
    // Vertex 1 uses the transform just pushed, at index 1, and vertex 2 the one already at index
    // 0. The projection indices are transform indices too, so 2 means the perspective projection.
    dd.transformIndices = {1, 1, 0};
    dd.projectionIndices = {1, 2, 2};
    // Vertices outside the camera's projection keep their entry from here; the distinct values
    // show which ones were copied.
    const std::vector<Float4> source = {{9, 9, 9, 9}, {8, 8, 8, 8}, {7, 7, 7, 7}};
    std::vector<Float4> clip;
    EXPECT_FALSE(cameraClipPositions(w, source, clip)) << "the camera is off";
    EXPECT_TRUE(clip.empty());

    w.debuggerCamera.enabled = true;
    w.debuggerCamera.viewMatrix = translationMatrix({0, 0, -10, 1});
    w.debuggerCamera.projectionMatrix = Matrix4::identity();
    w.debuggerCamera.projectionMatrix.m[0][0] = 2.0f;
    ASSERT_TRUE(cameraClipPositions(w, source, clip));
    ASSERT_EQ(clip.size(), 3u);
    EXPECT_EQ(clip[0], (Float4{9, 9, 9, 9}));
    EXPECT_EQ(clip[1], (Float4{4, 2, -7, 1})); // (1 + 1) * 2, 2, 3 - 10
    EXPECT_EQ(clip[2], (Float4{0, 0, -10, 1}));

    // The index counts perspective projections alone: the one here is at place 1 in its pair, yet
    // index 1 finds nothing.
    w.debuggerCamera.projectionIndex = 1; // the frame has one perspective projection only
    EXPECT_FALSE(cameraClipPositions(w, source, clip));
}

} // namespace
} // namespace RO64::test
