// The parameters a workload is drawn with for presentation, from the configuration, the window, the
// display's rate and the game's picture.
#include "renderer/present/frame_parameters.h"

#include <gtest/gtest.h>

namespace RO64 {
namespace {

using Resolution = PresentConfiguration::Resolution;
using Aspect = PresentConfiguration::AspectRatio;

// One table row: the inputs in the order computeFrameParameters takes them, then the results
// expected from it. Rows are filled by position and many cells are plain 0 or 1, so moving or
// inserting a field can shift values into the wrong column and still compile.
struct Case {
    const char* name;
    PresentConfiguration configuration;
    uint32_t windowWidth, windowHeight, displayRate;
    // A size of {0, 0} means there is no picture yet; 240 lines are then assumed.
    FramebufferSize picture;
    float scaleX, scaleY, targetAspect, extendedFraction;
    uint32_t targetRate;
};

// Leaves the refresh rate fields at their defaults, so every row built with it expects a target
// rate of 0, whatever the display's rate is.
PresentConfiguration config(Resolution resolution, float multiplier = 1.0f, Aspect aspect = Aspect::Original,
                            Aspect extended = Aspect::Original, float extendedTarget = 16.0f / 9.0f) {
    PresentConfiguration c;
    c.resolution = resolution;
    c.resolutionMultiplier = multiplier;
    c.aspectRatio = aspect;
    c.extAspectRatio = extended;
    c.extAspectTarget = extendedTarget;
    return c;
}

// Leaves resolution and aspect at their defaults; its rows rely on these giving scale 1 and a 4:3
// target.
PresentConfiguration rates(RefreshRateMode mode, uint32_t target) {
    PresentConfiguration c;
    c.refreshRate = mode;
    c.refreshRateTarget = target;
    return c;
}

constexpr float k43 = 4.0f / 3.0f;
// The shape of the 1920x1080 windows. The "manual aspect" row expects it too, although config()
// sets no target for the main aspect, so that row depends on the default configuration.
constexpr float k169 = 16.0f / 9.0f;

TEST(FrameParameters, FollowTheConfigurationTheWindowAndThePicture) {
    // Window scale divides the window's height by the picture's and rounds up: 720 / 240 is 3, 721
    // / 240 becomes 4. The width plays no part, as 1280 / 320 would give 4 in the first of these
    // rows. A 30-line picture counts as 60 lines, so 480 / 60 gives 8.
    const Case cases[] = {
        {"original", config(Resolution::Original), 1280, 960, 60, {320, 240}, 1, 1, k43, 0, 0},
        {"window scale covers the height",
         config(Resolution::WindowIntegerScale),
         1280,
         720,
         60,
         {320, 240},
         3,
         3,
         k43,
         0,
         0},
        {"window scale rounds up",
         config(Resolution::WindowIntegerScale),
         1280,
         721,
         60,
         {320, 240},
         4,
         4,
         k43,
         0,
         0},
        {"window scale without a window",
         config(Resolution::WindowIntegerScale),
         0,
         0,
         0,
         {320, 240},
         1,
         1,
         k43,
         0,
         0},
        {"window scale of a tiny picture counts 60 lines",
         config(Resolution::WindowIntegerScale),
         640,
         480,
         60,
         {40, 30},
         8,
         8,
         k43,
         0,
         0},
        {"window scale without a picture counts 240 lines",
         config(Resolution::WindowIntegerScale),
         640,
         480,
         60,
         {0, 0},
         2,
         2,
         k43,
         0,
         0},
        {"manual multiplier",
         config(Resolution::Manual, 2.5f),
         640,
         480,
         60,
         {320, 240},
         2.5f,
         2.5f,
         k43,
         0,
         0},
        {"expand widens to the window",
         config(Resolution::Manual, 2.0f, Aspect::Expand),
         1920,
         1080,
         60,
         {320, 240},
         2.0f * k169 / k43,
         2,
         k169,
         0,
         0},
        {"expand never narrows",
         config(Resolution::Manual, 2.0f, Aspect::Expand),
         800,
         800,
         60,
         {320, 240},
         2,
         2,
         k43,
         0,
         0},
        {"manual aspect",
         config(Resolution::Original, 1.0f, Aspect::Manual),
         0,
         0,
         0,
         {320, 240},
         k169 / k43,
         1,
         k169,
         0,
         0},
        {"extended area in full",
         config(Resolution::Original, 1.0f, Aspect::Expand, Aspect::Expand),
         1920,
         1080,
         60,
         {320, 240},
         k169 / k43,
         1,
         k169,
         1,
         0},
        {"extended area in part",
         config(Resolution::Original, 1.0f, Aspect::Expand, Aspect::Manual, 1.5f),
         1920,
         1080,
         60,
         {320, 240},
         k169 / k43,
         1,
         k169,
         (1.5f - k43) / (k169 - k43),
         0},
        {"extended area narrower than the picture",
         config(Resolution::Original, 1.0f, Aspect::Expand, Aspect::Manual, 1.2f),
         1920,
         1080,
         60,
         {320, 240},
         k169 / k43,
         1,
         k169,
         0,
         0},
        {"display rate", rates(RefreshRateMode::Display, 30), 0, 0, 75, {320, 240}, 1, 1, k43, 0, 75},
        {"manual rate", rates(RefreshRateMode::Manual, 30), 0, 0, 60, {320, 240}, 1, 1, k43, 0, 30},
        {"manual rate capped by the display",
         rates(RefreshRateMode::Manual, 120),
         0,
         0,
         60,
         {320, 240},
         1,
         1,
         k43,
         0,
         60},
        {"manual rate on an unknown display",
         rates(RefreshRateMode::Manual, 120),
         0,
         0,
         0,
         {320, 240},
         1,
         1,
         k43,
         0,
         120},
        {"the game's rate", rates(RefreshRateMode::Original, 120), 0, 0, 60, {320, 240}, 1, 1, k43, 0, 0},
    };
    for (const Case& c : cases) {
        // All rows share the same checks, so the name is what tells which row failed.
        SCOPED_TRACE(c.name);
        const FrameParameters p =
            computeFrameParameters(c.configuration, c.windowWidth, c.windowHeight, c.displayRate, c.picture);
        // Widening the aspect changes only x: at multiplier 2, going from 4:3 to 16:9 gives x = 2
        // * 4/3, about 2.67, while y stays 2.
        EXPECT_FLOAT_EQ(p.resolutionScale.x, c.scaleX);
        EXPECT_FLOAT_EQ(p.resolutionScale.y, c.scaleY);
        EXPECT_FLOAT_EQ(p.targetAspect, c.targetAspect);
        // Checked as a relation between two results, so it needs no column: 16:9 over 4:3 gives
        // about 1.33, and an unchanged aspect gives 1.
        EXPECT_FLOAT_EQ(p.horizontalStretch, c.targetAspect / p.originalAspect);
        // The share of the extra width that the extended area covers. A target of 1.5 gives (1.5 -
        // 1.333) / (1.778 - 1.333) = 0.375; 1.2 lies below 4:3 and would give -0.3, so 0 is
        // expected.
        EXPECT_FLOAT_EQ(p.extendedFraction, c.extendedFraction);
        // 0 stands for the game's own rate. A manual 120 becomes 60 on a 60 Hz display, but stays
        // 120 when the display's rate is 0, meaning unknown.
        EXPECT_EQ(p.targetRate, c.targetRate);
    }
}

TEST(FrameParameters, AreStoredForThePresentThread) {
    // Only this thread uses the object, so its fields are set without taking the lock.
    SharedQueueResources shared;
    shared.swapChainWidth = 1280;
    shared.swapChainHeight = 720;
    shared.displayRefreshRate = 60;
    // Replaces the whole configuration, so the fields set one by one must come after it.
    shared.configuration = config(Resolution::WindowIntegerScale);
    shared.configuration.refreshRate = RefreshRateMode::Manual;
    shared.configuration.refreshRateTarget = 30;
    shared.configuration.downsampleMultiplier = 2;
    const FrameParameters p = updateFrameParameters(shared, {320, 240});
    EXPECT_EQ(p.downsampleMultiplier, 2u);
    // 720 / 240 lines, read back from the shared state and not from the returned value.
    EXPECT_FLOAT_EQ(shared.resolutionScale.y, 3.0f);
    EXPECT_EQ(shared.targetRefreshRate, 30u);
}

// A Manual target above the display's rate is held to it, unless no display shows the frames (headless).
TEST(FrameParameters, AManualTargetAboveTheDisplayHoldsOnlyWithADisplay) {
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display ? "display" : "headless");
        SharedQueueResources shared;
        shared.displayRefreshRate = 60;
        shared.displayLimitsTarget = display;
        shared.configuration.refreshRate = RefreshRateMode::Manual;
        shared.configuration.refreshRateTarget = 120;
        updateFrameParameters(shared, {320, 240});
        EXPECT_EQ(shared.targetRefreshRate, display ? 60u : 120u);
        // Same object, new mode: the headless pass must drop from 120 to 60, which shows that the
        // stored target is recomputed on each call and that Display mode ignores
        // displayLimitsTarget.
        shared.configuration.refreshRate = RefreshRateMode::Display;
        updateFrameParameters(shared, {320, 240});
        EXPECT_EQ(shared.targetRefreshRate, 60u);
    }
}

// Halving applies to the scale and the downsample multiplier together, and neither falls below 1.
TEST(FrameParameters, ATallFramebufferDrawsAtHalfTheScale) {
    struct PairCase {
        const char* name;
        float scale;
        uint32_t height, picture, downsample;
        float expectedScale;
        uint32_t expectedDownsample;
    };
    // At 360 lines over a 240-line picture, scale 4 becomes 2 and downsample 4 becomes 2. An odd
    // multiplier rounds down, 3 to 1. Scale 1.5 is kept even at twice the picture's height, and
    // its downsample of 2 is then kept as well.
    const PairCase cases[] = {
        {"as tall as the picture", 4, 240, 240, 4, 4, 4},
        {"one and a half pictures", 4, 360, 240, 4, 2, 2},
        {"without a picture 360 lines", 4, 360, 0, 3, 2, 1},
        {"scale below 2 stays", 1.5f, 480, 240, 2, 1.5f, 2},
        {"never below 1", 2, 480, 240, 1, 1, 1},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The call changes this argument in place, so it gets a copy and the row stays const.
        uint32_t downsample = c.downsample;
        const ResolutionScale s = pairResolutionScale({c.scale, c.scale}, c.height, c.picture, downsample);
        EXPECT_FLOAT_EQ(s.x, c.expectedScale);
        EXPECT_FLOAT_EQ(s.y, c.expectedScale);
        EXPECT_EQ(downsample, c.expectedDownsample);
    }
}

} // namespace
} // namespace RO64
