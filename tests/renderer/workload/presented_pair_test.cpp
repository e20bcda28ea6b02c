// Which image the frames between two game frames stand for: the newest pair's image that the VI showed
// lately, unless that pair's one draw is a rectangle the frames between would blend with itself.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "renderer/workload/presented_pair.h"

namespace RO64::test {
namespace {

// Builds small workloads from tables of framebuffer pairs and draws, and checks which image
// address presentedPairImage picks for each. A case passes through workloadOf into a real
// Workload, so the choice rests on the same pairs, projections and draw calls that the function
// reads. The expected image is empty where no frame between may be shown.
constexpr uint32_t kShown = 0x00200000, kOther = 0x00300000;
constexpr uint32_t kOneCycle = 0, kTwoCycle = 1u << 20, kFill = 3u << 20;
// Blender inputs of a fade over the frame before: in the first cycle, and in the second.
constexpr uint32_t kFirstCycleFade = 0x0C840000, kSecondCycleFade = 0x03210000;

// The high word comes first here but goes into otherMode[1]; the low word, with the blender inputs
// and the force-blend bit, goes into otherMode[0].
struct Draw {
    ProjectionType type;
    uint32_t high, low;
};
struct Pair {
    uint32_t address;
    std::vector<Draw> draws;
};

Workload workloadOf(const std::vector<Pair>& pairs) {
    Workload w;
    w.begin(1);
    for (const Pair& pair : pairs) {
        w.addFramebufferPair(pair.address, 0, 2, 320, 0x00240000);
        for (const Draw& draw : pair.draws) {
            // Only the newest pair is searched, so each pair gets projections of its own, and
            // draws of one type within a pair share one. The projection must exist before the draw
            // call is added.
            if (!w.framebufferPairs.back().findLastProjection(0, draw.type)) {
                w.addProjection(0, draw.type);
            }
            DrawCall call;
            call.otherMode[0] = draw.low;
            call.otherMode[1] = draw.high;
            w.addDrawCall(call);
        }
    }
    return w;
}

struct Case {
    const char* name;
    std::vector<Pair> pairs;
    std::optional<uint32_t> image;
};

class PresentedPair : public ::testing::TestWithParam<Case> {};

TEST_P(PresentedPair, StandsForTheNewestShownImageThatCanBeDrawnBetweenFrames) {
    const Case& c = GetParam();
    const Workload w = workloadOf(c.pairs);
    // Of the two addresses the cases use, only kShown is passed as shown.
    const std::optional<RenderTargetKey> key = presentedPairImage(w, {kShown, 0, 0});
    // Stops the test on a mismatch, so the image is not read below when the case expects none.
    ASSERT_EQ(key.has_value(), c.image.has_value());
    if (key) {
        EXPECT_EQ(key->address, *c.image);
        EXPECT_EQ(key->usage, uint32_t(TargetUsage::Color));
    }
}

const ProjectionType kRect = ProjectionType::Rectangle, kTris = ProjectionType::Perspective;
constexpr uint32_t kForce = kForceBlendBit;

// The fade cases change one condition at a time: the force-blend bit, the cycle whose inputs
// count, the draw's type, and whether the pair holds another draw. An unshown newest pair is
// passed over for the shown one before it, but a fade in a pair of its own gives no image, even
// though the scene's pair before it has the same address.
INSTANTIATE_TEST_SUITE_P(
    Pairs, PresentedPair,
    ::testing::Values(
        Case{"AFill", {{kShown, {{kRect, kFill, 0}}}}, kShown},
        Case{"AFadeRectangle", {{kShown, {{kRect, kOneCycle, kFirstCycleFade | kForce}}}}, std::nullopt},
        Case{"TheFadeWithoutForceBlend", {{kShown, {{kRect, kOneCycle, kFirstCycleFade}}}}, kShown},
        Case{"ATwoCycleFade", {{kShown, {{kRect, kTwoCycle, kSecondCycleFade | kForce}}}}, std::nullopt},
        Case{"TheTwoCycleFadeWithoutForceBlend", {{kShown, {{kRect, kTwoCycle, kSecondCycleFade}}}}, kShown},
        Case{"AOneCycleRectangleWithTheSecondCyclesInputs",
             {{kShown, {{kRect, kOneCycle, kSecondCycleFade | kForce}}}},
             kShown},
        Case{"TheFadeAsTriangles", {{kShown, {{kTris, kOneCycle, kFirstCycleFade | kForce}}}}, kShown},
        Case{"TheFadeOverAScene",
             {{kShown, {{kTris, kOneCycle, 0}, {kRect, kOneCycle, kFirstCycleFade | kForce}}}},
             kShown},
        Case{"AFadeAfterTheSceneInAPairOfItsOwn",
             {{kShown, {{kTris, kOneCycle, 0}}}, {kShown, {{kRect, kOneCycle, kFirstCycleFade | kForce}}}},
             std::nullopt},
        Case{"AnUnshownImageAfterTheShownOne",
             {{kShown, {{kTris, kOneCycle, 0}}}, {kOther, {{kRect, kFill, 0}}}},
             kShown},
        Case{"NothingShown", {{kOther, {{kTris, kOneCycle, 0}}}}, std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace RO64::test
