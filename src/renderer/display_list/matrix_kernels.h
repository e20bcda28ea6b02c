// The arithmetic of matrix_math's inverse, rotation blend and composition, written once over `F`: a float
// (one matrix; matrix_math.cpp), `FloatLanes` (four matrices at once, one per lane; the frames between
// game frames) or `WideFloatLanes` (eight, where the processor has AVX; float_lanes_wide.h, included
// before this). `M` is the matching flag: bool, or `MaskLanes` (`WideMaskLanes`) for lanes. Every form
// runs the same operations in the same order, so a matrix comes out bit for bit alike either way; a branch
// of the plain code is a `pick` here, which computes both sides and keeps one.
//
// Matrices are sixteen entries in row order (entry 4 * row + column), row-vector as in matrix_math.h.
// Files including this are built without contraction or fast-math, as matrix_math.cpp is. The kernels are
// inlined into their callers: called apart, the lanes pass through memory and cost a third more.
#pragma once

#include "renderer/display_list/float_lanes.h"

namespace RO64 {

// The inverse by cofactors of `m` into `r`; all zero where the determinant is 0.
template <class F> [[gnu::always_inline]] inline void inverse_entries(const F* m, F* r) {
    F inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const F det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    const auto singular = det == 0.0f;
    const F invDet = 1.0f / det;
    for (int i = 0; i < 16; i++) {
        r[i] = pick(singular, F{}, inv[i] * invDet);
    }
}

template <class F> [[gnu::always_inline]] inline F approx_sin(F x) {
    const F y = x * 0.159154937f;
    const F i = lane_trunc(y);
    const F f = lane_trunc((y - i) * 1.99999988f);
    F r = x - 6.28318548f * (i + f);
    r = pick(r > 1.57079637f, 3.14159274f - r, pick(r < -1.57079637f, -3.14159274f - r, r));
    const F r2 = r * r;
    return r * (1.0f + r2 * (-0.166655779f + r2 * (0.00831093825f - 0.000184477482f * r2)));
}

// The rotation (x, y, z, w in `q`) at weight t from `from` towards `target` (on the shorter way from it),
// `theta` the angle between them and `sine` its sine: each end weighted by the sine of the angle still to
// go over the sine of the whole when `slerp` (and the sine is not 0), else linearly; then normalised.
template <class F, class M>
[[gnu::always_inline]] inline void blend_rotation(const F* from, const F* target, F theta, F sine, F t,
                                                  M slerp, F* q) {
    const auto spherical = both(slerp, sine != 0.0f);
    const F ka = pick(spherical, approx_sin((1.0f - t) * theta) / sine, 1.0f - t);
    const F kb = pick(spherical, approx_sin(t * theta) / sine, t);
    F blended[4];
    for (int i = 0; i < 4; i++) {
        blended[i] = from[i] * ka + target[i] * kb;
    }
    const F length = lane_sqrt(blended[0] * blended[0] + blended[1] * blended[1] + blended[2] * blended[2] +
                               blended[3] * blended[3]);
    for (int i = 0; i < 4; i++) {
        q[i] = blended[i] / length;
    }
}

// Rotation `q`, then translation, then the projective column, as the product of the three matrices would
// give them, written out: the rotation fills the linear part, the translation the last row, and the last
// column is each row against the perspective. Skews (kx, ky, kz) then add multiples of earlier rows, and
// the rows take their scales. Scale, skew and translation use three entries, the perspective four.
template <class F>
[[gnu::always_inline]] inline void compose_entries(const F* q, const F* scale, const F* skew,
                                                   const F* translation, const F* perspective, F* m) {
    const F x = q[0], y = q[1], z = q[2], w = q[3];
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y + w * z);
    m[2] = 2.0f * (x * z - w * y);
    m[4] = 2.0f * (x * y - w * z);
    m[5] = 1.0f - 2.0f * (x * x + z * z);
    m[6] = 2.0f * (y * z + w * x);
    m[8] = 2.0f * (x * z + w * y);
    m[9] = 2.0f * (y * z - w * x);
    m[10] = 1.0f - 2.0f * (x * x + y * y);
    m[12] = translation[0];
    m[13] = translation[1];
    m[14] = translation[2];
    for (int i = 0; i < 3; i++) {
        m[4 * i + 3] =
            m[4 * i] * perspective[0] + m[4 * i + 1] * perspective[1] + m[4 * i + 2] * perspective[2];
    }
    m[15] = translation[0] * perspective[0] + translation[1] * perspective[1] +
            translation[2] * perspective[2] + perspective[3];
    const auto addRow = [m](int to, int from, F k) {
        const auto adds = k != 0.0f;
        for (int j = 0; j < 4; j++) {
            m[4 * to + j] = pick(adds, m[4 * to + j] + k * m[4 * from + j], m[4 * to + j]);
        }
    };
    addRow(2, 1, skew[0]);
    addRow(2, 0, skew[1]);
    addRow(1, 0, skew[2]);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 4; j++) {
            m[4 * i + j] = m[4 * i + j] * scale[i];
        }
    }
}

} // namespace RO64
