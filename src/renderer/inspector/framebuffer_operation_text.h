// What the call tree shows of a framebuffer operation a pair does before or after its calls: writing
// console-memory changes into a target, copying a region of a target into a tile, or reading a tile copy
// again in another format.
#pragma once

#include <vector>

#include "renderer/inspector/debugger_sections.h"

namespace RO64 {

struct FramebufferOperation;

std::vector<TextLine> framebufferOperationLines(const FramebufferOperation& operation);

} // namespace RO64
