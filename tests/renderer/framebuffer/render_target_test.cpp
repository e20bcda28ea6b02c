/*
 * Checks the size arithmetic of scaled framebuffers and the lookup of render targets by key. The
 * size table covers rounding, the limits at both ends and the misalignment value. The manager test
 * is one sequence on one manager, where each step relies on the targets and the override left by
 * those before it.
 */
#include "renderer/framebuffer/render_target.h"

#include <gtest/gtest.h>

namespace RO64 {
namespace {

TEST(RenderTargets, ScaledFramebufferSize) {
    struct Case {
        uint32_t width, height;
        float sx, sy;
        ScaledSize expected;
    };
    const Case cases[] = {
        {320, 240, 2.0f, 2.0f, {640, 480, 0}},
        {320, 240, 2.6667f, 2.0f, {853, 480, 0}},
        {320, 240, 2.5f, 2.0f, {800, 480, 0}},
        // |c - scaledWidth| = 11 at a vertical scale of 3: d = 5, misalignment (3 - 2) mod 3.
        {10, 10, 4.1f, 3.0f, {41, 30, 1}},
        {0, 0, 1.0f, 1.0f, {1, 1, 0}},
        {20000, 5, 1.0f, 1.0f, {16384, 5, 0}},
    };
    for (const Case& c : cases) {
        const ResolutionScale scale{c.sx, c.sy};
        EXPECT_EQ(scaledFramebufferSize(c.width, c.height, scale), c.expected)
            << c.width << "x" << c.height << " at " << c.sx << "," << c.sy;
    }
    // 320 * 2.0015 = 640.48 becomes the even width 640, so the scale is 640 / 320 = 2; the odd 321
    // below goes up to 322.
    ResolutionScale scale{2.0015f, 2.0f};
    EXPECT_EQ(adjustResolutionScaleToEven(320, scale).x, 2.0f);
    scale = {1.0f, 1.0f};
    EXPECT_EQ(adjustResolutionScaleToEven(321, scale).x, 322.0f / 321.0f);
}

TEST(RenderTargets, ManagerKeysAndOverrides) {
    RenderTargetManager manager;
    const RenderTargetKey key{0x100000, 320, 2, 1};
    RenderTarget* owned = manager.get(key);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(manager.get(key), owned);
    EXPECT_NE(manager.get({0x100000, 320, 2, 2}), owned);
    EXPECT_NE(manager.get({0x100000, 321, 2, 1}), owned);
    EXPECT_TRUE(owned->isEmpty());
    EXPECT_EQ(owned->addressForName, 0x100000u);

    RenderTarget other(0, TargetUsage::Color, {}, false);
    manager.setTarget(key, &other);
    EXPECT_EQ(manager.get(key), &other);
    // The second argument looks past the override to the target the manager made itself: an
    // override hides that target without replacing it.
    EXPECT_EQ(manager.get(key, true), owned);
    manager.destroyAll();
    EXPECT_EQ(manager.get(key), &other); // overrides survive
    EXPECT_EQ(manager.removeTarget(key), 1u);
    EXPECT_EQ(manager.removeTarget(key), 0u);
}

} // namespace
} // namespace RO64
