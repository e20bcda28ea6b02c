/*
 * Judges whether two views belong to different shots by recovering a camera from each, then
 * comparing their axes and positions. Both must pass as cameras before anything is compared. The
 * test does not touch the process-wide count; a caller that acts on a cut reports it through
 * `noteCameraCut`.
 */
#include "renderer/workload/interpolation/camera_cut.h"

#include <cmath>
#include <cstdio>

#include "renderer/workload/interpolation/switches.h"

namespace RO64 {

namespace {

constexpr float kCutCosine = 0.8660254f; // cos 30 degrees
constexpr float kCutDistance = 250.0f;

// `position` is meaningful only when `camera` is true; a rejected view may leave it partly filled.
struct CameraShape {
    bool camera = false;
    float position[3] = {};
};

float dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

CameraShape cameraShape(const Matrix4& view) {
    CameraShape shape;
    const float l0 = dot3(view.m[0], view.m[0]);
    const float l1 = dot3(view.m[1], view.m[1]);
    const float l2 = dot3(view.m[2], view.m[2]);
    const float mean = (l0 + l1 + l2) / 3.0f;
    if (!std::isfinite(mean) || mean <= 1e-8f) {
        return shape;
    }
    for (float l : {l0, l1, l2}) {
        if (std::fabs(l - mean) > 0.1f * mean) {
            return shape;
        }
    }
    for (int k = 0; k < 3; k++) {
        // Solves p * M + t = 0 for a rotation times scale, whose inverse is its transpose over the
        // squared scale, here `mean`. With scale 2, row 2 = (0, 0, 2) and translation (0, 0, -20),
        // z is 40 / 4 = 10.
        shape.position[k] = -dot3(view.m[3], view.m[k]) / mean;
        if (!std::isfinite(shape.position[k])) {
            return shape;
        }
    }
    shape.camera = true;
    return shape;
}

} // namespace

bool is_camera_cut(const Matrix4& previous, const Matrix4& current) {
    const CameraShape before = cameraShape(previous);
    if (!before.camera) {
        return false;
    }
    const CameraShape after = cameraShape(current);
    if (!after.camera) {
        return false;
    }
    // The loop stops at the first axis that cuts, so axes not measured print as 1.000.
    float cosines[3] = {1.0f, 1.0f, 1.0f};
    bool cut = false;
    for (int k = 0; k < 3 && !cut; k++) {
        const float a = std::sqrt(dot3(previous.m[k], previous.m[k]));
        const float b = std::sqrt(dot3(current.m[k], current.m[k]));
        if (a > 1e-6f && b > 1e-6f) {
            // Dividing by both lengths takes the scale out, so zooming a view does not count as
            // turning it.
            cosines[k] = dot3(previous.m[k], current.m[k]) / (a * b);
            cut = cosines[k] < kCutCosine;
        }
    }
    const float d[3] = {after.position[0] - before.position[0], after.position[1] - before.position[1],
                        after.position[2] - before.position[2]};
    const float distance = std::sqrt(dot3(d, d));
    cut = cut || distance > kCutDistance;
    if (cut && interpolationSwitches().cameraCutLines) {
        std::fprintf(stderr,
                     "[p09-cut] cos=%.3f,%.3f,%.3f dist=%.1f prevPos=%.1f,%.1f,%.1f curPos=%.1f,%.1f,%.1f\n",
                     double(cosines[0]), double(cosines[1]), double(cosines[2]), double(distance),
                     double(before.position[0]), double(before.position[1]), double(before.position[2]),
                     double(after.position[0]), double(after.position[1]), double(after.position[2]));
    }
    return cut;
}

std::atomic<uint32_t>& cameraCutCount() {
    static std::atomic<uint32_t> count{0};
    return count;
}

uint32_t noteCameraCut() {
    // fetch_add returns the old value, hence the 1; concurrent callers each get their own number,
    // so a multiple of 16 is printed by one of them.
    const uint32_t count = cameraCutCount().fetch_add(1) + 1;
    if (count == 1 || count % 16 == 0) {
        std::fprintf(stderr, "[velto-interp] camera cuts=%u\n", count);
    }
    return count;
}

} // namespace RO64
