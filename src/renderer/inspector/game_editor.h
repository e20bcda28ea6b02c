// The "Game editor" window, built once per inspector frame: its tabs "Configuration", "Textures",
// "Debugger" and "Render", and beside it the presets' "Draw call library".
//
// Runs on the state hub's thread between the inspector's `newFrame` and `endFrame`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "renderer/inspector/configuration_tab.h"
#include "renderer/inspector/debugger_window.h"
#include "renderer/inspector/render_tab.h"
#include "renderer/inspector/textures_tab.h"

namespace RO64 {

class PresetEditor;
struct PresetLibrary;

// Window pixels to the game framebuffer's: fb = (window - origin) * scale.
struct PickMapping {
    bool valid = false;
    float origin[2] = {};
    float scale[2] = {1.0f, 1.0f};
};

struct GameEditorInputs {
    int32_t graphicsAPI = 1;
    PresetLibrary* presets = nullptr; // none: no library window
    PresetEditor* editor = nullptr;
    std::filesystem::path presetFile;
    RenderTabInputs render;
    // The frame debugger: none, no "Debugger" contents. `workload` is the frame shown (may be null) and is
    // the caller's to hand to the renderer again.
    DebuggerState* debugger = nullptr;
    Workload* workload = nullptr;
    const RasterShaderCache* shaders = nullptr;
    SaveFileDialog saveFile;
    const VI* vi = nullptr;
    const std::vector<std::vector<FramebufferOperation>>* pairOperations[2] = {}; // before, after the calls
    PickMapping pick;
    // Brings the "Debugger" tab to the front this frame.
    bool showDebugger = false;
    // The "Configuration" tab's records (none: the tab is empty) and the "Textures" tab's cache and
    // dialogs, whose cache and open-file dialog the debugger's texture panels use too.
    ConfigurationTabInputs configuration;
    TexturesTabInputs textures;
};

// What the frame changed that the caller hands on once the inspector's frame is over.
ConfigurationChanges buildGameEditor(const GameEditorInputs& inputs);

} // namespace RO64
