// The renderer's decomposition of a matrix against glm's: the same 16 floats (glm's columns are our
// rows) must give the same scale, skew, translation, perspective and rotation (up to its sign).
#include <gtest/gtest.h>

#include <cmath>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include "renderer/display_list/matrix_math.h"
#include "test_matrices.h"

namespace RO64 {
namespace {

using test::diagonal;

// Each matrix is decomposed by DecomposedTransform and by glm::decompose, and the parts are
// compared one by one within small tolerances. Ours is also put back together with
// composeTransform and held against the input, which would show a mistake that both decompositions
// share. The inputs are mostly products of a shape, a turn and a move, applied in that order to
// row vectors; this helper supplies the sheared shape, with each row leaning on the axes before
// it.
Matrix4 skewed(float xy, float xz, float yz) {
    Matrix4 m = Matrix4::identity();
    m.m[1][0] = xy;
    m.m[2][0] = xz;
    m.m[2][1] = yz;
    return m;
}

TEST(Decomposition, AgreesWithGlm) {
    const Matrix4 t = translationMatrix(Float4{3, -4, 12, 1});
    Matrix4 projective = multiply(rotationXMatrix(0.4f), t);
    projective.m[0][3] = 0.01f;
    projective.m[2][3] = -0.02f;
    const struct {
        const char* name;
        Matrix4 m;
    } cases[] = {
        {"translation", t},
        {"turn about y", multiply(rotationYMatrix(2.5f), t)},
        {"half a turn about x", multiply(rotationXMatrix(3.14159265f), t)},
        {"scaled and turned", multiply(multiply(diagonal(2, 0.5f, 3), rotationYMatrix(-1.2f)), t)},
        {"skewed", multiply(multiply(skewed(0.3f, -0.2f, 0.5f), rotationXMatrix(0.7f)), t)},
        {"mirrored", multiply(multiply(diagonal(-1, 2, 1), rotationYMatrix(0.9f)), t)},
        {"projective row", projective},
        {"w not 1",
         [&] {
             // Doubling all 16 entries leaves the same transform with a w of 2, so both sides have
             // to divide by it before they read any part.
             Matrix4 m = multiply(rotationYMatrix(0.2f), t);
             for (auto& row : m.m) {
                 for (float& v : row) {
                     v *= 2;
                 }
             }
             return m;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecomposedTransform ours(c.m);
        // make_mat4 reads 16 floats in a row from the first entry, so the rows of Matrix4 must lie
        // in memory without gaps.
        glm::mat4 theirsIn = glm::make_mat4(&c.m.m[0][0]);
        glm::vec3 scale, translation, skew;
        glm::quat rotation;
        glm::vec4 perspective;
        // The comparisons below mean something only if both decompositions succeed, so a failure
        // here ends the whole test, later cases included.
        ASSERT_TRUE(glm::decompose(theirsIn, scale, rotation, translation, skew, perspective));
        ASSERT_TRUE(ours.valid);
        // Ours composes back to the matrix (over w).
        const Matrix4 back =
            composeTransform(ours.rotation, ours.scale, ours.skew, ours.translation, ours.perspective);
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                // The input is divided by its w because the parts describe the normalised matrix:
                // in the "w not 1" case the y translation is stored as -8 and must come back as -8
                // / 2 = -4.
                EXPECT_NEAR(back.m[i][j], c.m.m[i][j] / c.m.m[3][3], 1e-4f) << "recomposed " << i << "," << j;
            }
        }
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(ours.scale[i], scale[i], 1e-5f) << "scale " << i;
            EXPECT_NEAR(ours.skew[i], skew[i], 1e-5f) << "skew " << i;
            EXPECT_NEAR(ours.translation[i], translation[i], 1e-4f) << "translation " << i;
        }
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(ours.perspective[i], perspective[i], 1e-5f) << "perspective " << i;
        }
        // A quaternion and its negative are the same rotation. A negative dot product means the
        // two results took opposite signs, so glm's is flipped before the components are compared;
        // without this, a correct rotation could fail, most easily near half a turn, where w is
        // close to zero.
        const float sign = ours.rotation.w * rotation.w + ours.rotation.x * rotation.x +
                                       ours.rotation.y * rotation.y + ours.rotation.z * rotation.z <
                                   0
                               ? -1.0f
                               : 1.0f;
        EXPECT_NEAR(ours.rotation.x, sign * rotation.x, 1e-5f);
        EXPECT_NEAR(ours.rotation.y, sign * rotation.y, 1e-5f);
        EXPECT_NEAR(ours.rotation.z, sign * rotation.z, 1e-5f);
        EXPECT_NEAR(ours.rotation.w, sign * rotation.w, 1e-5f);
    }
    // A singular matrix decomposes in neither.
    const Matrix4 flat = diagonal(1, 0, 1);
    glm::vec3 s, tr, k;
    glm::quat q;
    glm::vec4 p;
    // A scale of zero on y makes the determinant zero, and both sides must report that instead of
    // dividing by it.
    EXPECT_FALSE(DecomposedTransform(flat).valid);
    EXPECT_FALSE(glm::decompose(glm::make_mat4(&flat.m[0][0]), s, q, tr, k, p));
}

} // namespace
} // namespace RO64
