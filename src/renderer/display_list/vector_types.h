// Small value types shared by the CPU records and the GPU buffers: float vectors with the GPU's
// packing, and 4x4 float matrices (four rows of four, row vectors: v' = v x M, translation in row 3).
#pragma once

#include <cstdint>

namespace RO64 {

struct Float2 {
    float x = 0, y = 0;
    bool operator==(const Float2&) const = default;
};
struct Float3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Float3&) const = default;
};
struct Float4 {
    float x = 0, y = 0, z = 0, w = 0;
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    bool operator==(const Float4&) const = default;
};

struct Matrix4 {
    float m[4][4] = {};

    static constexpr Matrix4 identity() {
        Matrix4 r;
        for (int i = 0; i < 4; i++) {
            r.m[i][i] = 1.0f;
        }
        return r;
    }
    float* operator[](int row) { return m[row]; }
    const float* operator[](int row) const { return m[row]; }
    bool operator==(const Matrix4&) const = default;
};

static_assert(sizeof(Float4) == 16 && sizeof(Float3) == 12 && sizeof(Float2) == 8);
static_assert(sizeof(Matrix4) == 64);

} // namespace RO64
