// The "Debugger" tab and the call-index popup: the pause switch (button or F4), the frame's statistics
// and the tree of framebuffer pairs, projections and calls, and the list of calls a right click picked.
// Both recolour the frame's calls every inspector frame: a header or popup entry under the mouse tints
// its calls with the hover highlight, so a tint lasts exactly as long as the hover.
//
// Runs on the graphics thread inside the inspector's Dear ImGui frame, on a workload the workload thread
// is not drawing (the renderer draws the colours only when the workload is drawn again, while paused).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "renderer/display_list/file_dialog_filter.h"
#include "renderer/inspector/debugger_state.h"

namespace RO64 {

class RasterShaderCache;
struct Workload;

// Packed as the renderer reads it: red in the top byte, alpha in the low byte; 0 is no highlight.
uint32_t hoverHighlightColor();

// The file dialog a dump asks for its path (empty: cancelled).
using SaveFileDialog = std::function<std::filesystem::path(const std::vector<FileDialogFilter>&)>;

// The tab's contents. `workload` may be null (nothing recorded yet): only the pause switch is shown.
// With `shaders` and `saveFile`, each call offers dumps of its specialised shaders as GLSL.
void debuggerWindow(DebuggerState& state, Workload* workload, const RasterShaderCache* shaders = nullptr,
                    const SaveFileDialog& saveFile = {});

// Opens the popup at the calls under (x, y) in the game framebuffer's pixels; false when none is there.
bool drawCallPicker(DebuggerState& state, const Workload& workload, float x, float y);
// Draws the popup while it is open and returns `openSelection` (a call was chosen: the editor brings the
// "Debugger" tab to the front).
bool drawCallIndexPopup(DebuggerState& state, Workload* workload);

} // namespace RO64
