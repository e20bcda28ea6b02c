// Whether a draw call's blender settings can be drawn with ordinary GPU blending, and, when they
// cannot, which of two emulated forms applies. The blender computes (P x A + M x B) / (A + B) per
// cycle; fields come from the low other-mode word, the cycle type from the high word.
#pragma once

#include <cstdint>

namespace RO64 {

struct BlenderAnalysis {
    bool passThrough0 = false; // cycle 0 outputs one input unblended
    bool customB0 = false;     // cycle 0 blends with B other than one-minus-A
    bool readsMemory0 = false; // cycle 0 takes P or M from the framebuffer
    bool passThrough1 = false;
    bool customB1 = false;
    bool readsMemory1 = false;
    bool fastPath = false;
    uint32_t emulation = 0; // 0 none, 1 and 2 the emulated forms

    // `otherMode`: low word in bits 0-31, high word in bits 32-63.
    explicit BlenderAnalysis(uint64_t otherMode);
};

} // namespace RO64
