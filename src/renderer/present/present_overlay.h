// What the present thread draws over the menus on each frame. The developer inspector sits above the
// presentation and implements this; the present queue owns one and knows it only through this face.
#pragma once

#include "rhi/render_interface.h"

namespace RO64 {

// Runs on the present thread under the present queue's `inspectorMutex`.
class PresentOverlay {
public:
    virtual ~PresentOverlay() = default;
    // Records the overlay into `list`, which has `framebuffer` bound.
    virtual void draw(rhi::RenderCommandList* list, const rhi::RenderFramebuffer* framebuffer) = 0;
};

} // namespace RO64
