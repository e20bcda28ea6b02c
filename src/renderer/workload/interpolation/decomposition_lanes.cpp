#include "renderer/workload/interpolation/decomposition_lanes.h"

#include <initializer_list>

#include "renderer/display_list/float_lanes.h"

namespace RO64 {

namespace {

constexpr float kEpsilon = 1.1920929e-7f; // as the decomposition's own tests

// The three first lanes of a row as one value each: x, y, z.
struct Row {
    FloatLanes x, y, z;
};

FloatLanes dot3(const Row& a, const Row& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Row scaled3(const Row& a, FloatLanes k) {
    return {a.x * k, a.y * k, a.z * k};
}
Row minus3(const Row& a, const Row& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Row cross3(const Row& a, const Row& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
FloatLanes absolute(FloatLanes x) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
}

} // namespace

void decompose_four(const Matrix4* const matrices[4], DecomposedTransform out[4]) {
    // e[i][j]: entry (i, j) of the four matrices.
    FloatLanes e[4][4];
    for (int i = 0; i < 4; i++) {
        const Float4Lanes row =
            gather_lanes(matrices[0]->m[i], matrices[1]->m[i], matrices[2]->m[i], matrices[3]->m[i]);
        e[i][0] = row.x;
        e[i][1] = row.y;
        e[i][2] = row.z;
        e[i][3] = row.w;
    }
    // Lanes off the common path are decomposed alone below: a NaN or infinite entry, a vanishing w, ...
    MaskLanes alone = mask_of(false, false, false, false);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            alone |= ~(e[i][j] - e[i][j] == 0.0f);
        }
    }
    const FloatLanes w = e[3][3];
    alone |= absolute(w) < kEpsilon;
    FloatLanes m[4][4];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            m[i][j] = e[i][j] / w;
        }
    }
    // ... an affine part whose determinant vanishes (the cofactor expansion of the whole decomposition,
    // with the projective column cleared and 1 in the corner) ...
    const FloatLanes zero = _mm_setzero_ps(), one = splat(1.0f);
    const FloatLanes a[16] = {m[0][0], m[0][1], m[0][2], zero, m[1][0], m[1][1], m[1][2], zero,
                              m[2][0], m[2][1], m[2][2], zero, m[3][0], m[3][1], m[3][2], one};
    const FloatLanes c0 = a[5] * (a[10] * a[15] - a[11] * a[14]) - a[6] * (a[9] * a[15] - a[11] * a[13]) +
                          a[7] * (a[9] * a[14] - a[10] * a[13]);
    const FloatLanes c1 = a[4] * (a[10] * a[15] - a[11] * a[14]) - a[6] * (a[8] * a[15] - a[11] * a[12]) +
                          a[7] * (a[8] * a[14] - a[10] * a[12]);
    const FloatLanes c2 = a[4] * (a[9] * a[15] - a[11] * a[13]) - a[5] * (a[8] * a[15] - a[11] * a[12]) +
                          a[7] * (a[8] * a[13] - a[9] * a[12]);
    const FloatLanes c3 = a[4] * (a[9] * a[14] - a[10] * a[13]) - a[5] * (a[8] * a[14] - a[10] * a[12]) +
                          a[6] * (a[8] * a[13] - a[9] * a[12]);
    const FloatLanes determinant = a[0] * c0 - a[1] * c1 + a[2] * c2 - a[3] * c3;
    alone |= absolute(determinant) < kEpsilon;
    // ... a projective column ...
    alone |=
        ~(absolute(m[0][3]) < kEpsilon) | ~(absolute(m[1][3]) < kEpsilon) | ~(absolute(m[2][3]) < kEpsilon);

    Row r0{m[0][0], m[0][1], m[0][2]};
    Row r1{m[1][0], m[1][1], m[1][2]};
    Row r2{m[2][0], m[2][1], m[2][2]};
    const FloatLanes sx = lane_sqrt(dot3(r0, r0));
    r0 = scaled3(r0, one / sx);
    FloatLanes kz = dot3(r0, r1);
    r1 = minus3(r1, scaled3(r0, kz));
    const FloatLanes sy = lane_sqrt(dot3(r1, r1));
    r1 = scaled3(r1, one / sy);
    kz = kz / sy;
    FloatLanes ky = dot3(r0, r2);
    r2 = minus3(r2, scaled3(r0, ky));
    FloatLanes kx = dot3(r1, r2);
    r2 = minus3(r2, scaled3(r1, kx));
    const FloatLanes sz = lane_sqrt(dot3(r2, r2));
    r2 = scaled3(r2, one / sz);
    ky = ky / sz;
    kx = kx / sz;
    const MaskLanes flipped = dot3(r0, cross3(r1, r2)) < 0.0f;
    const FloatLanes minusOne = splat(-1.0f);
    const FloatLanes sign = pick(flipped, minusOne, one);
    // A flipped basis negates the scale and the rows.
    const FloatLanes scale[3] = {pick(flipped, -sx, sx), pick(flipped, -sy, sy), pick(flipped, -sz, sz)};
    r0 = Row{pick(flipped, r0.x * sign, r0.x), pick(flipped, r0.y * sign, r0.y),
             pick(flipped, r0.z * sign, r0.z)};
    r1 = Row{pick(flipped, r1.x * sign, r1.x), pick(flipped, r1.y * sign, r1.y),
             pick(flipped, r1.z * sign, r1.z)};
    r2 = Row{pick(flipped, r2.x * sign, r2.x), pick(flipped, r2.y * sign, r2.y),
             pick(flipped, r2.z * sign, r2.z)};
    // The rotation's quaternion: from the trace where it is positive, else from the largest of the
    // diagonal entries (the first of equal ones), each lane taking the form its own decomposition takes.
    const FloatLanes r[3][3] = {{r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z}};
    const FloatLanes trace = r[0][0] + r[1][1] + r[2][2];
    const MaskLanes positive = trace > 0.0f;
    const FloatLanes two = splat(2.0f), half = splat(0.5f);
    FloatLanes q[4];
    {
        const FloatLanes root = lane_sqrt(trace + one);
        const FloatLanes f = half / root;
        q[3] = root / two;
        q[0] = f * (r[1][2] - r[2][1]);
        q[1] = f * (r[2][0] - r[0][2]);
        q[2] = f * (r[0][1] - r[1][0]);
    }
    const MaskLanes second = r[1][1] > r[0][0];
    const MaskLanes third = r[2][2] > pick(second, r[1][1], r[0][0]);
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3, k = (j + 1) % 3;
        const FloatLanes root = lane_sqrt(r[i][i] - r[j][j] - r[k][k] + one);
        const FloatLanes f = half / root;
        const FloatLanes qi = root / two;
        const FloatLanes qj = f * (r[i][j] + r[j][i]);
        const FloatLanes qk = f * (r[i][k] + r[k][i]);
        const FloatLanes qw = f * (r[j][k] - r[k][j]);
        const MaskLanes largest = i == 2 ? third : (i == 1 ? second & ~third : ~second & ~third);
        const MaskLanes take = ~positive & largest;
        q[i] = pick(take, qi, q[i]);
        q[j] = pick(take, qj, q[j]);
        q[k] = pick(take, qk, q[k]);
        q[3] = pick(take, qw, q[3]);
    }
    const FloatLanes q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
    // A NaN part (from entries too large for their squares) is left to the plain form, whose negations
    // may set a NaN's sign otherwise.
    for (const FloatLanes part : {q0, q1, q2, q3, scale[0], scale[1], scale[2], kx, ky, kz}) {
        alone |= part != part;
    }

    // Each part back as four records, lane l into record l; the lanes off the path are then made alone.
    scatter_lanes(q0, q1, q2, q3, &out[0].rotation.x, &out[1].rotation.x, &out[2].rotation.x,
                  &out[3].rotation.x);
    scatter_lanes(scale[0], scale[1], scale[2], zero, &out[0].scale.x, &out[1].scale.x, &out[2].scale.x,
                  &out[3].scale.x);
    scatter_lanes(kx, ky, kz, zero, &out[0].skew.x, &out[1].skew.x, &out[2].skew.x, &out[3].skew.x);
    scatter_lanes(m[3][0], m[3][1], m[3][2], zero, &out[0].translation.x, &out[1].translation.x,
                  &out[2].translation.x, &out[3].translation.x);
    for (int l = 0; l < 4; l++) {
        DecomposedTransform& d = out[l];
        if (alone[l] != 0) {
            d = DecomposedTransform(*matrices[l]);
            continue;
        }
        d.perspective = {0.0f, 0.0f, 0.0f, 1.0f};
        d.flipped = flipped[l] != 0;
        d.valid = true;
    }
}

} // namespace RO64
