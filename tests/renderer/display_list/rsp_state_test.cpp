// Signal-processor state at its limits: the matrix stacks' depths, how a projection load or multiply
// divides itself between the view and perspective parts, pops at the bottom, words inserted into
// the combined or model-view matrix, look-at directions and the other-mode stack.
#include <gtest/gtest.h>

#include "renderer/display_list/console_fixture.h"
#include "renderer/display_list/matrix_math.h"

namespace RO64 {
namespace {

using test::Console;

constexpr uint32_t kMatrix = 0x30000, kLookAt = 0x31000;

Matrix4 matrix(std::initializer_list<float> rows) {
    Matrix4 m;
    int i = 0;
    for (float v : rows) {
        m.m[i / 4][i % 4] = v;
        i++;
    }
    return m;
}

struct RSPState : testing::Test {
    void SetUp() override { console.startTask(); }
    RSP& rsp() { return console.hub.rsp(); }
    uint8_t projection() { return uint8_t(console.hub.rsp().projectionFlag); }
    uint8_t load() { return uint8_t(console.hub.rsp().loadFlag); }
    uint8_t push() { return uint8_t(console.hub.rsp().pushFlag); }
    Console console{GBIF3DEX2};
};

TEST_F(RSPState, ModelViewPushesStopAtThirtyTwo) {
    for (int i = 0; i < 40; i++) {
        rsp().loadMatrix(translationMatrix({float(i), 0, 0, 1}), kMatrix, uint8_t(load() | push()));
    }
    EXPECT_EQ(rsp().modelViewStackSize, 32);
    // Past the limit the load replaced the top instead of growing the stack.
    EXPECT_EQ(rsp().modelViewStack[31][3][0], 39.0f);
    EXPECT_EQ(rsp().modelViewStack[30][3][0], 29.0f);
}

TEST_F(RSPState, ProjectionLoadsSplitOnlyAFoldedInView) {
    const Matrix4 perspective = matrix({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -1.5f, -1, 0, 0, -2, 0});
    // Views turned about y (the split reads the view from the perspective's w column), then moved:
    // the origin's w becomes 10 and 0.5.
    const Matrix4 far = multiply(rotationYMatrix(0.5f), translationMatrix({3, -2, -10, 1}));
    const Matrix4 near = multiply(rotationYMatrix(0.3f), translationMatrix({1, 2, -0.5f, 1}));
    const Matrix4 identity = Matrix4::identity();
    struct Case {
        const char* name;
        Matrix4 view, projection; // the parts the load should keep
    };
    const Case cases[] = {
        {"a pure perspective (w 0) stays whole", identity, perspective},
        {"an affine matrix (w 1) stays whole", far, identity},
        // Moved only, the view cannot be told from the perspective: the load keeps it whole.
        {"a view that only moves stays whole", translationMatrix({3, -2, -10, 1}), perspective},
        {"a view folded into the perspective is split off", far, perspective},
        {"a fractional w is split", near, perspective},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix4 loaded = multiply(c.view, c.projection);
        rsp().reset();
        rsp().loadMatrix(loaded, kMatrix, uint8_t(projection() | load()));
        EXPECT_EQ(rsp().viewProjectionStack[0], loaded);
        const bool whole = isIdentityMatrix(c.view) || isIdentityMatrix(c.projection) || c.view[0][2] == 0.0f;
        const Matrix4& view = whole ? identity : c.view;
        const Matrix4& part = whole ? loaded : c.projection;
        for (int i = 0; i < 16; i++) {
            EXPECT_NEAR(rsp().viewStack[0][i / 4][i % 4], view[i / 4][i % 4], 1e-4) << i;
            EXPECT_NEAR(rsp().projectionStack[0][i / 4][i % 4], part[i / 4][i % 4], 1e-4) << i;
        }
        EXPECT_TRUE(rsp().projectionChanged);
        EXPECT_TRUE(rsp().modelViewProjChanged);
    }
}

TEST_F(RSPState, ProjectionMultipliesGoToTheViewOnlyWhenAffine) {
    const Matrix4 perspective = matrix({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -1.5f, -1, 0, 0, -2, 0});
    const Matrix4 moved = translationMatrix({1, 2, 3, 1});
    rsp().loadMatrix(perspective, kMatrix, uint8_t(projection() | load()));
    rsp().loadMatrix(moved, kMatrix, projection());
    EXPECT_EQ(rsp().viewStack[0], moved);
    EXPECT_EQ(rsp().projectionStack[0], perspective);
    EXPECT_EQ(rsp().viewProjectionStack[0], multiply(moved, perspective));
    // The identity is affine but goes to the perspective part.
    rsp().loadMatrix(Matrix4::identity(), kMatrix, projection());
    EXPECT_EQ(rsp().viewStack[0], moved);
    EXPECT_EQ(rsp().projectionStack[0], perspective);
}

TEST_F(RSPState, PopsAtTheBottomChangeNothing) {
    rsp().modelViewProjChanged = false;
    rsp().popModelView(1);
    EXPECT_EQ(rsp().modelViewStackSize, 1);
    EXPECT_FALSE(rsp().modelViewProjChanged);
    rsp().loadMatrix(Matrix4::identity(), kMatrix, uint8_t(load() | push()));
    rsp().modelViewProjChanged = false;
    rsp().popModelView(3); // one real pop
    EXPECT_EQ(rsp().modelViewStackSize, 1);
    EXPECT_TRUE(rsp().modelViewProjChanged);

    rsp().projectionChanged = false;
    rsp().popProjection();
    EXPECT_EQ(rsp().projectionStackSize, 1);
    EXPECT_FALSE(rsp().projectionChanged);
    for (int i = 0; i < 20; i++) {
        rsp().pushProjection();
    }
    EXPECT_EQ(rsp().projectionStackSize, 16);
}

// A word inserted at offset 0 replaces the integer halves of [0][0] and [0][1] of the combined
// matrix; offset 0xFF80 reaches the model-view top instead. The fractions stay.
TEST_F(RSPState, InsertedWordsKeepTheirFractions) {
    struct Case {
        const char* name;
        uint16_t offset;
        bool combined;
    };
    const Case cases[] = {{"combined matrix", 0x0000, true}, {"model-view top", 0xFF80, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rsp().reset();
        Matrix4& target = c.combined ? rsp().modelViewProj : rsp().modelViewStack[0];
        target = Matrix4::identity();
        target[0][0] = 2.25f;
        target[0][1] = 0.5f;
        rsp().insertMatrix(c.offset, 0x00010000);
        EXPECT_EQ(target[0][0], 1.25f);
        EXPECT_EQ(target[0][1], 0.5f);
        EXPECT_EQ(rsp().modelViewProjInserted, c.combined);
    }
}

TEST_F(RSPState, LookAtDirectionsAreNormalised) {
    struct Case {
        int8_t x, y, z;
        Float4 stored;
    };
    const Case cases[] = {{0, 0, 0, {0, 0, 0, 0}}, {0, 0, 5, {0, 0, 1, 0}}, {-3, 4, 0, {-0.6f, 0.8f, 0, 0}}};
    for (const Case& c : cases) {
        console.byte(kLookAt + 8, uint8_t(c.x));
        console.byte(kLookAt + 9, uint8_t(c.y));
        console.byte(kLookAt + 10, uint8_t(c.z));
        rsp().setLookAt(1, kLookAt);
        EXPECT_FLOAT_EQ(rsp().lookAt[1].x, c.stored.x);
        EXPECT_FLOAT_EQ(rsp().lookAt[1].y, c.stored.y);
        EXPECT_FLOAT_EQ(rsp().lookAt[1].z, c.stored.z);
        EXPECT_EQ(rsp().lookAt[1].w, 0.0f);
    }
}

TEST_F(RSPState, PoppingTheOtherModesSendsTheEntryBelowToTheDisplayProcessor) {
    rsp().setOtherMode(0x00100000, 0x30);
    rsp().pushOtherMode();
    rsp().setOtherMode(0x00300000, 0x00);
    EXPECT_EQ(console.hub.rdp().otherModeHigh, 0x00300000u);
    rsp().popOtherMode();
    EXPECT_EQ(rsp().otherModeStackSize, 1);
    EXPECT_EQ(console.hub.rdp().otherModeHigh, 0x00100000u);
    EXPECT_EQ(console.hub.rdp().otherModeLow, 0x30u);
    rsp().setOtherMode(0x00200000, 0);
    rsp().popOtherMode(); // at the bottom: nothing is sent
    EXPECT_EQ(console.hub.rdp().otherModeHigh, 0x00200000u);
}

} // namespace
} // namespace RO64
