// The parameters one workload is drawn with for presentation: the resolution scale (its horizontal part
// widened by the aspect correction), the downsampling factor, the aspect ratios and the display rate to
// aim for. The workload thread works them out for every workload from the configuration, the window and
// the game's own picture, and stores the scale and the target rate back into the shared resources, where
// the present thread reads them.
//
// Render-to-RAM (the graphics thread's drawing that the game reads back) never uses these: it draws at
// the console's own resolution, so console memory holds the same bytes at every scale.
#pragma once

#include "renderer/app/vi.h"
#include "renderer/framebuffer/render_target.h"
#include "renderer/present/shared_queue_resources.h"

#include <cstdint>

namespace RO64 {

struct FrameParameters {
    ResolutionScale resolutionScale;
    uint32_t downsampleMultiplier = 1;
    float originalAspect = 1.0f;
    float targetAspect = 1.0f;
    float horizontalStretch = 1.0f;
    float extendedFraction = 1.0f;
    uint32_t targetRate = 0;
};

// What the configuration asks for, given the window (0 x 0 while unknown), the display's refresh rate (0
// when unknown) and the size of the game's picture (0 x 0 when the video interface shows nothing).
FrameParameters computeFrameParameters(const PresentConfiguration& configuration, uint32_t windowWidth,
                                       uint32_t windowHeight, uint32_t displayRate, FramebufferSize picture);

// The workload thread's step: reads the configuration, window and display rate under the shared mutex,
// and stores the resolution scale and the target rate back under it.
FrameParameters updateFrameParameters(SharedQueueResources& shared, FramebufferSize picture);

// The scale a framebuffer pair is drawn at: a framebuffer much taller than the picture (a game drawing
// into a tall scratch buffer) gets half the scale when the scale is 2 or more, never below 1, and a
// smaller downsampling factor with it. `downsample` is updated in place.
ResolutionScale pairResolutionScale(const ResolutionScale& scale, uint32_t pairHeight, uint32_t pictureHeight,
                                    uint32_t& downsample);

} // namespace RO64
