// The per-transform pair state: the translation and rotation verdicts under each mode, the two-slot ring of
// decompositions, and the matrix at a weight on both paths (t = 0 and 1 exact on the matrix path, half
// turns between decompositions that resolved the basis's sign differently).
#include <gtest/gtest.h>

#include <cmath>

#include "renderer/workload/interpolation/transform_pair.h"
#include "test_matrices.h"

namespace RO64 {
namespace {

using test::diagonal;

Matrix4 at(float x, float y, float z) {
    return translationMatrix(Float4{x, y, z, 1});
}

void expectNear(const Matrix4& got, const Matrix4& want, float tolerance, const char* what) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_NEAR(got.m[i][j], want.m[i][j], tolerance) << what << " [" << i << "][" << j << "]";
        }
    }
}

struct TranslationCase {
    const char* name;
    uint8_t mode;
    Float4 lastDelta; // the state's history
    Float4 step;      // current translation minus previous
    uint8_t lerp, steady;
};

TEST(TransformPair, TranslationVerdictsFollowTheModeAndTheLastStep) {
    const TranslationCase cases[] = {
        {"off", kModeOff, {1, 0, 0, 0}, {1, 0, 0, 0}, 0, 0},
        {"on", kModeOn, {0, 0, 0, 0}, {900, 0, 0, 0}, 1, 1},
        {"automatic, no history, 3 units", kModeAutomatic, {}, {3, 0, 0, 0}, 0, 1},
        {"automatic, no history, under 5e-6", kModeAutomatic, {}, {4e-6f, 0, 0, 0}, 1, 1},
        {"automatic, no movement", kModeAutomatic, {2, 0, 0, 0}, {}, 1, 1},
        {"automatic, same step of 100", kModeAutomatic, {0, 100, 0, 0}, {0, 100, 0, 0}, 1, 1},
        {"automatic, step reverses", kModeAutomatic, {0, 0, 10, 0}, {0, 0, -10, 0}, 0, 1},
        {"automatic, step turns sideways", kModeAutomatic, {10, 0, 0, 0}, {0, 10, 0, 0}, 0, 1},
        {"automatic, ten times the last step", kModeAutomatic, {1, 0, 0, 0}, {10, 0, 0, 0}, 0, 0},
        {"automatic, nine times the last step", kModeAutomatic, {1, 0, 0, 0}, {9, 0, 0, 0}, 1, 1},
    };
    for (const TranslationCase& c : cases) {
        TransformPairState s;
        s.lastTranslationDelta = c.lastDelta;
        const Matrix4 previous = at(5, 6, 7);
        const Matrix4 current = at(5 + c.step.x, 6 + c.step.y, 7 + c.step.z);
        classify_translation_change(s, previous, current, c.mode);
        EXPECT_EQ(s.lerpTranslation, c.lerp) << c.name;
        EXPECT_EQ(s.translationSteady, c.steady) << c.name;
        const Float4 expectedDelta =
            c.mode == kModeAutomatic ? Float4{c.step.x, c.step.y, c.step.z, 0} : Float4();
        EXPECT_NEAR(s.lastTranslationDelta.x, expectedDelta.x, 1e-4f) << c.name;
        EXPECT_NEAR(s.lastTranslationDelta.y, expectedDelta.y, 1e-4f) << c.name;
        EXPECT_NEAR(s.lastTranslationDelta.z, expectedDelta.z, 1e-4f) << c.name;
    }
}

struct RotationCase {
    const char* name;
    uint8_t rot, sca, skew;
    uint8_t lerpRotation, lerpScale, lerpSkew;
};

TEST(TransformPair, AutomaticScaleAndSkewOnlyWithAutomaticRotation) {
    const RotationCase cases[] = {
        {"all off", kModeOff, kModeOff, kModeOff, 0, 0, 0},
        {"rotation on, scale automatic", kModeOn, kModeAutomatic, kModeOn, 1, 0, 1},
        {"rotation off, skew automatic", kModeOff, kModeOn, kModeAutomatic, 0, 1, 0},
        {"all automatic", kModeAutomatic, kModeAutomatic, kModeAutomatic, 1, 1, 1},
        {"rotation automatic, others off", kModeAutomatic, kModeOff, kModeOff, 1, 0, 0},
    };
    for (const RotationCase& c : cases) {
        TransformPairState s;
        measure_rotation_change(s, rotationYMatrix(0.1f), rotationYMatrix(0.6f), c.rot, c.sca, c.skew);
        EXPECT_EQ(s.lerpRotation, c.lerpRotation) << c.name;
        EXPECT_EQ(s.lerpScale, c.lerpScale) << c.name;
        EXPECT_EQ(s.lerpSkew, c.lerpSkew) << c.name;
        EXPECT_NEAR(s.rotationAngle, c.rot == kModeAutomatic ? 0.5f : 0.0f, 1e-5f) << c.name;
    }
    // The angle ignores scale: a turn of 0.5 under a scale of 3 still measures 0.5.
    TransformPairState s;
    measure_rotation_change(s, rotationYMatrix(0.1f), multiply(diagonal(3, 3, 3), rotationYMatrix(0.6f)),
                            kModeAutomatic, kModeOff, kModeOff);
    EXPECT_NEAR(s.rotationAngle, 0.5f, 1e-5f);
}

TEST(TransformPair, PerspectiveAutomaticMeansOff) {
    for (auto [mode, expected] : {std::pair{kModeOff, 0}, {kModeOn, 1}, {kModeAutomatic, 0}}) {
        TransformPairState s;
        apply_perspective_mode(s, Matrix4::identity(), Matrix4::identity(), mode);
        EXPECT_EQ(s.lerpPerspective, expected);
    }
}

// A state updated the way the matching updates it, for two frames of a transform.
TransformPairState updatedTwice(const Matrix4& before, const Matrix4& now, uint8_t decompose, uint8_t mode) {
    TransformPairState s;
    for (const auto& [previous, current] : {std::pair{before, before}, std::pair{before, now}}) {
        classify_translation_change(s, previous, current, mode);
        measure_rotation_change(s, previous, current, mode, mode, mode);
        apply_perspective_mode(s, previous, current, mode);
        store_decomposition(s, current, decompose);
    }
    return s;
}

TEST(TransformPair, MatrixPathReproducesBothEndsExactly) {
    Matrix4 before = multiply(rotationYMatrix(0.3f), at(1, 2, 3));
    before.m[0][3] = 0.25f;
    Matrix4 now = multiply(multiply(diagonal(2, 1, 0.5f), rotationXMatrix(1.1f)), at(-4, 5, 9));
    now.m[2][3] = -0.5f;
    for (uint8_t decompose : {uint8_t(0), uint8_t(2)}) { // 0: no decompositions; 2: stored, never used
        const TransformPairState s = updatedTwice(before, now, decompose, kModeOn);
        Matrix4 out;
        EXPECT_EQ(interpolate_transform_pair(s, out, 0.0f, before, now, 1), before);
        EXPECT_EQ(interpolate_transform_pair(s, out, 1.0f, before, now, 1), now);
        expectNear(interpolate_transform_pair(s, out, 0.5f, before, now, 1), lerpMatrix(before, now, 0.5f),
                   1e-6f, "halfway");
    }
}

TEST(TransformPair, AResetStateGivesTheCurrentMatrixAtEveryWeight) {
    TransformPairState s;
    s.previousIndex = 7;
    s.paired = 1;
    s.lerpTranslation = s.lerpRotation = 1;
    s.rotationAngle = 2;
    init_transform_pair_state(s);
    EXPECT_EQ(s.previousIndex, 7u);
    EXPECT_EQ(s.paired, 1);
    EXPECT_EQ(s.decompose, 1);
    const Matrix4 now = multiply(rotationYMatrix(1), at(3, 4, 5));
    for (float t : {0.0f, 0.25f, 1.0f}) {
        Matrix4 out;
        EXPECT_EQ(interpolate_transform_pair(s, out, t, at(100, 0, 0), now, 1), now) << t;
    }
}

TEST(TransformPair, DecomposedPathTurnsRatherThanBlendingTheBasis) {
    // A quarter turn: halfway is an eighth of a turn with its axes of full length, where a blend of the
    // matrices would shrink them to cos 45 degrees.
    const float quarter = 1.5707963f;
    const TransformPairState s =
        updatedTwice(at(0, 0, 10), multiply(rotationYMatrix(quarter), at(0, 0, 20)), 1, kModeOn);
    ASSERT_TRUE(s.decomposed[0].valid && s.decomposed[1].valid);
    Matrix4 out;
    expectNear(interpolate_transform_pair(s, out, 0.0f, Matrix4(), Matrix4(), 1), at(0, 0, 10), 1e-5f, "t 0");
    expectNear(interpolate_transform_pair(s, out, 1.0f, Matrix4(), Matrix4(), 1),
               multiply(rotationYMatrix(quarter), at(0, 0, 20)), 1e-5f, "t 1");
    expectNear(interpolate_transform_pair(s, out, 0.5f, Matrix4(), Matrix4(), 1),
               multiply(rotationYMatrix(quarter / 2), at(0, 0, 15)), 1e-5f, "halfway");
}

TEST(TransformPair, HalfTurnAlignsDecompositionsOfOppositeBasisSign) {
    // -I (mirrored: identity rotation, scale -1) to diag(1, -1, -1) (half a turn about x, scale 1). Taken
    // as they are, halfway would turn by a quarter and shrink to nothing; with the previous rotation
    // brought half a turn about x (scale (-1, 1, 1)) the rotation stays and only x scales through 0.
    const Matrix4 before = diagonal(-1, -1, -1), now = diagonal(1, -1, -1);
    const TransformPairState s = updatedTwice(before, now, 1, kModeOn);
    ASSERT_NE(s.decomposed[0].flipped, s.decomposed[1].flipped);
    Matrix4 out;
    expectNear(interpolate_transform_pair(s, out, 0.0f, before, now, 1), before, 1e-5f, "t 0");
    expectNear(interpolate_transform_pair(s, out, 1.0f, before, now, 1), now, 1e-5f, "t 1");
    expectNear(interpolate_transform_pair(s, out, 0.5f, before, now, 1), diagonal(0, -1, -1), 1e-5f,
               "halfway");
}

TEST(TransformPair, TheRingKeepsTheLastTwoDecompositions) {
    TransformPairState s;
    store_decomposition(s, at(1, 0, 0), 1);
    store_decomposition(s, at(2, 0, 0), 1);
    store_decomposition(s, at(3, 0, 0), 1);
    EXPECT_EQ(s.decomposed[s.currentSlot].translation.x, 3.0f);
    EXPECT_EQ(s.decomposed[s.currentSlot ^ 1].translation.x, 2.0f);
    store_decomposition(s, at(4, 0, 0), 0);
    EXPECT_FALSE(s.decomposed[s.currentSlot].valid);
    EXPECT_EQ(s.decompose, 0);
}

} // namespace
} // namespace RO64
