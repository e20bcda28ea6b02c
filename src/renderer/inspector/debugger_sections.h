// Sections of the "Debugger" tab beside the call tree: the video interface's registers decoded, the
// frame's warnings (a click opens the tree at what they name), the fog, light, look-at and modify lists.
//
// Graphics thread, inside the inspector's frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/workload/debugger_state.h"

namespace RO64 {

struct DrawCall;
struct VI;
struct Workload;

// A line of text at an indentation depth.
struct TextLine {
    uint32_t depth = 0;
    std::string text;
    bool separator = false; // a separator line instead of text
    bool operator==(const TextLine&) const = default;
};

std::vector<TextLine> viText(const VI& vi);
void drawTextLines(const std::vector<TextLine>& lines);

// Where a click on warning `index` moves the selection; false for a warning that names nothing.
bool selectWarning(DebuggerState& state, const Workload& workload, uint32_t index);
void warningsSection(DebuggerState& state, const Workload& workload);
void listSections(const Workload& workload);

} // namespace RO64
