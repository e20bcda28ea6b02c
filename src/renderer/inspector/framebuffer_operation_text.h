// What the call tree shows of a framebuffer operation a pair does before or after its calls: writing
// console-memory changes into a target, copying a region of a target into a tile, or reading a tile copy
// again in another format.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/inspector/debugger_sections.h"

namespace RO64 {

struct FramebufferOperation;
struct Workload;

std::vector<TextLine> framebufferOperationLines(const FramebufferOperation& operation);

// The operations each pair of `workload` is followed by, one list per pair: those done over the image at
// `address` after the frame was drawn (the game's own writes into the picture it shows) belong to the
// last pair that drew into that image; every other list is empty.
std::vector<std::vector<FramebufferOperation>>
operationsAfterPairs(const Workload& workload, uint32_t address,
                     const std::vector<FramebufferOperation>& operations);

} // namespace RO64
