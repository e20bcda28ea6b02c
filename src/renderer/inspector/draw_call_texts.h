// The texts of the debugger's call tree: what a framebuffer pair, a projection and a draw call recorded,
// line by line, with the display list's own numbers (quarter pixels for rectangles, the steps in 1/1024
// units, colours as the shaders take them). Pure formatting of the workload; the tree (debugger_window)
// decides which node shows which lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/inspector/debugger_sections.h"

namespace RO64 {

struct DrawCall;
struct DrawCallTile;
struct FramebufferPair;
struct LoadOperation;
struct Projection;
struct Workload;

// A line of text at `depth`, formatted as printf does.
TextLine formatLine(uint32_t depth, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The name of changed-attribute bit `attribute` ("Unknown" for the bits without a name).
std::string drawAttributeName(uint32_t attribute);

// Display list, flush reason, colour and depth images and the areas drawn.
std::vector<TextLine> pairInformationLines(const FramebufferPair& pair);
// Of a perspective or orthographic projection: its viewport, its matrix group and its three matrices;
// nothing for the other kinds.
std::vector<TextLine> projectionLines(const Workload& workload, const Projection& projection);
// The changed attributes, the rectangle and its steps (rectangle projections) and the triangle count.
std::vector<TextLine> callHeaderLines(const Projection& projection, const DrawCall& call);
// One line per corner of the call's triangles: the vertex's recorded inputs and where it landed
// (perspective and orthographic projections), or the raw vertex (rectangles and raw triangles).
std::vector<TextLine> vertexContentLines(const Workload& workload, const Projection& projection,
                                         const DrawCall& call);
// The call's lowest and highest model matrices with their addresses and groups.
std::vector<TextLine> modelMatrixLines(const Workload& workload, const DrawCall& call);
std::vector<TextLine> loadOperationLines(const LoadOperation& load);
std::vector<TextLine> textureTileLines(const DrawCallTile& tile);
// Primitive, environment, fog, fill and blend colours, convert and key values, the scissor.
std::vector<TextLine> callColorLines(const FramebufferPair& pair, const DrawCall& call);

} // namespace RO64
