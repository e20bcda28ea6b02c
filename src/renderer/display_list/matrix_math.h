// Matrix and transform helpers shared by the signal-processor state, frame interpolation and the
// inspector. Matrices are row-vector 4x4 floats (v' = v x M; A x B applies A first). The results are
// bit-reproducible in single precision: this file is built without contraction or fast-math.
#pragma once

#include <cstdint>

#include "renderer/display_list/vector_types.h"

namespace RO64 {

Matrix4 multiply(const Matrix4& a, const Matrix4& b);
Float4 transformPoint(const Float4& v, const Matrix4& m);
// General inverse by cofactors; the zero matrix when the determinant is 0.
Matrix4 inverse(const Matrix4& m);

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

float matrixDifference(const Matrix4& a, const Matrix4& b);
Matrix4 lerpMatrix(const Matrix4& a, const Matrix4& b, float t);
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
