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

} // namespace RO64::test
