// The immediate-mode 3D context's frame cycle: layers, the back-to-front sort across kinds, the planes
// and the keys' interaction state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "renderer/inspector/immediate_draw_context.h"

namespace RO64::test {
namespace {

// Only x is written. The distances below rely on the other coordinates being zero, so the squared
// distance from the origin is x * x.
ImmediateVertex at(float x) {
    ImmediateVertex v;
    v.position[0] = x;
    return v;
}

// A primitive of `count` vertices whose squared distances from the origin average `meanSquare`.
std::vector<ImmediateVertex> primitive(uint32_t count, float meanSquare) {
    // Every vertex is the same point, so the mean is exact whatever the count: a `meanSquare` of 9
    // puts them all at x = 3.
    return std::vector<ImmediateVertex>(count, at(std::sqrt(meanSquare)));
}

TEST(ImmediateDrawContext, AnEmptyFrameHasNoDrawLists) {
    ImmediateDrawContext context;
    context.newFrame();
    context.endFrame();
    EXPECT_TRUE(context.ended());
    EXPECT_TRUE(context.drawLists().empty());
    EXPECT_TRUE(context.auxiliaryDrawLists().empty());
    // Ids 0 and 7 make two layers, and the repeated 7 must leave the count alone.
    context.pushLayer(0);
    context.pushLayer(7);
    context.pushLayer(7);
    EXPECT_EQ(context.layerCount(), 2u) << "a known id registers nothing";
}

TEST(ImmediateDrawContext, SortsTheSecondSetBackToFrontAcrossKinds) {
    ImmediateDrawContext context;
    context.newFrame();
    // Neither this order nor its reverse is sorted by distance, so the x values 3, 2, 1 below can
    // only come from sorting 9, 4, 1.
    for (float d : {9.0f, 1.0f, 4.0f}) {
        context.submit(ImmediatePrimitive::Triangles, primitive(3, d), true);
    }
    context.endFrame();
    ASSERT_EQ(context.drawLists().size(), 1u);
    const ImmediateDrawList& list = context.drawLists()[0];
    EXPECT_EQ(list.kind, ImmediatePrimitive::Triangles);
    // Three triangles in a row after the sort share one list, so they start at vertices 0, 3 and
    // 6.
    ASSERT_EQ(list.vertexCount, 9u);
    EXPECT_FLOAT_EQ(list.vertices[0].position[0], 3.0f);
    EXPECT_FLOAT_EQ(list.vertices[3].position[0], 2.0f);
    EXPECT_FLOAT_EQ(list.vertices[6].position[0], 1.0f);

    // A line beyond every triangle comes first and in a list of its own; submission order holds in the
    // first set, which comes before the sorted lists.
    context.newFrame();
    context.submit(ImmediatePrimitive::Triangles, primitive(3, 1.0f), true);
    context.submit(ImmediatePrimitive::Triangles, primitive(3, 4.0f), true);
    context.submit(ImmediatePrimitive::Lines, primitive(2, 25.0f), true);
    // `false` puts the point in the first set. At distance 0 it would come last if it were sorted
    // with the others.
    context.submit(ImmediatePrimitive::Points, primitive(1, 0.0f), false);
    context.endFrame();
    ASSERT_EQ(context.drawLists().size(), 3u);
    EXPECT_EQ(context.drawLists()[0].kind, ImmediatePrimitive::Points);
    EXPECT_EQ(context.drawLists()[1].kind, ImmediatePrimitive::Lines);
    EXPECT_EQ(context.drawLists()[1].vertexCount, 2u);
    EXPECT_EQ(context.drawLists()[2].kind, ImmediatePrimitive::Triangles);
    EXPECT_EQ(context.drawLists()[2].vertexCount, 6u);
}

TEST(ImmediateDrawContext, OnlyFinitePlanesAreActiveAndPlaneZeroHasASwitch) {
    ImmediateDrawContext context;
    context.planes[0] = {0, 0, 1, 2};
    // An infinite fourth component of either sign turns a plane off, which leaves planes 0 and 3.
    context.planes[1] = {1, 0, 0, INFINITY};
    context.planes[2] = {0, 1, 0, -INFINITY};
    context.planes[3] = {0, 1, 0, -3};
    context.newFrame();
    EXPECT_EQ(context.activePlanes().size(), 2u);
    // Plane 0 is still finite, so only the switch can drop it; plane 3 then moves to index 0.
    context.planeZeroOff = true;
    context.newFrame();
    ASSERT_EQ(context.activePlanes().size(), 1u);
    EXPECT_EQ(context.activePlanes()[0][3], -3.0f);
}

TEST(ImmediateDrawContext, AZeroViewDirectionStaysZero) {
    ImmediateDrawContext context;
    // Normalizing a zero vector by its length would give NaN, which fails the comparison with 0.
    context.newFrame();
    for (float component : context.viewDirection) {
        EXPECT_EQ(component, 0.0f);
    }
    // Length 5, so 3 and 4 become 0.6 and 0.8.
    context.viewDirection[0] = 3;
    context.viewDirection[2] = 4;
    context.newFrame();
    EXPECT_FLOAT_EQ(context.viewDirection[0], 0.6f);
    EXPECT_FLOAT_EQ(context.viewDirection[2], 0.8f);
}

TEST(ImmediateDrawContext, KeysChangeTheModeOnceAPressAndResetTheInteraction) {
    ImmediateDrawContext context;
    struct Step {
        std::vector<uint32_t> held;
        uint32_t mode;
        bool local;
    };
    // The rows run in order on one context, so each expects what the earlier ones left: key 1
    // flips `local` on a new press, and the empty row before the last releases it so that it can
    // flip back.
    const Step steps[] = {
        {{2}, 1, false}, {{2}, 1, false},                     // held: no second change
        {{3}, 2, false}, {{4}, 0, false}, {{4, 2}, 1, false}, // 4 is held since the frame before: only 2 goes
                                                              // down
        {{2}, 1, false}, {{}, 1, false},  {{4, 2}, 0, false}, // both go down: 4 wins
        {{1}, 0, true},  {{1}, 0, true},  {{}, 0, true},      {{1}, 0, false},
    };
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(i);
        // Nonzero values set again for each step, so a reset by `newFrame` shows and a step
        // without a new press must keep them.
        context.ids[0] = 5;
        context.depth = 1.0f;
        bool changed = false;
        // Copied before the keys are cleared, since a press is a key held now and not in the step
        // before.
        const bool before[] = {context.keys[0], context.keys[1], context.keys[2], context.keys[3],
                               context.keys[4]};
        for (bool& key : context.keys) {
            key = false;
        }
        for (uint32_t key : steps[i].held) {
            context.keys[key] = true;
        }
        for (uint32_t key : {1u, 2u, 3u, 4u}) {
            changed |= context.keys[key] && !before[key];
        }
        context.newFrame();
        EXPECT_EQ(context.mode, steps[i].mode);
        EXPECT_EQ(context.local, steps[i].local);
        EXPECT_EQ(context.ids[0], changed ? 0u : 5u);
        EXPECT_EQ(context.depth, changed ? std::numeric_limits<float>::max() : 1.0f);
    }
}

} // namespace
} // namespace RO64::test
