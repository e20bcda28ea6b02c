/*
 * Turns the configuration, the window, the display rate and the game's picture into the scale,
 * aspect and rate of one workload. The calculation itself touches no shared state;
 * updateFrameParameters wraps it in the shared lock and stores the results. The scale can then be
 * reduced for a single tall framebuffer by pairResolutionScale.
 */
#include "renderer/present/frame_parameters.h"

#include <algorithm>

namespace RO64 {

FrameParameters computeFrameParameters(const PresentConfiguration& configuration, uint32_t windowWidth,
                                       uint32_t windowHeight, uint32_t displayRate, FramebufferSize picture) {
    using Aspect = PresentConfiguration::AspectRatio;
    FrameParameters p;
    uint32_t scaleHeight = 240;
    p.originalAspect = 4.0f / 3.0f;
    if (picture.height != 0) {
        p.originalAspect = float(picture.width) / float(picture.height);
        // Heights below 60 count as 60, so a tiny picture cannot inflate the integer scale: 20
        // lines in a 1080-line window give 18, not 54.
        scaleHeight = std::max<uint32_t>(picture.height, 60);
    }
    const bool windowKnown = windowWidth != 0 && windowHeight != 0;
    switch (configuration.aspectRatio) {
    case Aspect::Manual:
        p.targetAspect = configuration.aspectTarget;
        break;
    case Aspect::Expand:
        // Never narrower than the picture: 4:3 in a 1920 x 1080 window gives 1.778, while in a
        // tall window it stays 1.333.
        p.targetAspect = windowKnown ? std::max(p.originalAspect, float(windowWidth) / float(windowHeight))
                                     : p.originalAspect;
        break;
    default:
        p.targetAspect = p.originalAspect;
        break;
    }
    p.extendedFraction = 0.0f;
    if (configuration.extAspectRatio == Aspect::Expand) {
        p.extendedFraction = 1.0f;
    } else if (configuration.extAspectRatio == Aspect::Manual && windowKnown) {
        const float d = configuration.extAspectTarget - p.originalAspect;
        const float room = p.targetAspect - p.originalAspect;
        // The share of the added width to use: from 1.333 towards 1.778, an extended target of
        // 1.556 gives 0.5. Without added width there is nothing to share, and the division by zero
        // is avoided.
        if (d > 0.0f && room > 0.0f) {
            p.extendedFraction = std::min(1.0f, d / room);
        }
    }
    float m = 1.0f;
    if (configuration.resolution == PresentConfiguration::Resolution::Manual) {
        m = std::max(configuration.resolutionMultiplier, 1.0f);
    } else if (configuration.resolution == PresentConfiguration::Resolution::WindowIntegerScale &&
               windowHeight != 0) {
        // Rounds up so the drawing covers the window: 1080 lines over 240 give 5, not 4.
        m = float(std::max<uint32_t>(1, (windowHeight + scaleHeight - 1) / scaleHeight));
    }
    p.horizontalStretch = p.targetAspect / p.originalAspect;
    p.resolutionScale.x = p.horizontalStretch * m;
    p.resolutionScale.y = m;
    p.downsampleMultiplier = std::max<uint32_t>(configuration.downsampleMultiplier, 1);
    switch (configuration.refreshRate) {
    case RefreshRateMode::Display:
        p.targetRate = displayRate;
        break;
    case RefreshRateMode::Manual:
        // A target of 120 on a 60 Hz display becomes 60; with the display rate unknown it stays
        // 120.
        p.targetRate = displayRate != 0 ? std::min(configuration.refreshRateTarget, displayRate)
                                        : configuration.refreshRateTarget;
        break;
    default:
        p.targetRate = 0;
        break;
    }
    return p;
}

FrameParameters updateFrameParameters(SharedQueueResources& shared, FramebufferSize picture) {
    SharedLock lock(shared);
    FrameParameters p = computeFrameParameters(shared.configuration, shared.swapChainWidth,
                                               shared.swapChainHeight, shared.displayRefreshRate, picture);
    // Puts back the configured rate that the calculation capped to the display.
    if (!shared.displayLimitsTarget && shared.configuration.refreshRate == RefreshRateMode::Manual) {
        p.targetRate = shared.configuration.refreshRateTarget;
    }
    shared.resolutionScale = p.resolutionScale;
    shared.targetRefreshRate = p.targetRate;
    return p;
}

ResolutionScale pairResolutionScale(const ResolutionScale& scale, uint32_t pairHeight, uint32_t pictureHeight,
                                    uint32_t& downsample) {
    ResolutionScale result = scale;
    // One and a half times the picture: 360 for 240 lines. A 480-line pair at scale 5 is then
    // drawn at 2.5, and a downsampling factor of 4 becomes 2, while 2 or 3 becomes 1.
    const uint32_t tall = pictureHeight != 0 ? pictureHeight * 3 / 2 : 360;
    if (pairHeight >= tall && scale.y >= 2.0f) {
        result.x = std::max(scale.x / 2.0f, 1.0f);
        result.y = std::max(scale.y / 2.0f, 1.0f);
        downsample = downsample < 3 ? 1 : downsample / 2;
    }
    return result;
}

} // namespace RO64
