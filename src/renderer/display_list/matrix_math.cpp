#include "renderer/display_list/matrix_math.h"

#include <cmath>
#include <cstring>

namespace RO64 {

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

Float4 transformPoint(const Float4& v, const Matrix4& m) {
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

Matrix4 inverse(const Matrix4& mat) {
    const float* m = &mat.m[0][0];
    float inv[16];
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
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    Matrix4 r;
    if (det == 0.0f) {
        return r;
    }
    const float invDet = 1.0f / det;
    for (int i = 0; i < 16; i++) {
        (&r.m[0][0])[i] = inv[i] * invDet;
    }
    return r;
}

Matrix4 translationMatrix(const Float4& t) {
    Matrix4 r = Matrix4::identity();
    r.m[3][0] = t.x;
    r.m[3][1] = t.y;
    r.m[3][2] = t.z;
    return r;
}

Matrix4 rotationYMatrix(float a) {
    Matrix4 r = Matrix4::identity();
    r.m[0][0] = std::cos(a);
    r.m[0][2] = std::sin(a);
    r.m[2][0] = -std::sin(a);
    r.m[2][2] = std::cos(a);
    return r;
}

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
    for (int i = 0; i < 16; i++) {
        int16_t integer;
        uint16_t fraction;
        std::memcpy(&integer, source + ((i * 2) ^ 2), 2);
        std::memcpy(&fraction, source + ((32 + i * 2) ^ 2), 2);
        const int32_t fixed = int32_t(uint32_t(uint16_t(integer)) << 16 | fraction);
        r.m[i / 4][i % 4] = float(fixed) / 65536.0f;
    }
    return r;
}

void setMatrixIntegerPart(Matrix4& m, int row, int column, int32_t value) {
    const int32_t x = int32_t(m.m[row][column] * 65536.0f);
    m.m[row][column] = float(int32_t((uint32_t(value) << 16) | (uint32_t(x) & 0xFFFF))) / 65536.0f;
}

void setMatrixFractionPart(Matrix4& m, int row, int column, uint16_t value) {
    const int32_t x = int32_t(m.m[row][column] * 65536.0f);
    m.m[row][column] = float(int32_t((uint32_t(x) & 0xFFFF0000u) | value)) / 65536.0f;
}

void splitViewProjection(const Matrix4& vp, Matrix4& view, Matrix4& projection) {
    view = Matrix4::identity();
    projection = Matrix4::identity();
    projection.m[2][3] = -1.0f;
    projection.m[3][3] = 0.0f;
    for (int r = 0; r < 4; r++) {
        view.m[r][2] = -vp.m[r][3];
    }
    const float a = vp.m[0][2] / view.m[0][2];
    projection.m[2][2] = a;
    projection.m[3][2] = vp.m[3][2] - a * view.m[3][2];
    const float sx = std::sqrt(vp.m[0][0] * vp.m[0][0] + vp.m[1][0] * vp.m[1][0] + vp.m[2][0] * vp.m[2][0]);
    const float sy = std::sqrt(vp.m[0][1] * vp.m[0][1] + vp.m[1][1] * vp.m[1][1] + vp.m[2][1] * vp.m[2][1]);
    projection.m[0][0] = sx;
    projection.m[1][1] = sy;
    for (int r = 0; r < 4; r++) {
        view.m[r][0] = vp.m[r][0] / sx;
        view.m[r][1] = vp.m[r][1] / sy;
    }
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

bool isAffineMatrix(const Matrix4& m) {
    return m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
}

bool isIdentityMatrix(const Matrix4& m) {
    return m == Matrix4::identity();
}

bool hasFractionalW(const Matrix4& m) {
    return std::fabs(m.m[3][3]) >= 1e-6f && std::fabs(1.0f - m.m[3][3]) >= 1e-6f;
}

float matrixDifference(const Matrix4& a, const Matrix4& b) {
    float rows[4];
    for (int r = 0; r < 4; r++) {
        rows[r] = (std::fabs(a.m[r][0] - b.m[r][0]) + std::fabs(a.m[r][1] - b.m[r][1])) +
                  (std::fabs(a.m[r][2] - b.m[r][2]) + std::fabs(a.m[r][3] - b.m[r][3]));
    }
    return ((rows[0] + rows[1]) + rows[2]) + rows[3];
}

Matrix4 lerpMatrix(const Matrix4& a, const Matrix4& b, float t) {
    Matrix4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r.m[i][j] = a.m[i][j] + (b.m[i][j] - a.m[i][j]) * t;
        }
    }
    return r;
}

float projectionNear(const Matrix4& m) {
    const float q = (m.m[3][3] + m.m[3][2]) / (m.m[2][2] + m.m[2][3]);
    return std::isnan(q) ? q : std::fmax(1e-5f, q);
}

float projectionFar(const Matrix4& m) {
    const float q = (m.m[3][2] - m.m[3][3]) / (m.m[2][2] - m.m[2][3]);
    return std::isnan(q) ? q : std::fmax(1e-4f, q);
}

float projectionFovY(const Matrix4& m) {
    const float q = 2.0f * std::atan(-m.m[2][3] / m.m[1][1]);
    return std::isnan(q) ? q : std::fmax(0.01f, q);
}

} // namespace RO64
