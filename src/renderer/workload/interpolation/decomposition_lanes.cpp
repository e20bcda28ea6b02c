#include "renderer/workload/interpolation/decomposition_lanes.h"

#include <bit>
#include <initializer_list>

#include "renderer/display_list/float_lanes.h"
#include "renderer/display_list/float_lanes_wide.h"

namespace RO64 {

namespace {

constexpr float kEpsilon = 1.1920929e-7f; // as the decomposition's own tests

// |x| per lane.
[[gnu::always_inline]] inline FloatLanes absolute(FloatLanes x) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
}
[[gnu::always_inline]] inline WideFloatLanes absolute(WideFloatLanes x) {
    return std::bit_cast<WideFloatLanes>(std::bit_cast<WideMaskLanes>(x) & 0x7FFFFFFF);
}

// The three first lanes of a row as one value each: x, y, z.
template <class L> struct Row { typename L::F x, y, z; };

template <class L> [[gnu::always_inline]] inline typename L::F dot3(const Row<L>& a, const Row<L>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class L> [[gnu::always_inline]] inline Row<L> scaled3(const Row<L>& a, typename L::F k) {
    return {a.x * k, a.y * k, a.z * k};
}
template <class L> [[gnu::always_inline]] inline Row<L> minus3(const Row<L>& a, const Row<L>& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <class L> [[gnu::always_inline]] inline Row<L> cross3(const Row<L>& a, const Row<L>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// `L::kWidth` matrices decomposed, one per lane.
template <class L>
[[gnu::always_inline]] inline void decomposeLanes(const Matrix4* const matrices[],
                                                  DecomposedTransform out[]) {
    using F = typename L::F;
    using M = typename L::M;
    using R = Row<L>;
    constexpr int width = L::kWidth;

    // e[i][j]: entry (i, j) of the matrices.
    F e[4][4];
    for (int i = 0; i < 4; i++) {
        const float* rows[width];
        for (int l = 0; l < width; l++) {
            rows[l] = matrices[l]->m[i];
        }
        L::gather(rows, e[i]);
    }
    // Lanes off the common path are decomposed alone below: a NaN or infinite entry, a vanishing w, ...
    M alone = M{};
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            alone |= ~(e[i][j] - e[i][j] == 0.0f);
        }
    }
    const F w = e[3][3];
    alone |= absolute(w) < kEpsilon;
    F m[4][4];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            m[i][j] = e[i][j] / w;
        }
    }
    // ... an affine part whose determinant vanishes (the cofactor expansion of the whole decomposition,
    // with the projective column cleared and 1 in the corner) ...
    const F zero = F{}, one = L::splatOf(1.0f);
    const F a[16] = {m[0][0], m[0][1], m[0][2], zero, m[1][0], m[1][1], m[1][2], zero,
                     m[2][0], m[2][1], m[2][2], zero, m[3][0], m[3][1], m[3][2], one};
    const F c0 = a[5] * (a[10] * a[15] - a[11] * a[14]) - a[6] * (a[9] * a[15] - a[11] * a[13]) +
                 a[7] * (a[9] * a[14] - a[10] * a[13]);
    const F c1 = a[4] * (a[10] * a[15] - a[11] * a[14]) - a[6] * (a[8] * a[15] - a[11] * a[12]) +
                 a[7] * (a[8] * a[14] - a[10] * a[12]);
    const F c2 = a[4] * (a[9] * a[15] - a[11] * a[13]) - a[5] * (a[8] * a[15] - a[11] * a[12]) +
                 a[7] * (a[8] * a[13] - a[9] * a[12]);
    const F c3 = a[4] * (a[9] * a[14] - a[10] * a[13]) - a[5] * (a[8] * a[14] - a[10] * a[12]) +
                 a[6] * (a[8] * a[13] - a[9] * a[12]);
    const F determinant = a[0] * c0 - a[1] * c1 + a[2] * c2 - a[3] * c3;
    alone |= absolute(determinant) < kEpsilon;
    // ... a projective column ...
    alone |=
        ~(absolute(m[0][3]) < kEpsilon) | ~(absolute(m[1][3]) < kEpsilon) | ~(absolute(m[2][3]) < kEpsilon);

    R r0{m[0][0], m[0][1], m[0][2]};
    R r1{m[1][0], m[1][1], m[1][2]};
    R r2{m[2][0], m[2][1], m[2][2]};
    const F sx = lane_sqrt(dot3(r0, r0));
    r0 = scaled3(r0, one / sx);
    F kz = dot3(r0, r1);
    r1 = minus3(r1, scaled3(r0, kz));
    const F sy = lane_sqrt(dot3(r1, r1));
    r1 = scaled3(r1, one / sy);
    kz = kz / sy;
    F ky = dot3(r0, r2);
    r2 = minus3(r2, scaled3(r0, ky));
    F kx = dot3(r1, r2);
    r2 = minus3(r2, scaled3(r1, kx));
    const F sz = lane_sqrt(dot3(r2, r2));
    r2 = scaled3(r2, one / sz);
    ky = ky / sz;
    kx = kx / sz;
    const M flipped = dot3(r0, cross3(r1, r2)) < 0.0f;
    const F minusOne = L::splatOf(-1.0f);
    const F sign = pick(flipped, minusOne, one);
    // A flipped basis negates the scale and the rows.
    const F scale[3] = {pick(flipped, -sx, sx), pick(flipped, -sy, sy), pick(flipped, -sz, sz)};
    r0 = R{pick(flipped, r0.x * sign, r0.x), pick(flipped, r0.y * sign, r0.y),
           pick(flipped, r0.z * sign, r0.z)};
    r1 = R{pick(flipped, r1.x * sign, r1.x), pick(flipped, r1.y * sign, r1.y),
           pick(flipped, r1.z * sign, r1.z)};
    r2 = R{pick(flipped, r2.x * sign, r2.x), pick(flipped, r2.y * sign, r2.y),
           pick(flipped, r2.z * sign, r2.z)};
    // The rotation's quaternion: from the trace where it is positive, else from the largest of the
    // diagonal entries (the first of equal ones), each lane taking the form its own decomposition takes.
    const F r[3][3] = {{r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z}};
    const F trace = r[0][0] + r[1][1] + r[2][2];
    const M positive = trace > 0.0f;
    const F two = L::splatOf(2.0f), half = L::splatOf(0.5f);
    F q[4];
    {
        const F root = lane_sqrt(trace + one);
        const F f = half / root;
        q[3] = root / two;
        q[0] = f * (r[1][2] - r[2][1]);
        q[1] = f * (r[2][0] - r[0][2]);
        q[2] = f * (r[0][1] - r[1][0]);
    }
    const M second = r[1][1] > r[0][0];
    const M third = r[2][2] > pick(second, r[1][1], r[0][0]);
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3, k = (j + 1) % 3;
        const F root = lane_sqrt(r[i][i] - r[j][j] - r[k][k] + one);
        const F f = half / root;
        const F qi = root / two;
        const F qj = f * (r[i][j] + r[j][i]);
        const F qk = f * (r[i][k] + r[k][i]);
        const F qw = f * (r[j][k] - r[k][j]);
        const M largest = i == 2 ? third : (i == 1 ? second & ~third : ~second & ~third);
        const M take = ~positive & largest;
        q[i] = pick(take, qi, q[i]);
        q[j] = pick(take, qj, q[j]);
        q[k] = pick(take, qk, q[k]);
        q[3] = pick(take, qw, q[3]);
    }
    const F q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
    // A NaN part (from entries too large for their squares) is left to the plain form, whose negations
    // may set a NaN's sign otherwise.
    for (const F part : {q0, q1, q2, q3, scale[0], scale[1], scale[2], kx, ky, kz}) {
        alone |= part != part;
    }

    // Each part back as records, lane l into record l; the lanes off the path are then made alone.
    const auto scatterPart = [&](Float4 DecomposedTransform::*part, F x, F y, F z, F w)
        __attribute__((always_inline)) {
        float* records[width];
        for (int l = 0; l < width; l++) {
            records[l] = &(out[l].*part).x;
        }
        const F in[4] = {x, y, z, w};
        L::scatter(in, records);
    };
    scatterPart(&DecomposedTransform::rotation, q0, q1, q2, q3);
    scatterPart(&DecomposedTransform::scale, scale[0], scale[1], scale[2], zero);
    scatterPart(&DecomposedTransform::skew, kx, ky, kz, zero);
    scatterPart(&DecomposedTransform::translation, m[3][0], m[3][1], m[3][2], zero);
    for (int l = 0; l < width; l++) {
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

} // namespace

void decompose_four(const Matrix4* const matrices[4], DecomposedTransform out[4]) {
    decomposeLanes<FourLanes>(matrices, out);
}

[[gnu::target("avx")]] void decompose_eight(const Matrix4* const matrices[8], DecomposedTransform out[8]) {
    decomposeLanes<EightLanes>(matrices, out);
}

} // namespace RO64
