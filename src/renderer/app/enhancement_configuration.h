// The renderer application's two configuration records that are never saved: what the display-list
// interpreter emulates and which enhancements the workload and present threads apply. The owner of the
// application edits them and hands them on with the application's update calls.
#pragma once

#include <cstdint>

namespace RO64 {

struct EmulatorConfiguration {
    bool postBlendNoise = true;
    bool postBlendNoiseNegative = false;
    bool renderToRAM = true;
    bool copyWithGPU = true;
};

struct EnhancementConfiguration {
    enum class PresentationMode : uint32_t { Console = 0, SkipBuffering = 1, PresentEarly = 2 };

    bool reinterpretationFixULS = true;
    PresentationMode presentationMode = PresentationMode::SkipBuffering;
    bool removeBlackBorders = true;
    bool fixRectLR = true;
    bool forceBranch = false;
    bool fixBilerpMismatch = true;
    bool framebufferFastPath = true;
    bool scaleLOD = false;

    bool operator==(const EnhancementConfiguration&) const = default;
};

} // namespace RO64
