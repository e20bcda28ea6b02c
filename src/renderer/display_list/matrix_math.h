// Matrix and transform helpers shared by the signal-processor state, frame interpolation and the
// inspector. Matrices are row-vector 4x4 floats (v' = v x M; A x B applies A first). The results are
// bit-reproducible in single precision: this file is built without contraction or fast-math.
#pragma once

#include <cstdint>

#include "renderer/display_list/vector_types.h"

namespace RO64 {

Matrix4 multiply(const Matrix4& a, const Matrix4& b);
// Inline because vertex loading runs it for every vertex. The sums are written out in a fixed order;
// the build never contracts them into fused operations (strict C++20, and -ffp-contract=off on the
// files that must reproduce results bit for bit).
inline Float4 transformPoint(const Float4& v, const Matrix4& m) {
    Float4 r;
    for (int j = 0; j < 4; j++) {
        float s = v.x * m.m[0][j];
        s = s + v.y * m.m[1][j];
        s = s + v.z * m.m[2][j];
        s = s + v.w * m.m[3][j];
        r[j] = s;
    }
    return r;
}
// General inverse by cofactors; the zero matrix when the determinant is 0.
Matrix4 inverse(const Matrix4& m);
Matrix4 transpose(const Matrix4& m);
// The transpose of the inverse: what turns normals with a world matrix that scales unevenly.
Matrix4 inverseTranspose(const Matrix4& m);

Matrix4 translationMatrix(const Float4& t);
Matrix4 rotationYMatrix(float angle);
Matrix4 rotationXMatrix(float angle);

// The console's 64-byte fixed-point matrix as it lies in the host copy of console memory (32-bit
// words in host order): sixteen s16 integer parts, then sixteen u16 fractions.
Matrix4 fixedPointMatrixToFloat(const uint8_t* source);
void setMatrixIntegerPart(Matrix4& m, int row, int column, int32_t value);
void setMatrixFractionPart(Matrix4& m, int row, int column, uint16_t value);

// Splits a projection that carries a view into view and perspective parts; on NaN gives
// (identity, vp).
void splitViewProjection(const Matrix4& vp, Matrix4& view, Matrix4& projection);

bool isAffineMatrix(const Matrix4& m);
bool isIdentityMatrix(const Matrix4& m);
bool hasFractionalW(const Matrix4& m);

// The linear 3x3 part as three rows (fourth lanes 0), its rows normalised, its trace.
struct Rows3 {
    Float4 row[3];
};
Rows3 extractLinear3x3(const Matrix4& m);
Rows3 normalizeRows3x3(const Rows3& rows);
float trace3x3(const Rows3& rows);

float matrixDifference(const Matrix4& a, const Matrix4& b);
Matrix4 lerpMatrix(const Matrix4& a, const Matrix4& b, float t);
// Starts from `current` and blends towards it from `previous` only the parts asked for: the linear
// 3x3 (`linear`), the translation row (`translation`) and the projective column (`wColumn`).
Matrix4 interpolateMatrixPair(const Matrix4& previous, const Matrix4& current, bool translation, bool linear,
                              bool wColumn, float t);

// A matrix as rotation (quaternion x, y, z, w), scale, skew (kx, ky, kz), translation and perspective.
// Three-component parts use the first three lanes.
bool decomposeMatrix(const Matrix4& m, Float4& rotation, Float4& scale, Float4& skew, Float4& translation,
                     Float4& perspective, bool& flipped);
Matrix4 composeTransform(const Float4& rotation, const Float4& scale, const Float4& skew,
                         const Float4& translation, const Float4& perspective);

struct DecomposedTransform {
    Float4 rotation;
    Float4 scale;
    Float4 skew;
    Float4 translation;
    Float4 perspective;
    bool flipped = false;
    bool valid = false;

    DecomposedTransform() = default;
    explicit DecomposedTransform(const Matrix4& m) {
        valid = decomposeMatrix(m, rotation, scale, skew, translation, perspective, flipped);
    }
};

// Blends the parts whose flag is set (the others are b's); rotations take the shorter way, by a
// normalised linear blend or, with `slerp`, by the angle.
DecomposedTransform interpolateDecomposed(const DecomposedTransform& a, const DecomposedTransform& b, float t,
                                          bool translation, bool rotation, bool scale, bool skew,
                                          bool perspective, bool slerp);

// What a rotation blend between two decompositions needs besides the weight: b's rotation on the
// shorter way from a's, and the angle between them with its sine. Found once for a pair of ends, it
// serves every weight (`blendDecomposed` gives the same result as `interpolateDecomposed`).
struct DecomposedBlend {
    Float4 rotationTarget;
    float theta = 0;
    float sine = 0;
};
DecomposedBlend prepareDecomposedBlend(const DecomposedTransform& a, const DecomposedTransform& b);
// The matrix of `interpolateDecomposed`(a, b, t, ...) composed, from the prepared blend.
Matrix4 blendDecomposed(const DecomposedTransform& a, const DecomposedTransform& b,
                        const DecomposedBlend& blend, float t, bool translation, bool rotation, bool scale,
                        bool skew, bool perspective, bool slerp);

// Weights (u, v) of b and c for the point p in the triangle a, b, c (x and y lanes).
Float4 barycentric2D(const Float4& p, const Float4& a, const Float4& b, const Float4& c);
float projectionNear(const Matrix4& m);
float projectionFar(const Matrix4& m);
float projectionFovY(const Matrix4& m);

class RandomGenerator {
public:
    explicit RandomGenerator(uint32_t seed = 0) : state(seed) {}
    float nextFloat() {
        state = state * 1664525u + 1013904223u;
        return float(state & 0xFFFFFF) * (1.0f / 16777216.0f);
    }
    uint32_t state;
};

} // namespace RO64
