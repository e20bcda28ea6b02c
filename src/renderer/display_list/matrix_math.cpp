/*
 * Provides the matrix arithmetic behind the renderer: products, inverses, console fixed-point
 * conversion, splitting a view out of a projection, and blending transforms between two frames.
 * The blends take a matrix apart into rotation, scale, skew, translation and perspective, mix the
 * parts by a weight and compose them again. The steps of `decomposeMatrix` mirror those of
 * `compose_entries`, so a change to the order of skew and scale in one must be made in the other.
 * No state is kept between calls. Sums are written in a fixed order because float addition rounds
 * differently when regrouped.
 */
#include "renderer/display_list/matrix_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer/display_list/matrix_kernels.h"

namespace RO64 {

// Each entry is summed left to right, one product per statement, so the rounding is the same
// everywhere. The result is built apart from the operands, so `a = multiply(a, b)` works.
Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float s = a.m[i][0] * b.m[0][j];
            s = s + a.m[i][1] * b.m[1][j];
            s = s + a.m[i][2] * b.m[2][j];
            s = s + a.m[i][3] * b.m[3][j];
            r.m[i][j] = s;
        }
    }
    return r;
}

// Passes both matrices to the shared kernel as sixteen consecutive floats in row order. Only a
// determinant of exactly 0 gives the zero matrix; a tiny one still divides and gives very large
// entries.
Matrix4 inverse(const Matrix4& mat) {
    Matrix4 r;
    inverse_entries(&mat.m[0][0], &r.m[0][0]);
    return r;
}

Matrix4 transpose(const Matrix4& m) {
    Matrix4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r.m[i][j] = m.m[j][i];
        }
    }
    return r;
}

// A singular matrix gives all zeros here too, since the inverse is already zero before it is
// transposed.
Matrix4 inverseTranspose(const Matrix4& m) {
    return transpose(inverse(m));
}

// With row vectors the translation sits in the last row, not the last column. The w lane of `t` is
// ignored.
Matrix4 translationMatrix(const Float4& t) {
    Matrix4 r = Matrix4::identity();
    r.m[3][0] = t.x;
    r.m[3][1] = t.y;
    r.m[3][2] = t.z;
    return r;
}

// In row-vector form a positive angle takes +x towards +z: (1, 0, 0) becomes (cos a, 0, sin a).
// The angle is in radians.
Matrix4 rotationYMatrix(float a) {
    Matrix4 r = Matrix4::identity();
    r.m[0][0] = std::cos(a);
    r.m[0][2] = std::sin(a);
    r.m[2][0] = -std::sin(a);
    r.m[2][2] = std::cos(a);
    return r;
}

// Here a positive angle takes +y towards -z: (0, 1, 0) becomes (0, cos a, -sin a).
Matrix4 rotationXMatrix(float a) {
    Matrix4 r = Matrix4::identity();
    r.m[1][1] = std::cos(a);
    r.m[1][2] = -std::sin(a);
    r.m[2][1] = std::sin(a);
    r.m[2][2] = std::cos(a);
    return r;
}

Matrix4 fixedPointMatrixToFloat(const uint8_t* source) {
    // The console halfword at byte offset k lies at host offset k ^ 2.
    Matrix4 r;
    // Entry 0 has its integer half at host offset 2 and its fraction at 34; entry 1 has them at 0
    // and 32. Reading the last fractions needs all 64 bytes at `source`.
    for (int i = 0; i < 16; i++) {
        int16_t integer;
        uint16_t fraction;
        std::memcpy(&integer, source + ((i * 2) ^ 2), 2);
        std::memcpy(&fraction, source + ((32 + i * 2) ^ 2), 2);
        // The halves are joined before scaling, because the sign belongs to the whole word:
        // integer -1 with fraction 0x8000 is 0xFFFF8000, or -32768 / 65536 = -0.5.
        const int32_t fixed = int32_t(uint32_t(uint16_t(integer)) << 16 | fraction);
        r.m[i / 4][i % 4] = float(fixed) / 65536.0f;
    }
    return r;
}

namespace {

// A matrix element as the console's 16.16 fixed-point word. Elements past its range (a product of
// matrices can grow without bound) wrap as that word would; infinities and NaN give 0.
uint32_t fixedPointWord(float value) {
    // In double the scaling is exact and cannot overflow for a finite float, so only infinities
    // and NaN fail the test below.
    const double scaled = double(value) * 65536.0;
    if (!std::isfinite(scaled)) {
        return 0;
    }
    // The remainder lies within 2^32 of 0, so the conversion to int64_t is defined; the one to
    // uint32_t then wraps negatives. -0.5 becomes -32768 and so 0xFFFF8000; 40000.0 becomes
    // 0x9C400000, which reads back as -25536.
    return uint32_t(int64_t(std::fmod(scaled, 4294967296.0)));
}

} // namespace

// Replaces the upper half of the fixed-point word and keeps the lower. The kept fraction is that
// of the two's complement word, not of the decimal value: -0.25 is 0xFFFFC000, so setting the
// integer part to 0 gives 0x0000C000 = 0.75.
void setMatrixIntegerPart(Matrix4& m, int row, int column, int32_t value) {
    const uint32_t x = fixedPointWord(m.m[row][column]);
    m.m[row][column] = float(int32_t((uint32_t(value) << 16) | (x & 0xFFFF))) / 65536.0f;
}

// The counterpart for the lower half: -0.25 with a fraction of 0 becomes 0xFFFF0000 = -1.0, since
// its integer half is -1.
void setMatrixFractionPart(Matrix4& m, int row, int column, uint16_t value) {
    const uint32_t x = fixedPointWord(m.m[row][column]);
    m.m[row][column] = float(int32_t((x & 0xFFFF0000u) | value)) / 65536.0f;
}

// Assumes `vp` is a view without scale times a perspective whose w is -z, and solves for the
// factors column by column. `vp` must be a different object from both outputs, which are written
// while it is still being read.
void splitViewProjection(const Matrix4& vp, Matrix4& view, Matrix4& projection) {
    view = Matrix4::identity();
    projection = Matrix4::identity();
    projection.m[2][3] = -1.0f;
    projection.m[3][3] = 0.0f;
    for (int r = 0; r < 4; r++) {
        view.m[r][2] = -vp.m[r][3];
    }
    // Column 2 of the product is a * view z in rows 0 to 2, and the same plus the depth offset in
    // row 3. Row 0 therefore gives `a`, and row 3 then gives the offset. If both row 0 entries are
    // 0, as with a view straight along z, this is 0 / 0 and the NaN check below takes over.
    const float a = vp.m[0][2] / view.m[0][2];
    projection.m[2][2] = a;
    projection.m[3][2] = vp.m[3][2] - a * view.m[3][2];
    // The x and y columns of a pure rotation have length 1, so the lengths found in `vp` are the
    // projection's x and y scales. Row 3 is left out as it holds the translation.
    const float sx = std::sqrt(vp.m[0][0] * vp.m[0][0] + vp.m[1][0] * vp.m[1][0] + vp.m[2][0] * vp.m[2][0]);
    const float sy = std::sqrt(vp.m[0][1] * vp.m[0][1] + vp.m[1][1] * vp.m[1][1] + vp.m[2][1] * vp.m[2][1]);
    projection.m[0][0] = sx;
    projection.m[1][1] = sy;
    for (int r = 0; r < 4; r++) {
        view.m[r][0] = vp.m[r][0] / sx;
        view.m[r][1] = vp.m[r][1] / sy;
    }
    // A NaN in either factor discards both, so that their product is still `vp`.
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            if (std::isnan(view.m[r][c]) || std::isnan(projection.m[r][c])) {
                view = Matrix4::identity();
                projection = vp;
                return;
            }
        }
    }
}

// Exact comparisons: a last column of (0, 0, 0, 1) leaves a point's w unchanged.
bool isAffineMatrix(const Matrix4& m) {
    return m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
}

bool isIdentityMatrix(const Matrix4& m) {
    return m == Matrix4::identity();
}

// True when the last entry is neither about 0, as in a plain perspective, nor about 1, as in an
// affine matrix. 0.5 and 2 both count; NaN does not.
bool hasFractionalW(const Matrix4& m) {
    return std::fabs(m.m[3][3]) >= 1e-6f && std::fabs(1.0f - m.m[3][3]) >= 1e-6f;
}

Rows3 extractLinear3x3(const Matrix4& m) {
    Rows3 r;
    for (int i = 0; i < 3; i++) {
        r.row[i] = {m.m[i][0], m.m[i][1], m.m[i][2], 0};
    }
    return r;
}

// The w lane is divided by the length too but does not count towards it. A row of zero length
// comes out as NaN.
Rows3 normalizeRows3x3(const Rows3& rows) {
    Rows3 r;
    for (int i = 0; i < 3; i++) {
        const Float4& v = rows.row[i];
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        r.row[i] = {v.x / length, v.y / length, v.z / length, v.w / length};
    }
    return r;
}

float trace3x3(const Rows3& rows) {
    return rows.row[0].x + rows.row[1].y + rows.row[2].z;
}

Matrix4 interpolateMatrixPair(const Matrix4& previous, const Matrix4& current, bool translation, bool linear,
                              bool wColumn, float t) {
    Matrix4 r = current;
    // Weighted sum rather than a step from `previous`: t = 0 and t = 1 give either end bit for bit.
    auto blend = [&](int i, int j) { r.m[i][j] = previous.m[i][j] * (1.0f - t) + current.m[i][j] * t; };
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 3; j++) {
            if ((i < 3 && linear) || (i == 3 && translation)) {
                blend(i, j);
            }
        }
        // The projective column is blended in all four rows, the corner entry [3][3] included,
        // whatever the other two flags say.
        if (wColumn) {
            blend(i, 3);
        }
    }
    return r;
}

namespace {

// Absolute threshold under which `decomposeMatrix` takes the corner entry, the determinant or a
// projective entry as 0.
constexpr float kEpsilon = 1.1920929e-7f;

// These helpers work on x, y and z. `scaled3` and `minus3` pass on the w of their first operand,
// while `cross3` sets it to 0.
float dot3(const Float4& a, const Float4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float length3(const Float4& a) {
    return std::sqrt(dot3(a, a));
}
Float4 scaled3(const Float4& a, float k) {
    return {a.x * k, a.y * k, a.z * k, a.w};
}
Float4 minus3(const Float4& a, const Float4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w};
}
Float4 cross3(const Float4& a, const Float4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}
// Expansion along the first row: c0 to c3 are the 3x3 minors of the other three rows, taken with
// alternating signs.
float determinant(const Matrix4& m) {
    const float* a = &m.m[0][0];
    const float c0 = a[5] * (a[10] * a[15] - a[11] * a[14]) - a[6] * (a[9] * a[15] - a[11] * a[13]) +
                     a[7] * (a[9] * a[14] - a[10] * a[13]);
    const float c1 = a[4] * (a[10] * a[15] - a[11] * a[14]) - a[6] * (a[8] * a[15] - a[11] * a[12]) +
                     a[7] * (a[8] * a[14] - a[10] * a[12]);
    const float c2 = a[4] * (a[9] * a[15] - a[11] * a[13]) - a[5] * (a[8] * a[15] - a[11] * a[12]) +
                     a[7] * (a[8] * a[13] - a[9] * a[12]);
    const float c3 = a[4] * (a[9] * a[14] - a[10] * a[13]) - a[5] * (a[8] * a[14] - a[10] * a[12]) +
                     a[6] * (a[8] * a[13] - a[9] * a[12]);
    return a[0] * c0 - a[1] * c1 + a[2] * c2 - a[3] * c3;
}

// Single-precision approximations whose results the blends are defined by.
float approxAcos(float x) {
    // Uses acos(x) = pi - acos(-x), so the polynomial serves only 0 to 1.
    if (x < 0) {
        return 3.14159274f - approxAcos(-x);
    }
    const float p = ((((-0.00436013239f * x + 0.0194674674f) * x - 0.0451302677f) * x + 0.087973088f) * x -
                     0.214532927f) *
                        x +
                    1.57079637f;
    // The root needs x at most 1, which the caller's clamp ensures. At x = 1 it makes the result
    // exactly 0, however the polynomial rounds.
    return p * std::sqrt(1.0f - x);
}

// The same kernel gives the weights in `blend_rotation`, so at t = 0 the weight of the start is a
// value divided by itself, exactly 1.
float approxSin(float x) {
    return approx_sin(x);
}

// Written as a step from `a`: t = 0 gives `a` for finite input, but t = 1 may miss `b` by a
// rounding.
Float4 lerp4(const Float4& a, const Float4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}
Float4 lerp3(const Float4& a, const Float4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w};
}

} // namespace

bool decomposeMatrix(const Matrix4& input, Float4& rotation, Float4& scale, Float4& skew, Float4& translation,
                     Float4& perspective, bool& flipped) {
    // All entries are divided by this one next. Both failing returns come before any output is
    // written, so the caller's values are then unchanged.
    if (std::fabs(input.m[3][3]) < kEpsilon) {
        return false;
    }
    Matrix4 m;
    const float w = input.m[3][3];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            m.m[i][j] = input.m[i][j] / w;
        }
    }
    // With the last column set to (0, 0, 0, 1) the determinant is that of the linear 3x3 alone.
    // The limit is absolute, so small scales are refused: a uniform 0.004 gives 6.4e-8 and fails,
    // 0.005 gives 1.25e-7 and passes.
    Matrix4 p = m;
    p.m[0][3] = p.m[1][3] = p.m[2][3] = 0;
    p.m[3][3] = 1;
    if (std::fabs(determinant(p)) < kEpsilon) {
        return false;
    }
    if (std::fabs(m.m[0][3]) < kEpsilon && std::fabs(m.m[1][3]) < kEpsilon &&
        std::fabs(m.m[2][3]) < kEpsilon) {
        perspective = {0, 0, 0, 1};
    } else {
        // The projective column is the affine part times the perspective column, so the perspective is
        // the inverse times that column (a column on the right, not a row on the left).
        const Matrix4 inv = inverse(p);
        const float v[4] = {m.m[0][3], m.m[1][3], m.m[2][3], m.m[3][3]};
        for (int c = 0; c < 4; c++) {
            float sum = inv.m[c][0] * v[0];
            sum = sum + inv.m[c][1] * v[1];
            sum = sum + inv.m[c][2] * v[2];
            sum = sum + inv.m[c][3] * v[3];
            perspective[c] = sum;
        }
        m.m[0][3] = m.m[1][3] = m.m[2][3] = 0;
        m.m[3][3] = 1;
    }
    translation = {m.m[3][0], m.m[3][1], m.m[3][2], 0};
    Float4 r0{m.m[0][0], m.m[0][1], m.m[0][2], 0};
    Float4 r1{m.m[1][0], m.m[1][1], m.m[1][2], 0};
    Float4 r2{m.m[2][0], m.m[2][1], m.m[2][2], 0};
    // Gram-Schmidt on the rows: each is freed of its share of the earlier unit rows, then
    // normalised. Rows (2, 0, 0) and (3, 4, 0) give scale.x = 2, kz = 3, a remainder (0, 4, 0) and
    // scale.y = 4.
    scale.x = length3(r0);
    r0 = scaled3(r0, 1.0f / scale.x);
    float kz = dot3(r0, r1);
    r1 = minus3(r1, scaled3(r0, kz));
    scale.y = length3(r1);
    r1 = scaled3(r1, 1.0f / scale.y);
    // Composition adds the skew before it scales the row, so the skew is kept relative to the
    // scale: 3 / 4 = 0.75, and (0.75, 1, 0) * 4 restores (3, 4, 0).
    kz /= scale.y;
    float ky = dot3(r0, r2);
    r2 = minus3(r2, scaled3(r0, ky));
    float kx = dot3(r1, r2);
    r2 = minus3(r2, scaled3(r1, kx));
    scale.z = length3(r2);
    r2 = scaled3(r2, 1.0f / scale.z);
    ky /= scale.z;
    kx /= scale.z;
    skew = {kx, ky, kz, 0};
    // The rows are orthonormal by now, so the triple product is about 1 or -1. A quaternion cannot
    // hold a mirroring; negating all axes together with all scales leaves a rotation and the same
    // product, and the skews need no change.
    flipped = dot3(r0, cross3(r1, r2)) < 0;
    if (flipped) {
        scale = {-scale.x, -scale.y, -scale.z, scale.w};
        r0 = scaled3(r0, -1);
        r1 = scaled3(r1, -1);
        r2 = scaled3(r2, -1);
    }
    const float r[3][3] = {{r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z}};
    const float trace = r[0][0] + r[1][1] + r[2][2];
    float q[4];
    // A positive trace means 4w^2 = trace + 1 is above 1, so dividing by the root is well
    // conditioned. The identity has trace 3, root 2, w = 1 and x = y = z = 0.
    if (trace > 0) {
        const float root = std::sqrt(trace + 1.0f);
        q[3] = root / 2;
        const float f = 0.5f / root;
        q[0] = f * (r[1][2] - r[2][1]);
        q[1] = f * (r[2][0] - r[0][2]);
        q[2] = f * (r[0][1] - r[1][0]);
    } else {
        // Otherwise w may be near 0, so the largest diagonal entry picks the component to divide
        // by. A half turn about x has the diagonal (1, -1, -1): i = 0, root = 2 and x = 1.
        static constexpr int kNext[3] = {1, 2, 0};
        int i = 0;
        if (r[1][1] > r[0][0]) {
            i = 1;
        }
        if (r[2][2] > r[i][i]) {
            i = 2;
        }
        const int j = kNext[i], k = kNext[j];
        const float root = std::sqrt(r[i][i] - r[j][j] - r[k][k] + 1.0f);
        q[i] = root / 2;
        const float f = 0.5f / root;
        q[j] = f * (r[i][j] + r[j][i]);
        q[k] = f * (r[i][k] + r[k][i]);
        q[3] = f * (r[j][k] - r[k][j]);
    }
    rotation = {q[0], q[1], q[2], q[3]};
    return true;
}

// Undoes `decomposeMatrix` up to the corner entry that was divided out: a matrix with 2 at [3][3]
// comes back with its entries halved. The kernel reads each `Float4` as consecutive floats
// starting at x.
Matrix4 composeTransform(const Float4& q, const Float4& scale, const Float4& skew, const Float4& translation,
                         const Float4& perspective) {
    Matrix4 m;
    compose_entries(&q.x, &scale.x, &skew.x, &translation.x, &perspective.x, &m.m[0][0]);
    return m;
}

namespace {

float dot4(const Float4& u, const Float4& v) {
    return u.x * v.x + u.y * v.y + u.z * v.z + u.w * v.w;
}

// The rotation at weight t on the prepared blend's way.
Float4 blendRotation(const Float4& from, const DecomposedBlend& blend, float t, bool slerp) {
    Float4 q;
    blend_rotation(&from.x, &blend.rotationTarget.x, blend.theta, blend.sine, t, slerp, &q.x);
    return q;
}

} // namespace

DecomposedBlend prepareDecomposedBlend(const DecomposedTransform& a, const DecomposedTransform& b) {
    DecomposedBlend blend;
    blend.rotationTarget = b.rotation;
    float d = dot4(a.rotation, blend.rotationTarget);
    // A quaternion and its negative are the same rotation, so a negative dot product means the
    // other sign is nearer: -0.8 becomes 0.8. `theta` is the angle between the quaternions, half
    // that of the rotation.
    if (d <= 0) {
        const Float4& r = b.rotation;
        blend.rotationTarget = {-r.x, -r.y, -r.z, -r.w};
        d = dot4(a.rotation, blend.rotationTarget);
    }
    // Rounding can take the dot product of two unit quaternions just above 1, where `approxAcos`
    // would take the root of a negative number.
    blend.theta = approxAcos(std::clamp(d, -1.0f, 1.0f));
    blend.sine = approxSin(blend.theta);
    return blend;
}

DecomposedTransform interpolateDecomposed(const DecomposedTransform& a, const DecomposedTransform& b, float t,
                                          bool translation, bool rotation, bool scale, bool skew,
                                          bool perspective, bool slerp) {
    // Starting from b leaves the parts without a flag at b's values. Neither input's `valid` is
    // consulted although the result is marked valid, so check both before calling.
    DecomposedTransform r = b;
    r.flipped = false;
    r.valid = true;
    if (translation) {
        r.translation = lerp3(a.translation, b.translation, t);
    }
    if (scale) {
        r.scale = lerp3(a.scale, b.scale, t);
    }
    if (skew) {
        r.skew = lerp3(a.skew, b.skew, t);
    }
    if (perspective) {
        r.perspective = lerp4(a.perspective, b.perspective, t);
    }
    if (rotation) {
        r.rotation = blendRotation(a.rotation, prepareDecomposedBlend(a, b), t, slerp);
    }
    return r;
}

// Composes straight from the blended parts. `blend` must have been prepared from these same a and
// b in this order, since its target's sign was chosen relative to a.
Matrix4 blendDecomposed(const DecomposedTransform& a, const DecomposedTransform& b,
                        const DecomposedBlend& blend, float t, bool translation, bool rotation, bool scale,
                        bool skew, bool perspective, bool slerp) {
    return composeTransform(rotation ? blendRotation(a.rotation, blend, t, slerp) : b.rotation,
                            scale ? lerp3(a.scale, b.scale, t) : b.scale,
                            skew ? lerp3(a.skew, b.skew, t) : b.skew,
                            translation ? lerp3(a.translation, b.translation, t) : b.translation,
                            perspective ? lerp4(a.perspective, b.perspective, t) : b.perspective);
}

// Ratios of signed doubled areas, so the winding cancels out. For a (0, 0), b (4, 0), c (0, 2) and
// p (1, 1) the total is 8 and the parts 2 and 4, giving (0.25, 0.5); a has the remaining 0.25. A
// triangle without area divides by 0.
Float4 barycentric2D(const Float4& p, const Float4& a, const Float4& b, const Float4& c) {
    auto area = [](const Float4& u, const Float4& v, const Float4& w) {
        return (v.x - u.x) * (w.y - u.y) - (w.x - u.x) * (v.y - u.y);
    };
    const float total = area(a, b, c);
    return {area(a, p, c) / total, area(a, b, p) / total, 0, 0};
}

// The sum of the absolute differences of all sixteen entries. The grouping in pairs, then by rows,
// is part of the result's exact rounding.
float matrixDifference(const Matrix4& a, const Matrix4& b) {
    float rows[4];
    for (int r = 0; r < 4; r++) {
        rows[r] = (std::fabs(a.m[r][0] - b.m[r][0]) + std::fabs(a.m[r][1] - b.m[r][1])) +
                  (std::fabs(a.m[r][2] - b.m[r][2]) + std::fabs(a.m[r][3] - b.m[r][3]));
    }
    return ((rows[0] + rows[1]) + rows[2]) + rows[3];
}

// Steps from `a`, so unlike `interpolateMatrixPair` it may miss `b` by a rounding at t = 1.
Matrix4 lerpMatrix(const Matrix4& a, const Matrix4& b, float t) {
    Matrix4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r.m[i][j] = a.m[i][j] + (b.m[i][j] - a.m[i][j]) * t;
        }
    }
    return r;
}

// Solves z' = -w' for the distance along -z. With near 1 and far 3 the entries are [2][2] = -2,
// [3][2] = -3, [2][3] = -1 and [3][3] = 0, giving -3 / -3 = 1.
float projectionNear(const Matrix4& m) {
    const float q = (m.m[3][3] + m.m[3][2]) / (m.m[2][2] + m.m[2][3]);
    // `fmax` returns its other operand when one is NaN, so without this test a NaN would turn into
    // the lower limit.
    return std::isnan(q) ? q : std::fmax(1e-5f, q);
}

// The same with z' = w': the entries above give -3 / -1 = 3.
float projectionFar(const Matrix4& m) {
    const float q = (m.m[3][2] - m.m[3][3]) / (m.m[2][2] - m.m[2][3]);
    return std::isnan(q) ? q : std::fmax(1e-4f, q);
}

// In radians: [2][3] = -1 and [1][1] = 1 give 2 * atan(1), a right angle. An orthographic matrix
// has 0 at [2][3] and ends at the lower limit of 0.01.
float projectionFovY(const Matrix4& m) {
    const float q = 2.0f * std::atan(-m.m[2][3] / m.m[1][1]);
    return std::isnan(q) ? q : std::fmax(0.01f, q);
}

} // namespace RO64
