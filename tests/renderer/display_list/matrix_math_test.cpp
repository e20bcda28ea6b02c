// Matrix and transform math: splitting projections, decomposition and composition, blends of
// decomposed transforms with the fixed approximations, projection parameters and the small helpers
// the inspector and frame interpolation use.
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <vector>

#include "renderer/display_list/matrix_math.h"

namespace RO64 {
namespace {

Matrix4 rows(std::initializer_list<std::initializer_list<float>> r) {
    Matrix4 m;
    int i = 0;
    for (const auto& row : r) {
        int j = 0;
        for (float v : row) {
            m.m[i][j++] = v;
        }
        i++;
    }
    return m;
}

void expectNear(const Float4& a, const Float4& b, int lanes = 4, float tolerance = 1e-5f) {
    for (int i = 0; i < lanes; i++) {
        EXPECT_NEAR(a[i], b[i], tolerance) << "lane " << i;
    }
}

void expectNear(const Matrix4& a, const Matrix4& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
        }
    }
}

TEST(MatrixMath, SplitOfAPurePerspectiveKeepsItWhole) {
    const Matrix4 perspective = rows({{1.5f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1.25f, -1}, {0, 0, -20, 0}});
    Matrix4 view, projection;
    splitViewProjection(perspective, view, projection);
    expectNear(view, Matrix4::identity());
    expectNear(projection, perspective);
}

TEST(MatrixMath, SplitOfAViewTimesPerspectiveRecoversBoth) {
    const Matrix4 perspective = rows({{1.5f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1.25f, -1}, {0, 0, -20, 0}});
    const Matrix4 view = multiply(rotationYMatrix(0.4f), translationMatrix({3, -2, -50, 1}));
    Matrix4 v, p;
    splitViewProjection(multiply(view, perspective), v, p);
    expectNear(v, view, 1e-4f);
    expectNear(p, perspective, 1e-4f);
}

struct Decomposition {
    const char* name;
    Matrix4 m;
    Float4 rotation, scale, skew, translation, perspective;
    bool flipped;
};

TEST(MatrixMath, DecomposesIntoItsParts) {
    const float k = 1 / 2.4f;
    // S x R with scale (-2, 3, 4) and a rotation of 0.5 about x: the negative determinant flips all
    // three scales and turns the rotation by diag(1, -1, -1), a half turn about x.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    const Matrix4 rotX = rows({{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}});
    const Matrix4 flippedM = multiply(rows({{-2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}), rotX);
    // The rotation of diag(1, -1, -1) x R: angle 0.5 + pi about x, taken with w >= 0 by the trace.
    const float half = (0.5f + 3.14159265f) / 2;
    const std::vector<Decomposition> cases = {
        {"perspective with translation",
         rows({{1, 0, 0, 0.1f}, {0, 1, 0, 0.2f}, {0, 0, 1, 0.3f}, {1, 2, 3, 2.4f}}),
         {0, 0, 0, 1},
         {k, k, k, 0},
         {0, 0, 0, 0},
         {1 * k, 2 * k, 3 * k, 0},
         // The column that, times the affine part, gives the projective column back.
         {0.1f, 0.2f, 0.3f, 1 - 1.4f * k},
         false},
        {"perspective alone",
         rows({{1, 0, 0, 0.1f}, {0, 1, 0, 0.2f}, {0, 0, 1, 0.3f}, {0, 0, 0, 1}}),
         {0, 0, 0, 1},
         {1, 1, 1, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {0.1f, 0.2f, 0.3f, 1},
         false},
        {"negative determinant",
         flippedM,
         {-std::sin(half), 0, 0, -std::cos(half)},
         {-2, -3, -4, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 1},
         true},
    };
    for (const Decomposition& tc : cases) {
        SCOPED_TRACE(tc.name);
        const DecomposedTransform d(tc.m);
        ASSERT_TRUE(d.valid);
        EXPECT_EQ(d.flipped, tc.flipped);
        // A quaternion and its negation are the same rotation.
        const float sign = (d.rotation.w * tc.rotation.w + d.rotation.x * tc.rotation.x) < 0 ? -1.0f : 1.0f;
        expectNear({sign * d.rotation.x, sign * d.rotation.y, sign * d.rotation.z, sign * d.rotation.w},
                   tc.rotation);
        expectNear(d.scale, tc.scale, 3);
        expectNear(d.skew, tc.skew, 3);
        expectNear(d.translation, tc.translation, 3);
        expectNear(d.perspective, tc.perspective);
    }
    EXPECT_FALSE(DecomposedTransform(Matrix4()).valid);
    EXPECT_FALSE(DecomposedTransform(rows({{1, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})).valid);
}

TEST(MatrixMath, ComposeUndoesDecompose) {
    // A rotation of 3 radians about a tilted axis has a negative trace: the second quaternion branch.
    const float ax = 0.1f, ay = 1, az = 0.2f, n = std::sqrt(ax * ax + ay * ay + az * az);
    const float s = std::sin(1.5f) / n;
    const Float4 q{ax * s, ay * s, az * s, std::cos(1.5f)};
    const Float4 scale{2, 3, 4, 0}, none{0, 0, 0, 0}, translation{1, 2, 3, 0}, noPerspective{0, 0, 0, 1};
    const Matrix4 m = composeTransform(q, scale, none, translation, noPerspective);
    EXPECT_LT(trace3x3(normalizeRows3x3(extractLinear3x3(m))), 0.0f);
    const DecomposedTransform d(m);
    ASSERT_TRUE(d.valid);
    EXPECT_GT(d.rotation.w, 0.0f);
    expectNear(d.rotation, q, 4, 1e-4f);
    expectNear(d.scale, scale, 3, 1e-4f);
    expectNear(d.translation, translation, 3, 1e-5f);
    expectNear(composeTransform(d.rotation, d.scale, d.skew, d.translation, d.perspective), m, 1e-4f);
    // With skew too, composition gives the matrix back.
    const Matrix4 skewed = composeTransform(q, scale, {0.3f, -0.2f, 0.1f, 0}, translation, noPerspective);
    const DecomposedTransform e(skewed);
    expectNear(composeTransform(e.rotation, e.scale, e.skew, e.translation, e.perspective), skewed, 1e-4f);
    expectNear(composeTransform({0, 0, 0, 1}, scale, none, none, noPerspective),
               rows({{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}));
}

TEST(MatrixMath, RotationBlendsTakeTheShortWay) {
    auto rotationOnly = [](Float4 q) {
        DecomposedTransform d;
        d.rotation = q;
        return d;
    };
    struct Case {
        Float4 a, b;
        float t;
        bool slerp;
        Float4 expected;
    };
    const Case cases[] = {
        // Opposite quaternions are the same rotation: b is negated and nothing turns.
        {{0, 0, 0, 1}, {0, 0, 0, -1}, 0.3f, false, {0, 0, 0, 1}},
        {{0, 0, 0, 1}, {0, 0, 0, -1}, 0.9f, false, {0, 0, 0, 1}},
        // A dot product of 0 also negates b.
        {{1, 0, 0, 0}, {0, 1, 0, 0}, 0.5f, true, {0.70711f, -0.70711f, 0, 0}},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, 0.5f, false, {0.70711f, -0.70711f, 0, 0}},
        // A quarter of the way: by the angle a quarter of 90 degrees; blended and normalised, further.
        {{1, 0, 0, 0}, {0, 1, 0, 0}, 0.25f, true, {0.92388f, -0.38268f, 0, 0}},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, 0.25f, false, {0.94868f, -0.31623f, 0, 0}},
    };
    for (const Case& tc : cases) {
        const DecomposedTransform r = interpolateDecomposed(rotationOnly(tc.a), rotationOnly(tc.b), tc.t,
                                                            false, true, false, false, false, tc.slerp);
        expectNear(r.rotation, tc.expected, 4, 2e-4f);
        EXPECT_TRUE(r.valid);
    }
}

TEST(MatrixMath, BlendsOnlyWhatIsAsked) {
    DecomposedTransform a, b;
    a.translation = {0, 0, 0, 7};
    b.translation = {10, 20, 30, 9};
    a.scale = {1, 1, 1, 0};
    b.scale = {3, 3, 3, 0};
    a.perspective = {0, 0, 0, 0};
    b.perspective = {4, 4, 4, 4};
    const DecomposedTransform r = interpolateDecomposed(a, b, 0.25f, true, false, false, false, true, false);
    expectNear(r.translation, {2.5f, 5, 7.5f, 7}); // the fourth lane keeps a's
    expectNear(r.scale, b.scale);
    expectNear(r.perspective, {1, 1, 1, 1});

    const Matrix4 previous = rows({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    const Matrix4 current = rows({{4, 4, 4, 4}, {4, 4, 4, 4}, {4, 4, 4, 4}, {8, 8, 8, 8}});
    const Matrix4 blended = interpolateMatrixPair(previous, current, true, false, false, 0.5f);
    EXPECT_EQ(blended.m[3][0], 4.0f);
    EXPECT_EQ(blended.m[3][3], 8.0f);
    EXPECT_EQ(blended.m[0][0], 4.0f);
    const Matrix4 linear = interpolateMatrixPair(previous, current, false, true, true, 0.25f);
    EXPECT_EQ(linear.m[0][0], 1.0f);
    EXPECT_EQ(linear.m[0][3], 1.0f);
    EXPECT_EQ(linear.m[3][0], 8.0f);
    EXPECT_EQ(linear.m[3][3], 2.0f);
}

TEST(MatrixMath, SmallHelpers) {
    // Projection parameters; a zero sum clamps the near plane.
    EXPECT_EQ(projectionNear(rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 2, -2}})), 1e-5f);
    // Barycentric weights of the corners.
    const Float4 a{0, 0, 0, 0}, b{4, 0, 0, 0}, c{0, 4, 0, 0};
    expectNear(barycentric2D(b, a, b, c), {1, 0, 0, 0});
    expectNear(barycentric2D(c, a, b, c), {0, 1, 0, 0});
    expectNear(barycentric2D({1, 1, 0, 0}, a, b, c), {0.25f, 0.25f, 0, 0});
    // Fixed-point parts keep the other half.
    Matrix4 m;
    m.m[0][0] = 2.5f;
    setMatrixIntegerPart(m, 0, 0, 3);
    EXPECT_EQ(m.m[0][0], 3.5f);
    m.m[0][0] = 2.5f;
    setMatrixFractionPart(m, 0, 0, 0x4000);
    EXPECT_EQ(m.m[0][0], 2.25f);
    // Elements past the fixed-point range wrap as the 32-bit word; non-finite ones count as 0.
    m.m[0][0] = 40000.0f; // 0x9C400000 as a word: -25536
    setMatrixFractionPart(m, 0, 0, 0x8000);
    EXPECT_EQ(m.m[0][0], -25535.5f);
    m.m[0][0] = -1e30f;
    setMatrixIntegerPart(m, 0, 0, 7);
    EXPECT_EQ(m.m[0][0], 7.0f);
    m.m[0][0] = std::numeric_limits<float>::infinity();
    setMatrixFractionPart(m, 0, 0, 0x4000);
    EXPECT_EQ(m.m[0][0], 0.25f);
    // The generator's first step from 0.
    RandomGenerator random(0);
    EXPECT_EQ(random.nextFloat(), float(0x6EF35F) / 16777216.0f);
    EXPECT_EQ(random.state, 0x3C6EF35Fu);
}

} // namespace
} // namespace RO64
