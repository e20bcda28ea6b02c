// Matrices the interpolation's tests build their cases from.
#pragma once

#include "renderer/display_list/matrix_math.h"

namespace RO64::test {

// A scale along the three axes.
inline Matrix4 diagonal(float a, float b, float c) {
    Matrix4 m = Matrix4::identity();
    m.m[0][0] = a;
    m.m[1][1] = b;
    m.m[2][2] = c;
    return m;
}

// `m` with its translation row at (x, y, z).
inline Matrix4 placed(Matrix4 m, float x, float y, float z) {
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// An uneven scale with two of its rows leaning on others.
inline Matrix4 skewedScale() {
    Matrix4 m = diagonal(2, 0.5f, 3);
    m.m[1][0] = 0.4f;
    m.m[2][1] = -0.7f;
    return m;
}

} // namespace RO64::test
