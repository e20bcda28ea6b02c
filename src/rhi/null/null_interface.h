// Null backend of the render-hardware interface, for tests that need no pixels.
//
// Every object is created valid and does nothing on a GPU: buffers are host memory (map returns it, so
// uploads and readbacks of data round-trip), copies between buffers run at submission, draws and other
// commands are only counted, fences are signalled when their submission is executed, swap chains own plain
// textures of the requested size. Capabilities are those of a modest device; the shader format is SPIR-V.
#pragma once

#include "rhi/render_interface.h"

#include <memory>

namespace rhi {

std::unique_ptr<RenderInterface> createNullInterface();

// What a null command list recorded since its last begin (read by tests through a downcast-free helper).
struct NullCommandCounts {
    uint32_t draws = 0;
    uint32_t dispatches = 0;
    uint32_t barriers = 0;
    uint32_t copies = 0;
    uint32_t clears = 0;
};
NullCommandCounts nullCommandCounts(const RenderCommandList* list);

} // namespace rhi
