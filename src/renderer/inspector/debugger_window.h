// The "Debugger" tab and the call-index popup: the pause switch (button or F4), the frame's statistics
// and the tree of framebuffer pairs, projections and calls, and the list of calls a right click picked.
// Both recolour the frame's calls every inspector frame: a header or popup entry under the mouse tints
// its calls with the hover highlight, so a tint lasts exactly as long as the hover.
//
// Runs on the graphics thread inside the inspector's Dear ImGui frame, on a workload the workload thread
// is not drawing: a held frame is drawn again with these colours, and the frames the game goes on to
// draw take them over (call_highlights.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "renderer/inspector/texture_replacement_panel.h"
#include "renderer/state_hub/presets.h"
#include "renderer/workload/call_highlights.h"
#include "renderer/workload/debugger_state.h"

namespace RO64 {

class RasterShaderCache;
struct FramebufferOperation;
class TextureCache;
struct VI;
struct Workload;

// The file dialog a dump asks for its path (empty: cancelled).
using SaveFileDialog = PathDialog;

// What the tab shows beside the workload; each part may be missing.
struct DebuggerWindowInputs {
    // With both, each call offers dumps of its specialised shaders as GLSL.
    const RasterShaderCache* shaders = nullptr;
    SaveFileDialog saveFile;
    const VI* vi = nullptr; // the registers of the last screen update
    // The textures' replacement panels, with the open-file dialog of "Replace".
    TextureCache* textures = nullptr;
    PathDialog openFile;
    // Per pair of the frame, the framebuffer operations done before its calls (0) and after them (1).
    const std::vector<std::vector<FramebufferOperation>>* pairOperations[2] = {};
};

// "Create draw call mod" asks the preset editor to take the call's key.
struct DebuggerWindowRequest {
    bool createPreset = false;
    DrawCallKey key;
};

// The tab's contents. `workload` may be null (nothing recorded yet): only the pause switch and the
// video interface are shown.
DebuggerWindowRequest debuggerWindow(DebuggerState& state, Workload* workload,
                                     const DebuggerWindowInputs& inputs = {});

// Opens the popup at the calls under (x, y) in the game framebuffer's pixels; false when none is there.
bool drawCallPicker(DebuggerState& state, const Workload& workload, float x, float y);
// Draws the popup while it is open and returns `openSelection` (a call was chosen: the editor brings the
// "Debugger" tab to the front).
bool drawCallIndexPopup(DebuggerState& state, Workload* workload);

} // namespace RO64
