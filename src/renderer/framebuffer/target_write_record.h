// Which render target drew each framebuffer address last. A framebuffer has two GPU forms, its colour
// target and its depth target (the console's depth word as a 16-bit colour pixel): a game clears its
// depth buffer by binding it as a colour image and filling it, and may show or sample a depth buffer as
// a colour image. Console memory carries one form's pixels to the other only once they are written back,
// which never happens with render-to-RAM off; so a target that starts drawing at an address the other
// form drew last takes that form's pixels from the GPU first (`otherForm`).
//
// Entries are by the framebuffer's start address; a draw at the same address through another target
// replaces the entry, one through the same target widens its bounds. Used by one thread at a time.
#pragma once

#include "renderer/display_list/fixed_point_rect.h"
#include "renderer/framebuffer/render_target.h"

#include <cstdint>
#include <unordered_map>

namespace RO64 {

class TargetWriteRecord {
public:
    struct Write {
        RenderTargetKey key;
        FixedPointRect bounds; // framebuffer quarter pixels the target drew since it became the last
    };

    // A draw through the target of `key` over `bounds`.
    void record(const RenderTargetKey& key, const FixedPointRect& bounds);
    // The last write at `key`'s address when the other form of the same framebuffer made it: the depth
    // target and the 16-bit colour target of one address and width. Null when `key`'s own target drew it
    // last, nothing did, or the forms do not match pixel for pixel.
    const Write* otherForm(const RenderTargetKey& key) const;
    void clear() { writes.clear(); }

private:
    std::unordered_map<uint32_t, Write> writes;
};

} // namespace RO64
