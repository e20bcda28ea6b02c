// Camera cuts between two paired views: the turn and distance thresholds, and the views that are never
// judged (non-uniform scale, a degenerate basis, a position that is not finite).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/camera_cut.h"
#include "renderer/workload/interpolation/switches.h"

namespace RO64 {
namespace {

// Pairs of views go through is_camera_cut as previous and current, and a table gives the verdict
// expected just under and just over each limit: 29 and 31 degrees, 250 and 251 units. The views
// start as a yaw and a position and are then distorted, one axis or entry at a time, for the pairs
// that must not be judged. Two more tests cover the shared count of cuts with its stderr line, and
// how a switch's text turns it on or off.
constexpr float kDegree = 3.14159265358979f / 180.0f;

// A level camera at `position` turned by `yaw` about the vertical axis: world to view.
Matrix4 levelView(float yaw, float x, float y = 0, float z = 0) {
    // Vectors are rows, so the left factor applies first: the world moves by minus the position,
    // then turns about the camera. Swapped, x, y and z would no longer be the camera's place in
    // the world once yaw is not zero.
    return multiply(translationMatrix(Float4{-x, -y, -z, 1}), rotationYMatrix(yaw));
}

struct CutCase {
    const char* name;
    Matrix4 previous;
    Matrix4 current;
    bool cut;
};

Matrix4 scaledAxis(Matrix4 m, int axis, float factor) {
    for (int j = 0; j < 3; j++) {
        // Row `axis` is where that world axis lands, so only its length changes. Calls for axes 0,
        // 1 and 2 with one factor add up to a uniform scale.
        m.m[axis][j] *= factor;
    }
    return m;
}

TEST(CameraCut, TurnsAndMovesPastTheThresholdsAreCutsAndOtherViewsNever) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Matrix4 zeroBasis = levelView(0, 10);
    for (int i = 0; i < 3; i++) {
        zeroBasis.m[i][0] = zeroBasis.m[i][1] = zeroBasis.m[i][2] = 0;
    }
    Matrix4 notFinite = levelView(0, 0);
    // The NaN sits in a current view and the infinity below in a previous one, so a check of one
    // side alone would fail a case.
    notFinite.m[3][0] = nan;
    Matrix4 infinite = levelView(0, 0);
    infinite.m[3][2] = std::numeric_limits<float>::infinity();
    const CutCase cases[] = {
        {"identity against itself", Matrix4::identity(), Matrix4::identity(), false},
        {"turned 31 degrees", levelView(0, 0), levelView(31 * kDegree, 0), true},
        {"turned 29 degrees and moved 100", levelView(0, 0), levelView(29 * kDegree, 100), false},
        {"moved 250", levelView(0, 0), levelView(0, 250), false},
        {"moved 251", levelView(0, 0), levelView(0, 251), true},
        {"turned and moved 251", levelView(0.3f, 0), levelView(0.3f, 251), true},
        {"moved 251 along the view axis", levelView(0, 0, 0, 5), levelView(0, 0, 0, 256), true},
        {"half a turn about the view axis", Matrix4::identity(),
         Matrix4{{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, true},
        {"one axis 20% longer, turned and moved far", levelView(0, 0),
         scaledAxis(levelView(1.5f, 900), 1, 1.2f), false},
        {"previous one axis 20% longer", scaledAxis(levelView(0, 0), 0, 1.2f), levelView(1.5f, 900), false},
        {"uniformly scaled and turned", scaledAxis(scaledAxis(scaledAxis(levelView(0, 0), 0, 2), 1, 2), 2, 2),
         levelView(31 * kDegree, 0), true},
        {"all-zero basis", zeroBasis, levelView(1.5f, 900), false},
        {"NaN translation", levelView(0, 0), notFinite, false},
        {"infinite translation", infinite, levelView(1.5f, 900), false},
    };
    for (const CutCase& c : cases) {
        EXPECT_EQ(is_camera_cut(c.previous, c.current), c.cut) << c.name;
    }
}

TEST(CameraCut, CountIsPrintedAtOneAndEverySixteenth) {
    cameraCutCount() = 0;
    testing::internal::CaptureStderr();
    // The 33rd call shows that the count goes on after 32 while nothing is printed.
    for (int i = 0; i < 33; i++) {
        noteCameraCut();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[velto-interp] camera cuts=1\n[velto-interp] camera cuts=16\n[velto-interp] camera cuts=32\n");
    EXPECT_EQ(cameraCutCount().load(), 33u);
}

TEST(InterpolationSwitches, TestSwitchesAreOffOnlyForAZeroAndDiagnosticsOnlyForAValue) {
    struct Case {
        const char* value;
        // The first character decides: "0x" is off like "0", while " 0" and "no" are on. The two
        // kinds part over an unset variable, which leaves a test switch on and a diagnostic off.
        bool test, diagnostic;
    } cases[] = {{nullptr, true, false}, {"", true, false},  {"0", false, false}, {"0x", false, false},
                 {"1", true, true},      {"no", true, true}, {" 0", true, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(testSwitchOn(c.value), c.test) << (c.value ? c.value : "unset");
        EXPECT_EQ(diagnosticSwitchOn(c.value), c.diagnostic) << (c.value ? c.value : "unset");
    }
}

} // namespace
} // namespace RO64
